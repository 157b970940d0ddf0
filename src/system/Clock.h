#pragma once

#include <cstdint>

#include "system/SystemComponent.h"
#include "system/Timeline.h"

class C6502;
class CAPU;
class CPPU;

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
    // them), restarts both countdowns and caches the components it steps
    // and whether the mapper has per-cycle work.
    void Reset() override;

    // Save states: the phase of the dividers (see CSystemComponent).
    void SaveState(CStateWriter& state) const override;
    bool LoadState(CStateReader& state) override;

    // Runs m_ticksPerFrame master ticks. Each tick clocks the APU's sample
    // clock; a due PPU dot comes before a due CPU cycle, and each CPU cycle is
    // followed by the APU's cycle work and the mapper hook. With a mapper
    // that has no per-cycle work the CPU runs ahead (RunSlice); one that has
    // some gets the tick-by-tick loop.
    void RunFrame();

    // The same ticks one at a time, exactly as described above. RunFrame
    // must match it tick for tick; tests compare the two.
    void RunFrameTickByTick();

    // The fast path of RunFrame over any components with the same calls, so
    // that tests can count and order them: the CPU runs all the slice's
    // cycles ahead of the others, which catch themselves up through
    // `timeline` when the CPU is about to see their work or change what they
    // work with, and at the slice's end (the contract is in Timeline.h).
    // Each unit still gets its calls in the tick-by-tick order and at the
    // same ticks as far as any other unit can tell. Needs a mapper without
    // per-cycle work: none is called.
    template <typename Cpu, typename Apu, typename Ppu>
    static void RunSlice(CTimeline& timeline, int32_t ticks, int32_t& ppuCountdown, int32_t& cpuCountdown, Cpu* cpu,
                         Apu* apu, Ppu* ppu) {
        timeline.StartSlice(ticks, ppuCountdown, cpuCountdown);
        cpu->RunCycles(timeline.SliceCycles());
        timeline.ReachSliceEnd();
        apu->CatchUp();
        ppu->CatchUp();
        timeline.EndSlice(ppuCountdown, cpuCountdown);
    }

    // The tick-by-tick definition over any components; see RunFrame.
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
                if (mapper != nullptr) mapper->OnCpuCycle();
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
    // The mapper slot's per-cycle work, when its component has any.
    CCpuCycleHook* m_cycleHook = nullptr;
    CTimeline* m_timeline = nullptr;
};
