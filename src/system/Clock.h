#pragma once

#include <cstdint>

#include "system/SystemComponent.h"
#include "system/Timeline.h"

class C6502;
class CAPU;
class CPPU;

// The master clock. One RunFrame is one video frame of the console: from one
// start of vertical blank to the next (29780.5 CPU cycles on NTSC, 33247.5 on
// PAL), so that each call finishes exactly one picture. The PPU and CPU are
// stepped from the tick stream by countdowns whose phase carries over from
// one call to the next.
class CClock : public CSystemComponent {
public:
    static constexpr int32_t NTSC_TICKS_PER_FRAME = 357955;
    static constexpr int32_t NTSC_PPU_DIVIDER = 4;
    static constexpr int32_t NTSC_CPU_DIVIDER = 12;
    static constexpr int32_t PAL_TICKS_PER_FRAME = 532034;
    // The master clock's rate as a fraction (ticks per second), and the
    // ticks of a video frame: 341 x 262 - 0.5 dots on NTSC (the odd-frame
    // skip, every other frame while rendering), 341 x 312 on PAL. One frame
    // lasts 1 / 60.0988 s on NTSC, 1 / 50.0070 s on PAL.
    static constexpr int64_t NTSC_MASTER_HZ_NUMERATOR = 236250000;
    static constexpr int64_t NTSC_MASTER_HZ_DENOMINATOR = 11;
    static constexpr int64_t PAL_MASTER_HZ_NUMERATOR = 53203425;
    static constexpr int64_t PAL_MASTER_HZ_DENOMINATOR = 2;
    static constexpr int64_t NTSC_TICKS_PER_VIDEO_FRAME = 357366;
    static constexpr int64_t PAL_TICKS_PER_VIDEO_FRAME = 531960;
    static constexpr int32_t PAL_PPU_DIVIDER = 5;
    static constexpr int32_t PAL_CPU_DIVIDER = 16;
    // The most ticks of a frame the units can have run before it starts:
    // an instruction's last access past the previous frame's end, with a
    // sprite copy and sample fetches in the way at most.
    static constexpr int32_t MAX_TICKS_AHEAD = 1024 * PAL_CPU_DIVIDER;

    // Picks the constants by the system's TV system (any other value keeps
    // them), restarts both countdowns and caches the components it steps
    // and whether the mapper has per-cycle work.
    void Reset() override;

    // Save states: the phase of the dividers (see CSystemComponent).
    void SaveState(CStateWriter& state) const override;
    bool LoadState(CStateReader& state) override;
    // Whether the ticks the units have run of the next frame end on a CPU
    // cycle that the CPU's instruction still covers (none run: always), as
    // at the end of every frame; for a loaded state, once the CPU's part is in.
    bool TicksAheadFitCpu() const;

    // Runs master ticks up to and including the one whose PPU dot starts
    // vertical blank (m_ticksPerFrame without a PPU). Each tick clocks the
    // APU's sample clock; a due PPU dot comes before a due CPU cycle, and
    // each CPU cycle is followed by the APU's cycle work and the mapper hook.
    // With a mapper that has no per-cycle work the CPU runs ahead
    // (RunSlice); one that has some gets the tick-by-tick loop. The frame's
    // ticks are in m_lastFrameTicks.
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
    // per-cycle work: none is called. `ticksAhead`: the ticks of the slice
    // the units have run already; comes back as those of the next one.
    template <typename Cpu, typename Apu, typename Ppu>
    static void RunSlice(CTimeline& timeline, int32_t ticks, int32_t& ppuCountdown, int32_t& cpuCountdown,
                         int32_t& ticksAhead, Cpu* cpu, Apu* apu, Ppu* ppu) {
        timeline.StartSlice(ticks, ppuCountdown, cpuCountdown, ticksAhead);
        cpu->RunCycles(timeline.SliceCycles());
        timeline.ReachSliceEnd();
        apu->CatchUp();
        ppu->CatchUp();
        ticksAhead = timeline.EndSlice(ppuCountdown, cpuCountdown);
    }
    template <typename Cpu, typename Apu, typename Ppu>
    static void RunSlice(CTimeline& timeline, int32_t ticks, int32_t& ppuCountdown, int32_t& cpuCountdown, Cpu* cpu,
                         Apu* apu, Ppu* ppu) {
        int32_t ticksAhead = 0;
        RunSlice(timeline, ticks, ppuCountdown, cpuCountdown, ticksAhead, cpu, apu, ppu);
    }

    // The tick-by-tick definition over any components; see RunFrame. While
    // it runs it is the time line's CPU driver: an access of the CPU on a
    // later cycle of its instruction has it run the others on to there.
    template <typename Cpu, typename Apu, typename Ppu, typename Mapper>
    class CTickLoop final : public CCpuDriver {
    public:
        CTickLoop(int32_t ppuDivider, int32_t cpuDivider, Cpu* cpu, Apu* apu, Ppu* ppu, Mapper* mapper)
            : m_ppuDivider(ppuDivider), m_cpuDivider(cpuDivider), m_cpu(cpu), m_apu(apu), m_ppu(ppu),
              m_mapper(mapper) {}

