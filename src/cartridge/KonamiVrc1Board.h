#pragma once

#include "cartridge/Cartridge.h"
#include "cartridge/RegisterBoard.h"
#include "system/System.h"

// Mapper 75, Konami VRC1: three 8 KB program banks at $8000 ($8000),
// $A000 ($A000) and $C000 ($C000), the last 8 KB fixed at $E000; two 4 KB
// character banks, their low four bits at $E000 ($0000) and $F000 ($1000);
// $9000 holds the nametables (bit 0: vertical, horizontal) and each
// character bank's fifth bit (bits 1 and 2).
class CKonamiVrc1Board final : public CRegisterBoard<6> {
public:
    CKonamiVrc1Board() : CRegisterBoard("VRC1") {}

    bool Install() override {
        const bool installed = CBoard::Install();
        if (m_prgRom == nullptr) return false;
        m_fourScreen = m_system->m_cartridge->m_mirroring == MIRROR_FOUR_SCREEN;
        Apply();
        return installed;
    }

private:
    enum { PRG0, PRG1, PRG2, CONTROL, CHR0, CHR1 };

    void WriteRegister(uint16_t address, uint8_t value) override {
        static constexpr int registerOf[8] = {PRG0, CONTROL, PRG1, -1, PRG2, -1, CHR0, CHR1};
        const int index = registerOf[(address >> 12) & 7];
        if (index < 0) return;
        m_registers[index] = value;
        Apply();
    }

    void Apply() override {
        const uint8_t* r = m_registers;
        MapProgram(0x8000, 8 * KB, r[PRG0] & 0x0F);
        MapProgram(0xA000, 8 * KB, r[PRG1] & 0x0F);
        MapProgram(0xC000, 8 * KB, r[PRG2] & 0x0F);
        MapProgram(0xE000, 8 * KB, LastPrg8());
        MapCharacter(0x0000, 4 * KB, (r[CHR0] & 0x0F) | ((r[CONTROL] & 2) << 3));
        MapCharacter(0x1000, 4 * KB, (r[CHR1] & 0x0F) | ((r[CONTROL] & 4) << 2));
        // A four-screen cartridge wires its own nametable RAM instead.
        if (!m_fourScreen) {
            ArrangeNametables((r[CONTROL] & 1) ? NametableArrangement::HORIZONTAL : NametableArrangement::VERTICAL);
        }
    }

    bool m_fourScreen = false;
};
