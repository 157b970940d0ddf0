#pragma once

#include <cstdint>

#include "cartridge/CycleIrqBoard.h"
#include "cartridge/KonamiVrcCounter.h"

// How one VRC2/VRC4 board feeds the chip's two register lines: each is the
// OR of the CPU address bits in its mask (two candidate wirings decoded at
// once where the header leaves the board open; they never collide within
// a game). A VRC2 has no interrupt and one nametable bit; VRC2a's
// character banks leave out their lowest line.
struct Vrc2Vrc4Variant {
    int mapper;
    int submapper;  // -1: any other, and iNES
    bool vrc4;
    uint16_t line0, line1;
    int chrShift;
};

// The variant of a mapper and NES 2.0 submapper (0 for iNES); null for none.
const Vrc2Vrc4Variant* FindVrc2Vrc4Variant(int mapper, int submapper);

// Mappers 21, 22, 23 and 25, Konami VRC2 and VRC4, by the register lines
// r (0-3) of each 4 KB of addresses:
// - $8000: the 8 KB program bank at $8000 ($C000 when the VRC4's swap bit is
//   set); $A000: the bank at $A000; the second-last 8 KB at the other of
//   $8000/$C000, the last at $E000.
// - $9000: the nametables (VRC2 bit 0: vertical, horizontal; VRC4 r 0-1,
//   bits 0-1: vertical, horizontal, one-screen lower, upper); VRC4 r 2 bit 1
//   the program swap.
// - $B000-$E003: eight 1 KB character banks, two per 4 KB, r 0/2 the low
//   nibble and r 1/3 the high one of banks 2n and 2n + 1.
// - VRC4 $F000: the counter's latch (r 0 low nibble, r 1 high), r 2 its
//   control, r 3 acknowledges (the counter is CKonamiVrcCounter).
class CKonamiVrc2Vrc4Board final : public CCycleIrqBoard<12> {
public:
    CKonamiVrc2Vrc4Board() : CCycleIrqBoard("VRC4") {}

    bool Install() override;

private:
    enum { PRG0, PRG1, MIRRORING, SWAP, CHR };

    void WriteRegister(uint16_t address, uint8_t value) override;
    void WriteCounter(int line, uint8_t value);
    void Apply() override;
    bool RunCounter(int32_t cycles) override { return m_counter.Run(cycles); }
    int64_t TicksUntilRequest() const override { return m_counter.CyclesUntilRequest(); }
    void SaveMore(CStateWriter& state) const override;
    bool LoadMore(CStateReader& state) override;

    const Vrc2Vrc4Variant* m_variant = nullptr;
    CKonamiVrcCounter m_counter;
};
