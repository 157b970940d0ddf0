#pragma once

#include <cstdint>

#include "system/Bus.h"
#include "system/Timeline.h"

class CMemory;

// The cartridge's address logic: maps the cartridge's blocks (or itself) on
// the CPU and PPU buses. Per-cycle work (OnCpuCycle, HasCpuCycleWork) is
// none unless a mapper says otherwise.
class CMemoryMapper : public CBusComponent, public CCpuCycleHook {
public:
    // Maps the cartridge's layout; true when it could be mapped.
    virtual bool Install() = 0;
    // Adjusts the cartridge record before its memory blocks are created;
    // nothing by default.
    virtual void ConfigureCartridge() {}
};

// How the 2 KB the console has for nametables appear at PPU $2000-$3FFF;
// $3000-$3FFF always repeats $2000-$2FFF.
enum class NametableArrangement {
    // $2000 and $2400 show the first kilobyte, $2800 and $2C00 the second.
    HORIZONTAL,
    // $2000 and $2800 show the first kilobyte, $2400 and $2C00 the second.
    VERTICAL,
    // All four show the first kilobyte.
    SINGLE_SCREEN,
    // All four show the second kilobyte.
    SINGLE_SCREEN_UPPER,
    // Each shows a kilobyte of its own, as the cartridge's own 2 KB of
    // nametable RAM beside the console's make it.
    FOUR_SCREEN,
};

// Maps the nametable RAM over PPU $2000-$3FFF for reads and writes.
void MapNametables(CBus* ppuBus, CMemory* nametableRam, NametableArrangement arrangement);
