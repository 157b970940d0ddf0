#pragma once

#include <cstdint>

#include "cartridge/RegisterBoard.h"

// Taito's X1-005 (mappers 80 and 207) and X1-017 (82): registers at
// $7EF0-$7EFF and battery-backed RAM on the chip, each behind an enable
// code. 2 KB character banks at $0000/$0800 ($7EF0, $7EF1, bit 0 unused)
// and 1 KB ones at $1000-$1C00 ($7EF2-$7EF5); 8 KB program banks at $8000,
// $A000, $C000, the last fixed at $E000.
// - X1-005: $7EF6/7 bit 0 the nametables (horizontal, vertical); $7EF8/9
//   $A3 enables the 128 bytes at $7F00-$7FFF (repeated); program banks at
//   $7EFA/B, $7EFC/D, $7EFE/F. Mapper 207 takes its nametables from bit 7
//   of $7EF0 ($2000, $2400) and $7EF1 ($2800, $2C00) instead.
// - X1-017: $7EF6 bit 0 the nametables, bit 1 swaps the 2 KB and 1 KB
//   halves; $CA at $7EF7, $69 at $7EF8 and $84 at $7EF9 enable the RAM at
//   $6000-$67FF, $6800-$6FFF and $7000-$73FF; program banks at
//   $7EFA-$7EFC, in bits 2-7.
// The RAM is the cartridge's program RAM block (the .sav keeps it).
class CTaitoX1Board final : public CRegisterBoard<16> {
public:
    enum class Chip { X1_005, X1_005_NAMETABLES_FROM_BANKS, X1_017 };

    explicit CTaitoX1Board(Chip chip) : CRegisterBoard("TX1 "), m_chip(chip) {}

    // The nametables are the chip's, and so is the RAM: a NES 2.0 header
    // that names none cannot take it away.
    void ConfigureCartridge() override;
    // The base's windows, and the chip over $6000-$7FFF.
    bool Install() override;

    // CPU $6000-$7FFF: the RAM where enabled, else open bus.
    uint8_t Read(CBus* bus, uint16_t address) override;
    // CPU $6000-$7FFF: the registers, or the RAM where enabled.
    void Write(CBus* bus, uint16_t address, uint8_t value) override;
    // $6000-$7FFF hands out no cells: the enables gate them.
    const uint8_t* StoredBytes(CBus* bus, uint16_t address) override;

private:
    void Apply() override;
    // Mapper 207's nametables are mapped again after a state's arrangement.
    bool LoadMore(CStateReader&) override {
        m_nametables[0] = m_nametables[1] = -1;
        return true;
    }
    // The RAM cell of a CPU address, or null where none is enabled.
    uint8_t* RamCell(uint16_t cpuAddress);
    // The register of $7EF0-$7EFF, by the chip's decoding.
    int RegisterIndex(uint16_t cpuAddress) const;

    Chip m_chip;
    // The kilobytes $2000 and $2800 show on mapper 207 (-1: not mapped yet).
    int m_nametables[2] = {-1, -1};
};
