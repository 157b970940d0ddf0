#pragma once

#include <cstdint>

#include "cartridge/Board.h"

// How one board of the Namco 108 family is wired around the chip.
struct Namco108Variant {
    int mapper;
    // Registers 2-5 pick 2 KB banks at $0000, $0800, $1000 and $1800 (128 KB
    // of character ROM); registers 0 and 1 reach nothing.
    bool twoKilobyteBanksFromRegisters2To5;
    // Character A16 follows PPU A12: $0000-$0FFF from the first 64 KB,
    // $1000-$1FFF from the second.
    bool characterHalfFromA12;
    // Character A15 drives the nametable RAM's A10: bit 5 of register 0
    // picks the kilobyte of $2000 and $2400, of register 1 that of $2800 and
    // $2C00 (32 KB of character ROM).
    bool nametablesFromCharacterA15;
    // Bit 6 of any write to $8000-$FFFF picks the kilobyte all four
    // nametables show.
    bool oneScreenFromBit6;
};

// Mappers 206 (DxROM, Namco 108 / 109 / 118 / 119, Tengen MIMIC-1), 76
// (NAMCOT-3446), 88 (NAMCOT-3443), 95 (NAMCOT-3425) and 154 (NAMCOT-3453):
// eight bank registers behind a select port at even and a data port at odd
// addresses of $8000-$9FFF. Registers 0 and 1 pick 2 KB character banks at
// $0000 and $0800 (the lowest bit ignored), 2-5 1 KB banks at $1000-$1C00,
// 6 and 7 the 8 KB program banks at $8000 and $A000; $C000 and $E000 keep
// the last two. Six bits of character bank and four of program bank reach
// the ROMs. The variants' wiring is in the table in the source file.
class CNamco108MemoryMapper final : public CBoard {
public:
    // Null for a mapper that is not of the family.
    static const Namco108Variant* VariantOf(int mapper);
    explicit CNamco108MemoryMapper(const Namco108Variant& variant) : m_variant(variant) {}

    // Lifecycle.

    // A variant that arranges the nametables itself claims them.
    void ConfigureCartridge() override;
    // Program RAM at $6000-$7FFF when the header gives some, the board over
    // CPU $8000-$FFFF and PPU $0000-$1FFF, registers as at power-up: every
    // character bank 0, program banks 0 and 1.
    bool Install() override;
    // The console's reset does not reach the cartridge: the banks stay.
    void Reset() override {}

    // Save states: the select port, the registers and the last one-screen
    // bit; the windows and nametables follow from them.
    void SaveState(CStateWriter& state) const override;
    bool LoadState(CStateReader& state) override;

    uint8_t m_bankSelect = 0;
    uint8_t m_registers[8] = {};
    uint8_t m_oneScreenUpper = 0;

private:
    void WriteRegister(uint16_t address, uint8_t value) override;
    // Points every window, and the nametables where the variant drives them.
    void UpdateWindows();

    const Namco108Variant m_variant;
};
