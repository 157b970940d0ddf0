#pragma once

#include <cstdint>

#include "system/Bus.h"

// A board's registers or RAM below $8000 reach its Read and Write with
// address bit 15 flipped ($6000 arrives as $E000), apart from the base's
// $8000-$FFFF, which arrive as $0000-$7FFF: flipping the bit back gives the
// CPU address either way.
constexpr uint16_t LOW_RANGE_FLIP = 0x8000;

inline void MapLowRange(CBus* cpuBus, CBusComponent* board, uint8_t flags, uint16_t first, uint16_t last) {
    cpuBus->MapRange(board, LOW_RANGE_FLIP, 0x7FFF, flags, first, last);
}

inline uint16_t CpuAddress(uint16_t boardAddress) { return static_cast<uint16_t>(boardAddress ^ LOW_RANGE_FLIP); }
