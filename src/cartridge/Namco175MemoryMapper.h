#pragma once

#include <cstdint>

#include "cartridge/Board.h"

// Mapper 210: the Namco 175 (submapper 1) and 340 (submapper 2). Eight 1 KB
// character banks at $8000, $8800, ... $B800 (one register per 2 KB of CPU
// addresses), 8 KB program banks at $8000, $A000 and $C000 from $E000, $E800
// and $F000, the last 8 KB fixed at $E000. The 175 has program RAM at
// $6000-$7FFF that $C000 bit 0 enables and nametables wired by the board;
// the 340 has no RAM and arranges the nametables with $E000 bits 6-7 (0
// one-screen on the first kilobyte, 1 vertical, 2 horizontal, 3 one-screen
// on the second). Without a submapper, a header with program RAM names the
// 175, one without the 340.
class CNamco175MemoryMapper final : public CBoard {
public:
    // --- Lifecycle ---

    // Which of the two chips the header names; the 340 arranges the
    // nametables itself.
    void ConfigureCartridge() override;
    // Maps the board, every bank register 0, the 175's RAM disabled, the
    // 340's nametables on the first kilobyte.
    bool Install() override;
    // The console's reset does not reach the cartridge: the banks stay.
    void Reset() override {}

    // Save states: the registers and the nametable arrangement.
    void SaveState(CStateWriter& state) const override;
    bool LoadState(CStateReader& state) override;

private:
    // The register of the address's 2 KB.
    void WriteRegister(uint16_t address, uint8_t value) override;
    void UpdateWindows();
    // Maps the 175's RAM at $6000-$7FFF, or leaves the range open.
    void MapProgramRam();

    bool m_is340 = false;
    uint8_t m_chrBanks[8] = {};
    uint8_t m_prgBanks[3] = {};
    // $E000 bits 6-7 (the 340's nametables).
    uint8_t m_mirroring = 0;
    bool m_ramEnabled = false;
};
