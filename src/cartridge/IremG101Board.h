#pragma once

#include "cartridge/Cartridge.h"
#include "cartridge/RegisterBoard.h"
#include "system/System.h"

// Mapper 32, Irem G-101: 8 KB program banks from $8000-$8FFF and
// $A000-$AFFF, the second-last at the other of $8000/$C000 as $9000 bit 1
// says (0: the switched bank at $8000), the last at $E000; eight 1 KB
// character banks at $B000-$B007; $9000 bit 0 the nametables (vertical,
// horizontal). NES 2.0 submapper 1 (Major League) wires one-screen
// nametables and the plain program layout.
class CIremG101Board final : public CRegisterBoard<11> {
public:
    CIremG101Board() : CRegisterBoard("G101") {}

    bool Install() override {
        const bool installed = CBoard::Install();
        if (m_prgRom == nullptr) return false;
        const CCartridge* cartridge = m_system->m_cartridge;
        m_oneScreen = cartridge->m_headerFormat == HeaderFormat::NES_2_0 && cartridge->m_submapper == 1;
        Apply();
        return installed;
    }

private:
    enum { PRG0, PRG1, CONTROL, CHR };

    void WriteRegister(uint16_t address, uint8_t value) override {
        switch ((address >> 12) & 7) {
        case 0: m_registers[PRG0] = value; break;
        case 1: m_registers[CONTROL] = value; break;
        case 2: m_registers[PRG1] = value; break;
        case 3: m_registers[CHR + (address & 7)] = value; break;
        default: return;
        }
        Apply();
    }

    void Apply() override {
        const uint8_t* r = m_registers;
        const bool swapped = !m_oneScreen && (r[CONTROL] & 2);
        MapProgram(0x8000, 8 * KB, swapped ? SecondLastPrg8() : r[PRG0] & 0x1F);
        MapProgram(0xA000, 8 * KB, r[PRG1] & 0x1F);
        MapProgram(0xC000, 8 * KB, swapped ? r[PRG0] & 0x1F : SecondLastPrg8());
        MapProgram(0xE000, 8 * KB, LastPrg8());
        for (int window = 0; window < 8; ++window) MapCharacter(static_cast<uint16_t>(window * KB), KB, r[CHR + window]);
        ArrangeNametables(m_oneScreen            ? NametableArrangement::SINGLE_SCREEN
                          : (r[CONTROL] & 1) ? NametableArrangement::HORIZONTAL
                                             : NametableArrangement::VERTICAL);
    }

    bool m_oneScreen = false;
};
