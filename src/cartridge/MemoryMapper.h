#pragma once

#include "system/Bus.h"

class CCartridge;
class CMemory;

// The cartridge's address logic: maps the cartridge's blocks (or itself) on
// the CPU and PPU buses.
class CMemoryMapper : public CBusComponent {
public:
    // Maps the cartridge's layout; true when it could be mapped.
    virtual bool Install() = 0;
    // Adjusts the cartridge record before its memory blocks are created.
    virtual void ConfigureCartridge() = 0;
    // Called once per CPU cycle, after the CPU and the APU.
    virtual void OnCpuCycle() = 0;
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
};

// Maps the nametable RAM over PPU $2000-$3FFF for reads and writes.
void MapNametables(CBus* ppuBus, CMemory* nametableRam, NametableArrangement arrangement);

// Mappers 1 and 4 arrange the nametables themselves and always have at
// least 8 KB of program RAM.
void ConfigureBankedCartridge(CCartridge* cartridge);
