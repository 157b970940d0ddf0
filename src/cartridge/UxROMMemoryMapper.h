#pragma once

#include "cartridge/LatchMemoryMapper.h"

// Mapper 2 (UxROM): the latch picks the 16 KB program bank at $8000; $C000
// keeps the last bank. Character memory is one unbanked 8 KB, RAM or ROM.
class CUxROMMemoryMapper final : public CLatchMemoryMapper {
public:
    CUxROMMemoryMapper() : CLatchMemoryMapper(BusConflicts::UNLESS_SUBMAPPER_1) {}

private:
    void Latch(uint8_t value) override {
        SelectPrg16(0, value);
        SelectPrg16(1, LastPrg16());
        SelectChr8(0);
    }
};
