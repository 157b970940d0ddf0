#pragma once

#include <cstdint>

#include "system/SystemComponent.h"

class C6502;
class CAPU;
class CPPU;
class CMemoryMapper;

// The master clock. One RunFrame is a slice of wall time (1/60 s NTSC, 1/50 s
// PAL), not a PPU frame: the PPU and CPU are stepped from the tick stream by
// countdowns whose phase carries over from one call to the next.
class CClock : public CSystemComponent {
public:
    static constexpr int32_t NTSC_TICKS_PER_FRAME = 357955;
    static constexpr int32_t NTSC_PPU_DIVIDER = 4;
    static constexpr int32_t NTSC_CPU_DIVIDER = 12;
    static constexpr int32_t PAL_TICKS_PER_FRAME = 532034;
    static constexpr int32_t PAL_PPU_DIVIDER = 5;
    static constexpr int32_t PAL_CPU_DIVIDER = 16;

    // Picks the constants by the system's TV system (any other value keeps
    // them), restarts both countdowns and caches the components it steps.
    void Reset() override;

    // Runs m_ticksPerFrame master ticks. Each tick clocks the APU's sample
    // clock; a due PPU dot comes before a due CPU cycle, and each CPU cycle is
    // followed by the APU's cycle work and the mapper hook.
    void RunFrame();

    // The same ticks one at a time, exactly as described above. RunFrame
    // must match it tick for tick; tests compare the two.
    void RunFrameTickByTick();

    int32_t m_ticksPerFrame = NTSC_TICKS_PER_FRAME;
    int32_t m_ppuDivider = NTSC_PPU_DIVIDER;
    int32_t m_cpuDivider = NTSC_CPU_DIVIDER;
    int32_t m_ppuCountdown = NTSC_PPU_DIVIDER;
    int32_t m_cpuCountdown = NTSC_CPU_DIVIDER;
    C6502* m_cpu = nullptr;
    CAPU* m_apu = nullptr;
    CPPU* m_ppu = nullptr;
    CMemoryMapper* m_mapper = nullptr;
};
