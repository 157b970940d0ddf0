#pragma once

#include <cstdint>

#include "apu/Vrc7Sound.h"
#include "cartridge/CycleIrqBoard.h"
#include "cartridge/KonamiVrcCounter.h"

// Mapper 85, Konami VRC7. One register line r picks between two registers
// in each 4 KB: CPU A4 on the VRC7a (Lagrange Point: $x010, NES 2.0
// submapper 2), A3 on the VRC7b (Tiny Toon Adventures 2: $x008, submapper
// 1); an iNES image decodes both.
// - $8000: the 8 KB program bank at $8000 (r 0), at $A000 (r 1); $9000 r 0
//   the bank at $C000; the last 8 KB at $E000.
// - $9000 r 1: the sound chip, A5 clear its register select ($9010), set
//   its data ($9030).
// - $A000-$D000: eight 1 KB character banks, two per 4 KB (r 0 the even).
// - $E000 r 0: bits 0-1 the nametables (vertical, horizontal, one-screen
//   lower, upper), bit 6 holds the sound chip in reset, bit 7 enables the
//   8 KB of program RAM at $6000 (battery-backed on some boards).
// - $E000 r 1: the counter's latch; $F000 r 0 its control, r 1
//   acknowledges (the counter is CKonamiVrcCounter).
class CKonamiVrc7Board final : public CCycleIrqBoard<12> {
public:
    CKonamiVrc7Board() : CCycleIrqBoard("VRC7") {}

    // --- Lifecycle ---

    // The nametables are the board's; 8 KB of program RAM unless a NES 2.0
    // header says none.
    void ConfigureCartridge() override { ClaimMirroringAndProgramRam(); }
    // Maps the board, every register 0: the RAM disabled, the sound silent.
    bool Install() override;
    // The console's reset does not reach the cartridge: the banks stay and
    // the sound plays on, joined to the APU's output again.
    void Reset() override { m_sound.Rejoin(m_apu); }

    CVrc7Sound m_sound;

private:
    enum { PRG0, PRG1, PRG2, CHR, CONTROL = CHR + 8 };

    void WriteRegister(uint16_t address, uint8_t value) override;
    // The latch ($E000 r 1), the control ($F000 r 0) or the acknowledgement
    // ($F000 r 1), the counter caught up first.
    void WriteCounter(bool control, bool acknowledge, uint8_t value);
    void Apply() override;
    bool RunCounter(int32_t cycles) override { return m_counter.Run(cycles); }
    int64_t TicksUntilRequest() const override { return m_counter.CyclesUntilRequest(); }
    // Save states: the counter and the sound chip after the registers.
    void SaveMore(CStateWriter& state) const override;
    bool LoadMore(CStateReader& state) override;

    // The CPU address bits that drive the register line.
    uint16_t m_lineBits = 0;
    CKonamiVrcCounter m_counter;
    // Whether the program RAM is mapped at $6000 now.
    bool m_ramMapped = false;
};
