#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "system/Bus.h"

class CCartridge;
class CStateReader;
class CStateWriter;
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
    // A lower bound on the PPU dots from here until the mapper could request
    // an interrupt; the largest int32_t for a mapper that never does.
    virtual int32_t DotsBeforeIrq() const { return std::numeric_limits<int32_t>::max(); }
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

// A mapper that banks the cartridge's memory through itself (MMC1, MMC3): it
// sits over CPU $8000-$FFFF and PPU $0000-$1FFF and translates each access
// into a bank of the program or character block.
class CBankedMemoryMapper : public CMemoryMapper {
public:
    // The nametables are the mapper's to arrange, and there are always at
    // least 8 KB of program RAM.
    void ConfigureCartridge() override;
    void OnCpuCycle() override {}

    CMemory* m_prgRom = nullptr;
    CMemory* m_prgRam = nullptr;
    CMemory* m_chrMemory = nullptr;

protected:
    // Looks up the blocks and buses in the slots; false when one is missing.
    bool FindMemory();
    // Program RAM at $6000-$7FFF when the cartridge has some, and the mapper
    // itself over its two windows.
    void MapWindows();
    // Maps the nametables as `arrangement` says unless this mapper already
    // has: programs rewrite the arrangement far more often than they change it.
    void ArrangeNametables(NametableArrangement arrangement);

    // A register write changes what the PPU's owed dots would fetch, so the
    // PPU catches up before one takes effect.
    void CatchUpPpu();

    // The nametable arrangement in a save state; loading maps it again.
    void SaveArrangement(CStateWriter& state) const;
    void LoadArrangement(CStateReader& state);

    CBus* m_cpuBus = nullptr;
    CBus* m_ppuBus = nullptr;
    CMemory* m_nametableRam = nullptr;
    // Character ROM ignores writes, as the chip on the cartridge does.
    bool m_chrWritable = false;
    std::optional<NametableArrangement> m_arrangement;
};
