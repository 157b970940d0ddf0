#pragma once

#include <cstdint>

#include "cartridge/RegisterBoard.h"

class CMemory;

// Mapper 68, Sunsoft-4: 2 KB character banks at $0000, $0800, $1000, $1800
// ($8000, $9000, $A000, $B000); the 16 KB program bank at $8000 ($F000
// bits 0-3), the last fixed at $C000. $E000 bits 0-1 arrange the nametables
// (vertical, horizontal, one-screen lower, upper) and bit 4 takes them from
// character ROM instead of the console's RAM: the two 1 KB banks $C000 and
// $D000 name, each with bit 7 set (the upper 128 KB), stand for the first
// and second kilobyte, and writes to them are lost.
class CSunsoft4Board final : public CRegisterBoard<8> {
public:
    CSunsoft4Board() : CRegisterBoard("SUN4") {}

    // The nametables are the chip's; there is always program RAM.
    void ConfigureCartridge() override { ClaimMirroringAndProgramRam(); }
    bool Install() override;

    // PPU $2000-$3FFF, while the nametables come from character ROM.
    uint8_t Read(CBus* bus, uint16_t address) override;
    void Write(CBus* bus, uint16_t address, uint8_t value) override;
    const uint8_t* StoredBytes(CBus* bus, uint16_t address) override;

private:
    enum { CHR, NAMETABLE = 4, CONTROL = 6, PRG = 7 };

    void WriteRegister(uint16_t address, uint8_t value) override;
    void Apply() override;
    // The nametables are mapped again after a state's arrangement.
    bool LoadMore(CStateReader&) override {
        m_mappedNametables = -1;
        return true;
    }
    // The character ROM cell behind a nametable address.
    uint8_t* NametableCell(uint16_t address);

    CMemory* m_nametableRam = nullptr;
    // What PPU $2000-$3FFF are mapped to: an arrangement (0-3), 4 for
    // character ROM, -1 for not yet.
    int m_mappedNametables = -1;
};
