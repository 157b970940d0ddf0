#pragma once

#include "cartridge/LatchMemoryMapper.h"

// Mapper 66 (GxROM): latch bits 4-5 pick the 32 KB program bank, bits 0-1
// the 8 KB character bank.
class CGxROMMemoryMapper final : public CLatchMemoryMapper {
public:
    CGxROMMemoryMapper() : CLatchMemoryMapper(BusConflicts::ALWAYS) {}

private:
    void Latch(uint8_t value) override {
        SelectPrg32((value >> 4) & 0x03);
        SelectChr8(value & 0x03);
    }
};
