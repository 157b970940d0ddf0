#pragma once

#include "system/Bus.h"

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