        // `ticks` ticks from the countdowns' phase, the first `ticksAhead`
        // of them run already; hands back the phase at the last tick and the
        // ticks of the next run done already.
        void Run(int32_t ticks, int32_t& ppuCountdown, int32_t& cpuCountdown, int32_t& ticksAhead) {
            // Between runs the CPU's countdown stands at the run's end, as the
            // fast path leaves it; here it goes on from where the CPU acted.
            m_cpu->Idle(CyclesIn(ticksAhead, cpuCountdown));
            m_ppuCountdown = After(ppuCountdown, ticksAhead, m_ppuDivider);
            m_cpuCountdown = After(cpuCountdown, ticksAhead, m_cpuDivider);
            m_endPpuCountdown = ppuCountdown;
            m_endCpuCountdown = cpuCountdown;
            m_ticksLeft = ticks - ticksAhead;
            while (m_ticksLeft > 0) {
                if (!Tick()) continue;
                m_cyclesInStep = 0;
                m_cpu->Step();
                AfterCpu();
            }
            ppuCountdown = m_endPpuCountdown;
            cpuCountdown = m_endCpuCountdown;
            ticksAhead = -m_ticksLeft;
            m_cpu->Idle(-CyclesIn(ticksAhead, cpuCountdown));
        }

        void AdvanceTo(int32_t cyclesInStep) override {
            const int32_t cycles = cyclesInStep - m_cyclesInStep;
            if (cycles > 0) m_cyclesInStep = cyclesInStep;
            for (int32_t cycle = 0; cycle < cycles; ++cycle) {
                AfterCpu();
                while (!Tick()) {
                }
                m_cpu->Idle(1);
            }
        }

        bool SampleFetchDue() const override {
            if constexpr (requires { m_apu->SampleFetchNext(); }) {
                return m_apu->SampleFetchNext();
            } else {
                return false;
            }
        }

    private:
        // A countdown `ticks` ticks on.
        static int32_t After(int32_t countdown, int32_t ticks, int32_t divider) {
            const int32_t left = countdown - ticks;
            return left > 0 ? left : divider - (-left) % divider;
        }
        // The CPU cycles on the first `ticks` ticks from a countdown.
        int32_t CyclesIn(int32_t ticks, int32_t countdown) const {
            return ticks >= countdown ? 1 + (ticks - countdown) / m_cpuDivider : 0;
        }
        // One tick up to the CPU: true when a CPU cycle falls on it.
        bool Tick() {
            m_apu->ClockSample();
            if (--m_ppuCountdown == 0) {
                m_ppuCountdown = m_ppuDivider;
                m_ppu->StepDot();
            }
            const bool cpuCycle = --m_cpuCountdown == 0;
            if (cpuCycle) m_cpuCountdown = m_cpuDivider;
            if (--m_ticksLeft == 0) {
                m_endPpuCountdown = m_ppuCountdown;
                m_endCpuCountdown = m_cpuCountdown;
            }
            return cpuCycle;
        }
        void AfterCpu() {
            m_apu->ClockCpuCycle();
            if (m_mapper != nullptr) m_mapper->OnCpuCycle();
        }

        int32_t m_ppuDivider, m_cpuDivider;
        Cpu* m_cpu;
        Apu* m_apu;
        Ppu* m_ppu;
        Mapper* m_mapper;
        int32_t m_ppuCountdown = 0, m_cpuCountdown = 0, m_endPpuCountdown = 0, m_endCpuCountdown = 0;
        int32_t m_ticksLeft = 0;
        // The CPU cycles run on inside the CPU's Step under way.
        int32_t m_cyclesInStep = 0;
    };

    template <typename Cpu, typename Apu, typename Ppu, typename Mapper>
    static void RunTicksOneByOne(int32_t ticks, int32_t ppuDivider, int32_t cpuDivider, int32_t& ppuCountdown,
                                 int32_t& cpuCountdown, int32_t& ticksAhead, CTimeline* timeline, Cpu* cpu,
                                 Apu* apu, Ppu* ppu, Mapper* mapper) {
        CTickLoop<Cpu, Apu, Ppu, Mapper> loop(ppuDivider, cpuDivider, cpu, apu, ppu, mapper);
        if (timeline != nullptr) timeline->SetCpuDriver(&loop);
        loop.Run(ticks, ppuCountdown, cpuCountdown, ticksAhead);
        if (timeline != nullptr) timeline->SetCpuDriver(nullptr);
    }
    template <typename Cpu, typename Apu, typename Ppu, typename Mapper>
    static void RunTicksOneByOne(int32_t ticks, int32_t ppuDivider, int32_t cpuDivider, int32_t& ppuCountdown,
                                 int32_t& cpuCountdown, Cpu* cpu, Apu* apu, Ppu* ppu, Mapper* mapper) {
        int32_t ticksAhead = 0;
        RunTicksOneByOne(ticks, ppuDivider, cpuDivider, ppuCountdown, cpuCountdown, ticksAhead, nullptr, cpu, apu,
                         ppu, mapper);
    }

    // The ticks of a run without a PPU to end it.
    int32_t m_ticksPerFrame = NTSC_TICKS_PER_FRAME;
    // The master ticks the last RunFrame ran.
    int32_t m_lastFrameTicks = 0;
    int32_t m_ppuDivider = NTSC_PPU_DIVIDER;
    int32_t m_cpuDivider = NTSC_CPU_DIVIDER;
    int32_t m_ppuCountdown = NTSC_PPU_DIVIDER;
    int32_t m_cpuCountdown = NTSC_CPU_DIVIDER;
    // Ticks of the next frame the units have run already: the CPU's last
    // instruction of a frame acted past its end.
    int32_t m_ticksAhead = 0;
    C6502* m_cpu = nullptr;
    CAPU* m_apu = nullptr;
    CPPU* m_ppu = nullptr;
    // The mapper slot's per-cycle work, when its component has any.
    CCpuCycleHook* m_cycleHook = nullptr;
    CTimeline* m_timeline = nullptr;

private:
    // Slices up to the start of vertical blank, each as far as the PPU's
    // lower bound on the dots before it reaches.
    void RunToVblank(bool tickByTick);
    // The ticks of a slice whose last tick carries the PPU's `dots`-th dot
    // from where it stands.
    int32_t TicksForDots(int32_t dots) const;
};
