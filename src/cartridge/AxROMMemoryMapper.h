#pragma once

#include "cartridge/Cartridge.h"
#include "cartridge/LatchMemoryMapper.h"
#include "system/System.h"

// Mapper 7 (AxROM): latch bits 0-3 pick the 32 KB program bank, bit 4 the
// kilobyte of nametable RAM that all four nametables show. Character
// memory is one unbanked 8 KB, usually RAM.
class CAxROMMemoryMapper final : public CLatchMemoryMapper {
public:
    // Only AMROM drives its ROM onto the bus during writes; ANROM and AOROM,
    // far more common, do not.
    CAxROMMemoryMapper() : CLatchMemoryMapper(BusConflicts::ONLY_SUBMAPPER_2) {}

    // The board arranges the nametables.
    void ConfigureCartridge() override { m_system->m_cartridge->m_mirroring = MIRROR_MAPPER; }

private:
    void Latch(uint8_t value) override {
        SelectPrg32(value & 0x0F);
        SelectChr8(0);
        ArrangeNametables((value & 0x10) ? NametableArrangement::SINGLE_SCREEN_UPPER
                                         : NametableArrangement::SINGLE_SCREEN);
    }
};
