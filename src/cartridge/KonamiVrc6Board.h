#pragma once

#include <cstdint>

#include "apu/Vrc6Sound.h"
#include "cartridge/CycleIrqBoard.h"
#include "cartridge/KonamiVrcCounter.h"

class CMemory;

// Mappers 24 (VRC6a) and 26 (VRC6b: the chip's two register lines fed from
// CPU A1 and A0, swapped), Konami VRC6, by register line r (0-3) of each
// 4 KB of addresses:
// - $8000: the 16 KB program bank at $8000 (bits 0-3); $C000: the 8 KB bank
//   at $C000 (bits 0-4); the last 8 KB at $E000.
// - $9000-$B002: the sound (CVrc6Sound).
// - $B003: bits 0-1 the character layout: 0 eight 1 KB banks R0-R7; 1 four
//   2 KB banks R0-R3; 2 and 3 R0-R3 as 1 KB banks at $0000-$0FFF and R4, R5
//   as 2 KB banks at $1000 and $1800. Bits 2-3 pick which of R6 and R7 each
//   nametable takes: vertical (R6 R7 R6 R7), horizontal (R6 R6 R7 R7), all
//   R6, all R7. Bit 5 set: a 2 KB bank's A10 and a nametable's A10 come from
//   the PPU's address and that choice (R6 0, R7 1), so the games' $20, $24,
//   $28 and $2C give vertical, horizontal, one-screen lower and upper; clear,
//   from bit 0 of the register. Bit 4 takes the nametables from character ROM
//   (the register's 1 KB bank, A10 as bit 5 says) instead of the console's
//   RAM. Bit 7 opens the program RAM at $6000-$7FFF; closed, it reads as
//   nothing is there and drops writes.
// - $D000-$D003, $E000-$E003: R0-R7.
// - $F000: the counter's latch; $F001 its control; $F002 acknowledges (the
//   counter is CKonamiVrcCounter).
class CKonamiVrc6Board final : public CCycleIrqBoard<11> {
public:
    CKonamiVrc6Board() : CCycleIrqBoard("VRC6") {}
    ~CKonamiVrc6Board() override;

    // The nametables are the chip's; 8 KB of program RAM unless a NES 2.0
    // header says none.
    void ConfigureCartridge() override { ClaimMirroringAndProgramRam(); }
    bool Install() override;
    // The sound silent and joined to the APU's output; the banks and the
    // counter stay, as the console's reset does not reach the cartridge.
    void Reset() override;

    // PPU $2000-$3FFF while the nametables come from character ROM.
    uint8_t Read(CBus* bus, uint16_t address) override;
    void Write(CBus* bus, uint16_t address, uint8_t value) override;
    const uint8_t* StoredBytes(CBus* bus, uint16_t address) override;

    CVrc6Sound m_sound;

private:
    enum { PRG16, PRG8, CONTROL, CHR };

    void WriteRegister(uint16_t address, uint8_t value) override;
    void Apply() override;
    void ApplyNametables();
    // The 1 KB bank or console kilobyte (by A10) each nametable takes.
    uint32_t NametableBank(int quadrant) const;
    uint8_t* NametableCell(uint16_t address);
    bool RunCounter(int32_t cycles) override { return m_counter.Run(cycles); }
    int64_t TicksUntilRequest() const override { return m_counter.CyclesUntilRequest(); }
    void SaveMore(CStateWriter& state) const override;
    bool LoadMore(CStateReader& state) override;

    bool m_swappedLines = false;
    CKonamiVrcCounter m_counter;
    CMemory* m_consoleNametables = nullptr;
    // What PPU $2000-$3FFF and CPU $6000-$7FFF are mapped to now (-1: not yet).
    int32_t m_mappedNametables = -1;
    int m_mappedRam = -1;
};
