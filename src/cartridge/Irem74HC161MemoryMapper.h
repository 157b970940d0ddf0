#pragma once

#include "cartridge/Cartridge.h"
#include "cartridge/LatchMemoryMapper.h"
#include "system/System.h"

// Mapper 78 (Irem IF-12, Jaleco JF-16): latch bits 0-2 pick the 16 KB
// program bank at $8000 ($C000 keeps the last), bits 4-7 the 8 KB character
// bank, bit 3 the nametables. Holy Diver's board (NES 2.0 submapper 3, or an
// iNES header with the four-screen bit, which its images set to say so)
// switches them between horizontal (0) and vertical (1); Cosmo Carrier's
// (every other header) between one screen on the first kilobyte (0) and on
// the second (1).
class CIrem74HC161MemoryMapper final : public CLatchMemoryMapper {
public:
    CIrem74HC161MemoryMapper() : CLatchMemoryMapper(BusConflicts::NONE) {}

    // Which of the two boards the header names; both arrange the nametables.
    void ConfigureCartridge() override {
        CCartridge* cartridge = m_system->m_cartridge;
        const uint8_t submapper = cartridge->m_headerFormat == HeaderFormat::NES_2_0 ? cartridge->m_submapper : 0;
        m_switchesArrangement = submapper == 3 || (submapper == 0 && cartridge->m_mirroring == MIRROR_FOUR_SCREEN);
        cartridge->m_mirroring = MIRROR_MAPPER;
    }

private:
    void Latch(uint8_t value) override {
        SelectPrg16(0, value & 7);
        SelectPrg16(1, LastPrg16());
        SelectChr8(value >> 4);
        const bool bit3 = value & 8;
        if (m_switchesArrangement) {
            ArrangeNametables(bit3 ? NametableArrangement::VERTICAL : NametableArrangement::HORIZONTAL);
        } else {
            ArrangeNametables(bit3 ? NametableArrangement::SINGLE_SCREEN_UPPER : NametableArrangement::SINGLE_SCREEN);
        }
    }

    bool m_switchesArrangement = false;
};
