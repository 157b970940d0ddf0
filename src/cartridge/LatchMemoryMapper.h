#pragma once

#include <cstdint>

#include "cartridge/Board.h"

// Whether a CPU write meets the program ROM's output on the data bus. On a
// board whose ROM drives the bus during the write, the latch takes the
// written value ANDed with the ROM byte at the address.
enum class BusConflicts {
    NONE,
    ALWAYS,
    // NES 2.0 submapper 1 says the board keeps the ROM off the bus.
    UNLESS_SUBMAPPER_1,
    // NES 2.0 submapper 2 says the ROM drives the bus (AMROM among AxROM).
    ONLY_SUBMAPPER_2,
};

// A board of discrete logic: one latch, loaded by every CPU write to
// $8000-$FFFF, picks what a 32 KB program window (two 16 KB halves) and an
// 8 KB character window show. A board says only how it decodes the latch.
class CLatchMemoryMapper : public CBoard {
public:
    // Lifecycle.

    // Program RAM at $6000-$7FFF when the header gives some, the board over
    // CPU $8000-$FFFF and PPU $0000-$1FFF, the nametables as the header says
    // (four-screen from the console's 4 KB of nametable RAM), and the latch
    // as at power-up, holding 0.
    bool Install() override;
    // The console's reset does not reach the cartridge: the banks stay.
    void Reset() override {}

    // Save states: the latch and the nametable arrangement; the banks
    // follow from the latch.
    void SaveState(CStateWriter& state) const override;
    bool LoadState(CStateReader& state) override;

protected:
    explicit CLatchMemoryMapper(BusConflicts busConflicts) : m_busConflictRule(busConflicts) {}

    // The board's decoding of a latch value into banks.
    virtual void Latch(uint8_t value) = 0;

    // Shows 16 KB program bank `bank` at $8000 (half 0) or $C000 (half 1).
    void SelectPrg16(int half, uint32_t bank) { MapProgram(half == 0 ? 0x8000 : 0xC000, 16 * KB, bank); }
    // Shows 32 KB program bank `bank` at $8000-$FFFF.
    void SelectPrg32(uint32_t bank) { MapProgram(0x8000, 32 * KB, bank); }
    // Shows 8 KB character bank `bank` at PPU $0000-$1FFF.
    void SelectChr8(uint32_t bank) { MapCharacter(0x0000, 8 * KB, bank); }
    uint32_t LastPrg16() const { return m_lastPrg16; }

private:
    // Loads the latch; with a bus conflict, the value ANDed with the ROM
    // byte at the address.
    void WriteRegister(uint16_t address, uint8_t value) override;

    // Decodes `value` and keeps it for save states.
    void LoadLatch(uint8_t value);

    BusConflicts m_busConflictRule;
    bool m_busConflicts = false;
    uint32_t m_lastPrg16 = 0;
    uint8_t m_latch = 0;
};
