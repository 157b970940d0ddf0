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

    // A mapper class whose per-cycle hook keeps away from the PPU and the
    // PPU bus says so with CYCLE_HOOK_LEAVES_PPU_ALONE = true.
    template <typename Mapper>
    static constexpr bool HOOK_LEAVES_PPU_ALONE = requires { requires Mapper::CYCLE_HOOK_LEAVES_PPU_ALONE; };

    // The scheduling of RunFrame over any components with the same calls, so
    // that tests can count and order them. Each unit sees its own calls as
    // the tick-by-tick loop makes them, and every call that can see what
    // another unit did still comes after it:
    // - Between two CPU cycles only the sample clock and the PPU run, and
    //   they share nothing, so the sample clock advances in one batch up to
    //   the next CPU cycle.
    // - The PPU's dots wait, and then run in one call, until the CPU is about
    //   to act (start an instruction or look at the interrupt requests), the
    //   frame's ticks are done, or a mapper hook comes that may touch the
    //   PPU's bus. While the CPU only counts down it cannot reach the PPU,
    //   and the APU shares nothing with the PPU.
    template <typename Cpu, typename Apu, typename Ppu, typename Mapper>
    static void RunTicks(int32_t ticks, int32_t ppuDivider, int32_t cpuDivider, int32_t& ppuCountdown,
                         int32_t& cpuCountdown, Cpu* cpu, Apu* apu, Ppu* ppu, Mapper* mapper) {
        // Local copies: the calls below cannot touch the countdowns, and
        // keeping them in registers spares a memory round trip per event.
        int32_t ppuLeft = ppuCountdown;
        int32_t cpuLeft = cpuCountdown;
        int32_t dueDots = 0;
        while (ticks > 0) {
            const int32_t span = cpuLeft < ticks ? cpuLeft : ticks;
            int32_t rest = span;
            while (ppuLeft <= rest) {
                rest -= ppuLeft;
                ppuLeft = ppuDivider;
                ++dueDots;
            }
            ppuLeft -= rest;
            apu->ClockSamples(span);
            ticks -= span;
            cpuLeft -= span;
            if (cpuLeft == 0) {
                cpuLeft = cpuDivider;
                if (dueDots > 0 && (!HOOK_LEAVES_PPU_ALONE<Mapper> || cpu->ActsOnNextStep())) {
                    ppu->StepDots(dueDots);
                    dueDots = 0;
                }
                cpu->Step();
                apu->ClockCpuCycle();
                mapper->OnCpuCycle();
            }
        }
        if (dueDots > 0) ppu->StepDots(dueDots);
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
    // RunTicks over the components, with the mapper's own class where the
    // clock knows it (its empty cycle hook then costs nothing); chosen at Reset.
    void (*m_frameRunner)(CClock& clock) = nullptr;
};
