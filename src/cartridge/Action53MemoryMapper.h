#pragma once

#include <cstdint>

#include "cartridge/Board.h"

// Mapper 28 (Action 53): a write to $5000-$5FFF selects one of four
// registers (value bits 7 and 0) that writes to $8000-$FFFF then load:
//   $00 character bank: bits 0-1 the 8 KB bank;
//   $01 inner program bank: bits 0-3;
//   $80 mode: bits 0-1 nametables (0 one-screen on the first kilobyte, 1 on
//       the second, 2 vertical, 3 horizontal), bits 2-3 program mode (0-1
//       32 KB, 2 $8000 fixed and $C000 switched, 3 $8000 switched and
//       $C000 fixed), bits 4-5 the outer bank's size (32, 64, 128, 256 KB);
//   $81 outer program bank: a 32 KB bank number.
// With one-screen nametables, bit 4 of a write to $00 or $01 picks the
// kilobyte as well. The inner bank's bits replace the outer bank's low bits
// as far as the outer bank's size reaches; the fixed half is the outer
// bank's own (its first 16 KB at $8000, its last at $C000).
class CAction53MemoryMapper final : public CBoard {
public:
    // --- Lifecycle ---

    // The nametables are the mapper's to arrange.
    void ConfigureCartridge() override;
    // Maps the board and the select port; the outer bank starts at $FF (the
    // last 32 KB), everything else at 0.
    bool Install() override;
    // The console's reset does not reach the cartridge: the banks stay.
    void Reset() override {}

    // Save states: the selected register, the four registers and the
    // nametable arrangement.
    void SaveState(CStateWriter& state) const override;
    bool LoadState(CStateReader& state) override;

private:
    // The select port arrives from $5000-$5FFF with bit 15 set; any other
    // address is a write to the selected register.
    static constexpr uint16_t SELECT_PORT = 0x8000;

    void WriteRegister(uint16_t address, uint8_t value) override;
    void UpdateWindows();

    uint8_t m_select = 0;
    uint8_t m_chrBank = 0;
    uint8_t m_innerBank = 0;
    uint8_t m_mode = 0;
    uint8_t m_outerBank = 0xFF;
};
