#pragma once

#include <cstdint>

#include "cartridge/Cartridge.h"
#include "cartridge/MMC3MemoryMapper.h"
#include "system/System.h"

// Mapper 119 (TQROM): an MMC3 with 8 KB of character RAM beside its
// character ROM. Bit 6 of a window's 1 KB bank picks the RAM, bank 0-7 by
// the low three bits, over the ROM, 64 KB at most, bank 0-63 by the low six.
class CTQROMMemoryMapper final : public CMMC3MemoryMapper {
public:
    void ConfigureCartridge() override {
        CMMC3MemoryMapper::ConfigureCartridge();
        m_system->m_cartridge->m_chrRamBanks = 1;
    }

protected:
    void MapCharacterWindow(int window, uint8_t bank) override {
        const auto address = static_cast<uint16_t>(window * KB);
        if (bank & 0x40) {
            MapCharacterRam(address, KB, bank & 0x07);
        } else {
            MapCharacter(address, KB, bank & 0x3F);
        }
    }
};
