#pragma once

#include "cartridge/Cartridge.h"
#include "cartridge/LatchMemoryMapper.h"
#include "system/System.h"

// Mapper 13 (CPROM): 32 KB of program ROM, unbanked, and 16 KB of character
// RAM: PPU $0000-$0FFF always shows its first 4 KB, $1000-$1FFF the 4 KB
// bank that latch bits 0-1 pick. The ROM drives the bus during writes.
class CCPROMMemoryMapper final : public CLatchMemoryMapper {
public:
    CCPROMMemoryMapper() : CLatchMemoryMapper(BusConflicts::ALWAYS) {}

    // 16 KB of character RAM where the header gives no ROM.
    void ConfigureCartridge() override {
        CCartridge* cartridge = m_system->m_cartridge;
        if (cartridge->m_chrRomBanks == 0) cartridge->m_chrRamBanks = 2;
    }

private:
    void Latch(uint8_t value) override {
        SelectPrg32(0);
        MapCharacter(0x0000, 4 * KB, 0);
        MapCharacter(0x1000, 4 * KB, value & 3);
    }
};
