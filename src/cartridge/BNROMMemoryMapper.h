#pragma once

#include "cartridge/LatchMemoryMapper.h"

// Mapper 34 as BNROM (no character ROM, or 8 KB of it): the latch picks
// the 32 KB program bank; character memory is one unbanked 8 KB.
class CBNROMMemoryMapper final : public CLatchMemoryMapper {
public:
    CBNROMMemoryMapper() : CLatchMemoryMapper(BusConflicts::ALWAYS) {}

private:
    void Latch(uint8_t value) override {
        SelectPrg32(value);
        SelectChr8(0);
    }
};
