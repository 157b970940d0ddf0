#pragma once

#include <array>
#include <cstdint>

#include "cartridge/MMC3MemoryMapper.h"

// Mapper 118 (TxSROM: TKSROM, TLSROM): an MMC3 whose character bank line
// A17 drives the nametable RAM's A10 instead of the ROM. A nametable fetch
// has PPU A12 clear, so $2000, $2400, $2800 and $2C00 show the kilobyte that
// bit 7 of the banks of character windows 0-3 ($0000-$0FFF, as the chip's
// arrangement bit lays the registers out) names. $A000 reaches nothing, and
// the character ROM is 128 KB at most.
class CTxSROMMemoryMapper final : public CMMC3MemoryMapper {
public:
    // A state's nametables come from its bank registers.
    bool LoadState(CStateReader& state) override {
        if (!CMMC3MemoryMapper::LoadState(state)) return false;
        WindowsMapped();
        return true;
    }

protected:
    void MapCharacterWindow(int window, uint8_t bank) override {
        CMMC3MemoryMapper::MapCharacterWindow(window, bank & 0x7F);
    }
    void WindowsMapped() override {
        ArrangeNametableKilobytes({static_cast<uint8_t>(m_chrBanks[0] >> 7), static_cast<uint8_t>(m_chrBanks[1] >> 7),
                                   static_cast<uint8_t>(m_chrBanks[2] >> 7), static_cast<uint8_t>(m_chrBanks[3] >> 7)});
    }
    void SetMirroring(uint8_t) override {}
};
