#pragma once

#include "cartridge/LatchMemoryMapper.h"

// Mapper 11 (Color Dreams): latch bits 0-1 pick the 32 KB program bank,
// bits 4-7 the 8 KB character bank.
class CColorDreamsMemoryMapper final : public CLatchMemoryMapper {
public:
    CColorDreamsMemoryMapper() : CLatchMemoryMapper(BusConflicts::ALWAYS) {}

private:
    void Latch(uint8_t value) override {
        SelectPrg32(value & 0x03);
        SelectChr8(value >> 4);
    }
};
