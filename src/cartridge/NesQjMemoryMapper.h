#pragma once

#include <cstdint>

#include "cartridge/MMC3MemoryMapper.h"

// Mapper 47 (NES-QJ): two MMC3 games on one board. A latch over CPU
// $6000-$7FFF, where the board has no program RAM, takes bit 0 of a write as
// the outer bank: the 128 KB half of the program ROM and the 128 KB half of
// the character ROM that the MMC3's banks reach, its 8 KB program banks cut
// to four bits and its 1 KB character banks to seven, so the fixed banks are
// the last two of the half. Power-up picks the first game; the console's
// reset does not reach the latch.
class CNesQjMemoryMapper final : public CMMC3MemoryMapper {
public:
    // The nametables are the MMC3's to arrange; program RAM only if the
    // header asks for it.
    void ConfigureCartridge() override;
    // CPU $6000-$7FFF: the latch, once the PPU has caught up; the rest as the MMC3.
    void Write(CBus* bus, uint16_t address, uint8_t value) override;

    // Save states: the MMC3's, then the outer bank.
    void SaveState(CStateWriter& state) const override;
    bool LoadState(CStateReader& state) override;

    uint8_t m_outerBank = 0;

protected:
    void MapProgramWindow(int window, uint8_t bank) override;
    void MapCharacterWindow(int window, uint8_t bank) override;
    // The MMC3's RAM write strobe clocks the latch: writes reach it while
    // $A001 lets them through; reads reach RAM only if the header gives some.
    void MapProgramRam(bool readable, bool writable) override;

private:
    // The latch's writes arrive from this address on, past the board's own
    // 32 KB of CPU addresses.
    static constexpr uint16_t LATCH_BASE = 0x8000;
};
