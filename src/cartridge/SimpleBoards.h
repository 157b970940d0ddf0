#pragma once

#include <cstdint>

#include "cartridge/Board.h"
#include "cartridge/LatchMemoryMapper.h"

// What a simple board shows for the values its registers hold.
struct SimpleBoardBanks {
    // 16 KB program banks at $8000 and $C000; a 32 KB bank is two in a row.
    uint32_t prg8000 = 0;
    uint32_t prgC000 = 1;
    // Character banks of chrKilobytes (8, 4 or 2) from PPU $0000 on, one per
    // window; a 2 KB board shows only the first window from its ROM.
    uint32_t chrKilobytes = 8;
    uint32_t chr[2] = {0, 1};
    // The nametables: the header's mirroring while false.
    bool arranged = false;
    NametableArrangement arrangement = NametableArrangement::HORIZONTAL;
    // False: the character memory is cut off (reads see the PPU's open bus,
    // the low byte of the address; writes are dropped).
    bool chrEnabled = true;
};

// How one board wires its registers: where they answer, what a write
// stores, and what the stored values select. Everything else (windows,
// program RAM, the nametables, save states) is the board base's.
struct SimpleBoardWiring {
    int mapper;
    // The CPU range the registers answer in, then the address bits that
    // must match inside it ($4100-$5FFF with A8 set, say).
    uint16_t first, last;
    uint16_t addressMask, addressMatch;
    // Only writes inside program ROM ($8000-$FFFF) can meet its output.
    BusConflicts busConflicts;
    // Takes a write of `value` at CPU `address` into the four registers;
    // null: register 0 takes the value.
    void (*store)(uint8_t registers[4], uint16_t address, uint8_t value, uint8_t submapper);
    // What the registers select; `lastPrg16` is the last 16 KB bank.
    SimpleBoardBanks (*select)(const uint8_t registers[4], uint8_t submapper, uint32_t lastPrg16);
    // 6 KB of character RAM of the board's own fill PPU $0800-$1FFF, and the
    // nametables are four kilobytes of their own (Irem's four-screen board).
    bool characterRamAbove2k = false;
    // The registers as the board powers up.
    uint8_t powerUp = 0;
};

// The wiring of a mapper number; null when no simple board has it.
const SimpleBoardWiring* FindSimpleBoardWiring(int mapper);

// The boards of discrete logic and small latch chips of the Famicom
// library: Jaleco JF-05..JF-19 (72, 86, 87, 92, 140), Sunsoft-1/-2 (184, 89,
// 93), Bandai's latch boards (70, 152), Irem's (77, 97), CNROM with its
// protection diode (185), NINA-03/06 (79) and Camerica's BF909x (71, 232).
// Up to four register bytes, kept through the console's reset (it does not
// reach the cartridge), decoded by the board's wiring.
class CSimpleBoard final : public CBoard {
public:
    explicit CSimpleBoard(const SimpleBoardWiring& wiring) : m_wiring(wiring) {}

    // --- Lifecycle ---

    // The base's mapping (the header's nametables until the registers pick
    // their own), the registers' range for writes (below $8000 too), Irem's
    // character RAM in the character RAM slot, and the banks of the
    // registers at power-up.
    bool Install() override;
    void Reset() override {}

    // Save states: the registers and the nametable arrangement; registers
    // the board's writes could not leave are refused.
    void SaveState(CStateWriter& state) const override;
    bool LoadState(CStateReader& state) override;

    // --- Bus accesses ---

    // PPU: open bus while the character memory is cut off.
    uint8_t Read(CBus* bus, uint16_t address) override;
    // CPU: a write inside the registers' range and match stores, ANDed with
    // the ROM byte where the board has bus conflicts. PPU: as the base,
    // dropped while cut off.
    void Write(CBus* bus, uint16_t address, uint8_t value) override;
    // No cells while the character memory is cut off.
    const uint8_t* StoredBytes(CBus* bus, uint16_t address) override;

private:
    // Points the windows and nametables where the registers say.
    void Apply();

    const SimpleBoardWiring& m_wiring;
    uint8_t m_registers[4] = {};
    uint8_t m_submapper = 0;
    bool m_busConflicts = false;
    bool m_chrEnabled = true;
    uint32_t m_lastPrg16 = 0;
};
