#pragma once

#include <cstdint>

#include "cartridge/Board.h"

class C6502;

// Mapper 1 (MMC1). CPU $8000-$FFFF reads come from two 16 KB program windows
// and writes feed a five-write serial port into four registers; PPU
// $0000-$1FFF reaches the character memory through two 4 KB windows. Loading
// the control register rearranges the nametables; bit 4 of the program bank
// register turns program RAM at $6000-$7FFF off. A write on the CPU cycle
// right after another is ignored, so a read-modify-write reaches the port
// once, with the unmodified value. With 8 KB of character memory the upper
// character bank bits drive other lines: bit 4 the 256 KB half of a 512 KB
// program ROM (SUROM, SXROM), bits 2-3 the 8 KB bank of more program RAM
// (SOROM, SXROM).
class CMMC1MemoryMapper final : public CBoard {
public:
    // Lifecycle.

    // The nametables are the mapper's to arrange, and there are always at
    // least 8 KB of program RAM.
    void ConfigureCartridge() override { ClaimMirroringAndProgramRam(); }
    // Maps program RAM at $6000-$7FFF and the mapper over CPU $8000-$FFFF and
    // PPU $0000-$1FFF, then loads the control register as Reset does.
    bool Install() override;
    // Bank registers 0, control $1E with program mode 3 forced: vertical
    // nametables, $8000 on bank 0, $C000 on the last bank, 4 KB character
    // mode on bank 0. A serial load in progress stays in progress.
    void Reset() override;

    // Save states: every register and counter; loading points the windows
    // and nametables where the registers say (see CSystemComponent).
    void SaveState(CStateWriter& state) const override;
    bool LoadState(CStateReader& state) override;

    uint8_t m_shiftRegister = 0;
    uint8_t m_writeCount = 0;
    uint8_t m_control = 0x1E;
    uint8_t m_chrBank0 = 0;
    uint8_t m_chrBank1 = 0;
    uint8_t m_prgBank = 0;
    uint8_t m_prgBank8000 = 0;
    uint8_t m_prgBankC000 = 0;
    uint8_t m_chrBank0000 = 0;
    uint8_t m_chrBank1000 = 0;

private:
    // CPU $8000-$FFFF: one serial write, unless it follows a write on the
    // cycle before; bit 7 set restarts the port and forces program mode 3,
    // otherwise the fifth write loads the register its address selects.
    void WriteRegister(uint16_t address, uint8_t value) override;
    void UpdateBanks();
    void WriteControlRegister(uint8_t value);
    void UpdateChrBanks();
    void UpdatePrgBanks();

    uint8_t m_lastPrgBank = 0;
    // The board's wiring of the character bank bits it does not need.
    bool m_chrBitSelectsPrgHalf = false;
    bool m_chrBitsSelectRamBank = false;
    // Whether $6000-$7FFF maps program RAM now: 1 on, 0 off, -1 not known.
    int m_prgRamShown = -1;
    // Where the cycle of each write comes from, and the last write's.
    C6502* m_cpu = nullptr;
    uint32_t m_lastWriteCycle = 0;
};
