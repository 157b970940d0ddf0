#pragma once

#include "cartridge/RegisterBoard.h"

// Mapper 33, Taito TC0190: 8 KB program banks at $8000 ($8000 bits 0-5)
// and $A000 ($8001), the second-last and last fixed at $C000 and $E000; 2 KB
// character banks at $0000 and $0800 ($8002, $8003) and 1 KB ones at
// $1000-$1C00 ($A000-$A003); $8000 bit 6 the nametables (vertical,
// horizontal). The chip decodes A15-A13 and A1-A0.
class CTaitoTC0190Board final : public CRegisterBoard<8> {
public:
    CTaitoTC0190Board() : CRegisterBoard("T190") {}

    bool Install() override {
        const bool installed = CBoard::Install();
        if (m_prgRom == nullptr) return false;
        Apply();
        return installed;
    }

private:
    void WriteRegister(uint16_t address, uint8_t value) override {
        const int range = (address >> 13) & 3;
        if (range > 1) return;
        m_registers[range * 4 + (address & 3)] = value;
        Apply();
    }

    void Apply() override {
        const uint8_t* r = m_registers;
        MapProgram(0x8000, 8 * KB, r[0] & 0x3F);
        MapProgram(0xA000, 8 * KB, r[1] & 0x3F);
        MapProgram(0xC000, 8 * KB, SecondLastPrg8());
        MapProgram(0xE000, 8 * KB, LastPrg8());
        MapCharacter(0x0000, 2 * KB, r[2]);
        MapCharacter(0x0800, 2 * KB, r[3]);
        for (int window = 0; window < 4; ++window) {
            MapCharacter(static_cast<uint16_t>(0x1000 + window * KB), KB, r[4 + window]);
        }
        ArrangeNametables((r[0] & 0x40) ? NametableArrangement::HORIZONTAL : NametableArrangement::VERTICAL);
    }
};
