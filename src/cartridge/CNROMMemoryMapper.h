#pragma once

#include "cartridge/LatchMemoryMapper.h"

// Mapper 3 (CNROM): the latch picks the 8 KB character bank. The 16 or
// 32 KB of program ROM are not banked (16 KB repeat at $C000).
class CCNROMMemoryMapper final : public CLatchMemoryMapper {
public:
    CCNROMMemoryMapper() : CLatchMemoryMapper(BusConflicts::UNLESS_SUBMAPPER_1) {}

private:
    void Latch(uint8_t value) override {
        SelectPrg32(0);
        SelectChr8(value);
    }
};
