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

    // The scheduling of RunFrame over any components with the same calls, so
    // that tests can count and order them. Between two due events only the
    // sample clock runs, so it advances in one batch up to the next event;
    // the batch comes first because on the tick of an event the sample clock
    // runs before the dot and the CPU cycle.
    template <typename Cpu, typename Apu, typename Ppu, typename Mapper>
    static void RunTicks(int32_t ticks, int32_t ppuDivider, int32_t cpuDivider, int32_t& ppuCountdown,
                         int32_t& cpuCountdown, Cpu* cpu, Apu* apu, Ppu* ppu, Mapper* mapper) {
        // Local copies: the calls below cannot touch the countdowns, and
        // keeping them in registers spares a memory round trip per event.
        int32_t ppuLeft = ppuCountdown;
        int32_t cpuLeft = cpuCountdown;
        while (ticks > 0) {
            int32_t step = ppuLeft < cpuLeft ? ppuLeft : cpuLeft;
            if (ticks < step) step = ticks;
            apu->ClockSamples(step);
            ticks -= step;
            ppuLeft -= step;
            cpuLeft -= step;
            if (ppuLeft == 0) {
                ppuLeft = ppuDivider;
                ppu->StepDot();
            }
            if (cpuLeft == 0) {
                cpuLeft = cpuDivider;
                cpu->Step();
                apu->ClockCpuCycle();
                mapper->OnCpuCycle();
            }
        }
        ppuCountdown = ppuLeft;
        cpuCountdown = cpuLeft;
    }

    template <typename Cpu, typename Apu, typename Ppu, typename Mapper>
    static void RunTicksOneByOne(int32_t ticks, int32_t ppuDivider, int32_t cpuDivider, int32_t& ppuCountdown,
                                 int32_t& cpuCountdown, Cpu* cpu, Apu* apu, Ppu* ppu, Mapper* mapper) {
        for (int32_t tick = 0; tick < ticks; ++tick) {
            apu->ClockSample();
            if (--ppuCountdown == 0) {
                ppuCountdown = ppuDivider;
                ppu->StepDot();
            }
            if (--cpuCountdown == 0) {
                cpuCountdown = cpuDivider;
                cpu->Step();
                apu->ClockCpuCycle();
                mapper->OnCpuCycle();
            }
        }
    }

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
