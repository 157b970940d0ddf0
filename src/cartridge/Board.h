#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "cartridge/MemoryMapper.h"

class CMemory;
class CStateReader;
class CStateWriter;

// The common work of a cartridge board, so that a board says only what is
// special about it. The board sits over CPU $8000-$FFFF and PPU $0000-$1FFF
// and answers through bank windows: four 8 KB program windows and eight 1 KB
// character windows, pointed with MapProgram and MapCharacter. Left alone
// they show the first 32 KB of program ROM (repeated when it is smaller) and
// the first 8 KB of character memory; CPU writes go to WriteRegister, which
// does nothing; the nametables follow the header.
class CBoard : public CMemoryMapper {
public:
    // --- Lifecycle ---

    // Finds the blocks (false when the program ROM, the character memory or
    // a bus is missing), maps program RAM at $6000-$7FFF when the cartridge
    // has some and the board over its two ranges, points the windows at the
    // plain mapping and arranges the nametables by the header's mirroring
    // (four-screen from the console's 4 KB of nametable RAM, unless the
    // board refuses it: false, with the nametables left as they were). A
    // board whose mirroring is its own arranges them itself.
    bool Install() override;

    // --- Bus accesses ---

    // CPU: the program window of the address. PPU: the character window.
    uint8_t Read(CBus* bus, uint16_t address) override;
    // CPU: the board's registers, once the PPU has caught up (a register
    // may change what its owed dots read). PPU: into the character window
    // when it holds RAM; character ROM ignores writes, as the chip does.
    void Write(CBus* bus, uint16_t address, uint8_t value) override;
    // Both windows hand out their cells, the character ones unless the board
    // watches the PPU's reads; a window that moves moves that bus's map
    // generation on.
    const uint8_t* StoredBytes(CBus* bus, uint16_t address) override;

protected:
    static constexpr uint32_t KB = 1024;

    // A CPU write to $8000-$FFFF; `address` is the CPU address AND $7FFF.
    virtual void WriteRegister(uint16_t /*address*/, uint8_t /*value*/) {}

    // --- Bank windows ---

    // Shows bank `bank` of `size` bytes (8, 16 or 32 KB) of the program ROM
    // from CPU `address` on (a multiple of the size); banks past the ROM's
    // end wrap around.
    void MapProgram(uint16_t address, uint32_t size, uint32_t bank);
    // The same for the character memory at PPU `address`, sizes 1-8 KB.
    void MapCharacter(uint16_t address, uint32_t size, uint32_t bank);
    // The same from the character RAM of a cartridge that has it beside its
    // character ROM (the character memory itself when it has no ROM); the
    // window then takes PPU writes.
    void MapCharacterRam(uint16_t address, uint32_t size, uint32_t bank);
    // The plain reads for a board that overrides Read.
    uint8_t ReadProgram(uint16_t address) const { return m_prgWindows[(address >> 13) & 3][address & m_prgWindowMask]; }
    uint8_t ReadCharacter(uint16_t address) const {
        return m_chrWindows[(address >> 10) & 7][address & m_chrWindowMask];
    }

    // --- Nametables, for a board whose mirroring is its own ---

    // Claims the nametable arrangement from the header and gives the
    // cartridge at least 8 KB of program RAM unless a NES 2.0 header says it
    // has none (for ConfigureCartridge).
    void ClaimMirroringAndProgramRam();
    // Maps the nametables as `arrangement` says unless this board already
    // has: programs rewrite the arrangement far more often than they change it.
    void ArrangeNametables(NametableArrangement arrangement);
    // For a board that drives the nametable RAM's A10 from its own lines:
    // $2000, $2400, $2800 and $2C00 (and their repeats at $3000) show the
    // kilobyte of the console's 2 KB that bit 0 of their entry names, unless
    // they already do.
    void ArrangeNametableKilobytes(const std::array<uint8_t, 4>& kilobytes);

    // The nametable arrangement in a save state; loading maps it again, or,
    // for none, leaves the nametables to the board's registers.
    void SaveArrangement(CStateWriter& state) const;
    void LoadArrangement(CStateReader& state);

    // 16 KB program banks in the ROM.
    int ProgramBanks16k() const;

    CMemory* m_prgRom = nullptr;
    CMemory* m_prgRam = nullptr;
    CMemory* m_chrMemory = nullptr;
    // The character RAM: the character memory itself without ROM, a block of
    // its own beside the ROM when the board asked for one, else null.
    CMemory* m_chrRam = nullptr;
    CBus* m_cpuBus = nullptr;
    CBus* m_ppuBus = nullptr;
    CTimeline* m_timeline = nullptr;
    // Set by a board that has to see every PPU read (a latch switched by
    // pattern fetches, banks that follow what the reads are for): its
    // character cells are then not handed out. A counter of A12 alone
    // watches through its filter on the PPU's bus instead.
    bool m_watchesCharacterReads = false;
    // Cleared by a board without the wiring for four nametables.
    bool m_mapsFourScreen = true;

private:
    // Looks up the blocks and buses in the slots; false when one is missing.
    bool FindMemory();
    // Points the character windows from `address` on at `size` bytes of
    // `block` from bank `bank`; `ram` says whether they take writes.
    void MapCharacterFrom(CMemory* block, bool ram, uint16_t address, uint32_t size, uint32_t bank);

    CMemory* m_nametableRam = nullptr;
    // Bit n: character window n shows RAM and takes PPU writes.
    uint8_t m_chrRamWindows = 0;
    std::optional<NametableArrangement> m_arrangement;
    std::optional<std::array<uint8_t, 4>> m_nametableKilobytes;
    // The cells of each window, kept in step with the banks, so that a read
    // is a lookup and a mask.
    uint8_t* m_prgWindows[4] = {};
    uint8_t* m_chrWindows[8] = {};
    uint16_t m_prgWindowMask = 0;
    uint16_t m_chrWindowMask = 0;
};
