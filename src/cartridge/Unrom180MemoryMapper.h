#pragma once

#include "cartridge/LatchMemoryMapper.h"

// Mapper 180 (UNROM with a 74HC08, Crazy Climber): the latch picks the 16 KB
// program bank at $C000; $8000 keeps the first bank. Character memory is
// one unbanked 8 KB; the ROM meets every write on the bus.
class CUnrom180MemoryMapper final : public CLatchMemoryMapper {
public:
    CUnrom180MemoryMapper() : CLatchMemoryMapper(BusConflicts::ALWAYS) {}

private:
    void Latch(uint8_t value) override {
        SelectPrg16(0, 0);
        SelectPrg16(1, value);
        SelectChr8(0);
    }
};
