#pragma once

#include "cartridge/RegisterBoard.h"

// Taito's TC0190 and TC0690 banks: 8 KB program banks at $8000 ($8000 bits
// 0-5) and $A000 ($8001), the second-last and last fixed at $C000 and
// $E000; 2 KB character banks at $0000 and $0800 ($8002, $8003) and 1 KB
// ones at $1000-$1C00 ($A000-$A003). The chips decode A15-A13 and A1-A0.
template <int REGISTER_COUNT>
class CTaitoTC0190Banks : public CRegisterBoard<REGISTER_COUNT> {
protected:
    using CRegisterBoard<REGISTER_COUNT>::CRegisterBoard;
    using CBoard::KB;

    // $8000-$8003 and $A000-$A003 into the first eight registers; false for
    // any other address.
    bool WriteBank(uint16_t address, uint8_t value) {
        const int range = (address >> 13) & 3;
        if (range > 1) return false;
        this->m_registers[range * 4 + (address & 3)] = value;
        return true;
    }
    void MapBanks() {
        const uint8_t* r = this->m_registers;
        this->MapProgram(0x8000, 8 * KB, r[0] & 0x3F);
        this->MapProgram(0xA000, 8 * KB, r[1] & 0x3F);
        this->MapProgram(0xC000, 8 * KB, this->SecondLastPrg8());
        this->MapProgram(0xE000, 8 * KB, this->LastPrg8());
        this->MapCharacter(0x0000, 2 * KB, r[2]);
        this->MapCharacter(0x0800, 2 * KB, r[3]);
        for (int window = 0; window < 4; ++window) {
            this->MapCharacter(static_cast<uint16_t>(0x1000 + window * KB), KB, r[4 + window]);
        }
    }
};

// Mapper 33, Taito TC0190: the banks above; $8000 bit 6 the nametables
// (vertical, horizontal).
class CTaitoTC0190Board final : public CTaitoTC0190Banks<8> {
public:
    CTaitoTC0190Board() : CTaitoTC0190Banks("T190") {}

    bool Install() override {
        const bool installed = CBoard::Install();
        if (m_prgRom == nullptr) return false;
        Apply();
        return installed;
    }

private:
    void WriteRegister(uint16_t address, uint8_t value) override {
        if (WriteBank(address, value)) Apply();
    }

    void Apply() override {
        MapBanks();
        ArrangeNametables((m_registers[0] & 0x40) ? NametableArrangement::HORIZONTAL : NametableArrangement::VERTICAL);
    }
};
