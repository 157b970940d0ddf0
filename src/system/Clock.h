#pragma once

#include <cstdint>

#include "system/SystemComponent.h"

class C6502;
class CAPU;
class CPPU;
class CMemoryMapper;

// Where the PPU and the APU stand while the CPU runs ahead of them through
// one slice of ticks. Ticks are counted from 1 at the slice's start; the
// CPU's cycles (numbered from 1) and the PPU's dots fall on ticks with fixed
// phase and dividers. Each unit is brought up to the CPU's current cycle
// only when something is about to look at its work or change what it works
// with, and at the slice's end.
template <typename Apu, typename Ppu>
struct CatchUpSchedule {
    Apu* apu = nullptr;
    Ppu* ppu = nullptr;
    int32_t ppuDivider = 1;
    int32_t cpuDivider = 1;
    // Ticks of the slice's first dot and first CPU cycle.
    int32_t firstDotTick = 1;
    int32_t firstCycleTick = 1;
    int32_t dotsRun = 0;
    // CPU cycles whose sample ticks and cycle work the APU has run, and
    // whether it has run the sample ticks of the cycle after them as well.
    int32_t cyclesPaid = 0;
    bool nextSamplesPaid = false;

    void Start(int32_t ppuCountdown, int32_t cpuCountdown) {
        firstDotTick = ppuCountdown;
        firstCycleTick = cpuCountdown;
        dotsRun = 0;
        cyclesPaid = 0;
        nextSamplesPaid = false;
    }
    int32_t TickOfCycle(int32_t cycle) const { return firstCycleTick + (cycle - 1) * cpuDivider; }
    // The sample ticks that come before cycle `cycle` and after the one before it.
    int32_t SampleTicksBefore(int32_t cycle) const { return cycle == 1 ? firstCycleTick : cpuDivider; }
    // Dots on ticks up to and including `tick`; a dot comes before a CPU
    // cycle on the same tick.
    int32_t DotsDueBy(int32_t tick) const { return tick < firstDotTick ? 0 : 1 + (tick - firstDotTick) / ppuDivider; }

    // Dots due by CPU cycle `cycle` and not yet run.
    int32_t OwedDots(int32_t cycle) const { return DotsDueBy(TickOfCycle(cycle)) - dotsRun; }
    void CatchUpPpu(int32_t cycle) {
        const int32_t owed = OwedDots(cycle);
        if (owed <= 0) return;
        dotsRun += owed;
        ppu->StepDots(owed);
    }
    // The first cycle by which `dots` dots (at least 1) are owed, or later.
    int64_t CycleOwingDots(int64_t dots) const {
        const int64_t tick = firstDotTick + (dotsRun + dots - 1) * static_cast<int64_t>(ppuDivider);
        if (tick <= firstCycleTick) return 1;
        return 1 + (tick - firstCycleTick + cpuDivider - 1) / cpuDivider;
    }
    // Cycles before CPU cycle `cycle` whose cycle work the APU has not run.
    int32_t OwedApuCycles(int32_t cycle) const { return cycle - 1 - cyclesPaid; }
    // Whether the APU owes sample ticks by cycle `cycle` (the sample ticks
    // of a cycle come before the CPU acts on it; every cycle has some).
    bool OwesSampleTicks(int32_t cycle) const {
        return cycle > cyclesPaid + 1 || (cycle == cyclesPaid + 1 && !nextSamplesPaid);
    }
    // Everything the APU does before CPU cycle `cycle`'s work: the cycles
    // before it whole, then its sample ticks.
    void CatchUpApu(int32_t cycle) {
        const int32_t whole = OwedApuCycles(cycle);
        if (whole > 0) {
            apu->RunCpuCycles(whole, nextSamplesPaid ? 0 : SampleTicksBefore(cyclesPaid + 1), cpuDivider);
            cyclesPaid += whole;
            nextSamplesPaid = false;
        }
        if (!nextSamplesPaid) {
            apu->ClockSamples(SampleTicksBefore(cycle));
            nextSamplesPaid = true;
        }
    }
    // At the slice's end, after `cycles` CPU cycles in `ticks` ticks: all
    // that is due; returns the countdowns that carry the phase over.
    void Finish(int32_t ticks, int32_t cycles, int32_t& ppuCountdown, int32_t& cpuCountdown) {
        const int32_t whole = cycles - cyclesPaid;
        if (whole > 0) {
            apu->RunCpuCycles(whole, nextSamplesPaid ? 0 : SampleTicksBefore(cyclesPaid + 1), cpuDivider);
        }
        const int32_t lastCycleTick = cycles > 0 ? TickOfCycle(cycles) : 0;
        apu->ClockSamples(ticks - lastCycleTick);
        const int32_t dots = DotsDueBy(ticks);
        if (dots > dotsRun) ppu->StepDots(dots - dotsRun);
        ppuCountdown = dots > 0 ? firstDotTick + dots * ppuDivider - ticks : firstDotTick - ticks;
        cpuCountdown = cycles > 0 ? lastCycleTick + cpuDivider - ticks : firstCycleTick - ticks;
    }
};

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

    // Save states: the phase of the dividers (see CSystemComponent).
    void SaveState(CStateWriter& state) const override;
    bool LoadState(CStateReader& state) override;

    // Runs m_ticksPerFrame master ticks. Each tick clocks the APU's sample
    // clock; a due PPU dot comes before a due CPU cycle, and each CPU cycle is
    // followed by the APU's cycle work and the mapper hook.
    void RunFrame();

    // The same ticks one at a time, exactly as described above. RunFrame
    // must match it tick for tick; tests compare the two.
    void RunFrameTickByTick();

    // While a slice runs with the CPU ahead: bring the PPU (the APU) up to
    // the cycle the CPU is acting on. Outside a slice nothing is owed.
    void CatchUpPpu();
    void CatchUpApu();
    // Before the CPU looks at its interrupt requests: the units catch up if
    // a request could come in the work they owe (the PPU's NMI, the mapper's
    // interrupt, the APU's frame interrupt).
    void CatchUpBeforeInterruptPoll();

    // A mapper class whose per-cycle hook keeps away from the PPU and the
    // PPU bus says so with CYCLE_HOOK_LEAVES_PPU_ALONE = true.
    template <typename Mapper>
    static constexpr bool HOOK_LEAVES_PPU_ALONE = requires { requires Mapper::CYCLE_HOOK_LEAVES_PPU_ALONE; };

    // The scheduling of RunFrame over any components with the same calls, so
    // that tests can count and order them. Each unit gets its own calls in
    // the tick-by-tick order, and whatever can see another unit's work comes
    // after all of that work that is due before it:
    // - The PPU's dots wait and then run in one call just before the CPU
    //   acts (starts an instruction or looks at the interrupt requests) and
    //   before every mapper hook, unless the mapper class says its hook keeps
    //   away from the PPU.
    // - With such a mapper, the cycles on which the CPU only counts down are
    //   taken together: the CPU skips them at once, the APU runs their sample
    //   ticks and cycle work in one call, and their hooks follow.
    // While the CPU only counts down it reaches nothing, and the APU and the
    // sample clock share nothing with the PPU, so no unit can tell. RunFrame
    // uses this for a mapper of a class it does not know.
    template <typename Cpu, typename Apu, typename Ppu, typename Mapper>
    static void RunTicks(int32_t ticks, int32_t ppuDivider, int32_t cpuDivider, int32_t& ppuCountdown,
                         int32_t& cpuCountdown, Cpu* cpu, Apu* apu, Ppu* ppu, Mapper* mapper) {
        // At most this many cycles are taken together; the cap keeps the
        // tick arithmetic small (a CPU waits at most a few hundred cycles).
        constexpr int32_t MAX_CYCLES_TOGETHER = 64;
        // Local copies: the calls below cannot touch the countdowns, and
        // keeping them in registers spares a memory round trip per event.
        int32_t ppuLeft = ppuCountdown;
        int32_t cpuLeft = cpuCountdown;
        int32_t dueDots = 0;
        // Division by the divider as a multiplication: exact for every
        // dividend below 2^20, far more than one step's ticks.
        const uint64_t reciprocal = 0xFFFFFFFFull / static_cast<uint32_t>(ppuDivider) + 1;
        // Counts the dots whose ticks fall within the next `span` ticks: one
        // when the countdown runs out, then one every ppuDivider ticks.
        const auto countDots = [&](int32_t span) {
            if (ppuLeft > span) {
                ppuLeft -= span;
                return;
            }
            const auto rest = static_cast<uint32_t>(span - ppuLeft);
            const auto whole = static_cast<uint32_t>((rest * reciprocal) >> 32);
            dueDots += static_cast<int32_t>(whole) + 1;
            ppuLeft = ppuDivider - static_cast<int32_t>(rest - whole * static_cast<uint32_t>(ppuDivider));
        };
        while (ticks > 0) {
            int32_t cycles = 1;
            if constexpr (HOOK_LEAVES_PPU_ALONE<Mapper>) {
                cycles = cpu->CyclesUntilAction();
                if (cycles > MAX_CYCLES_TOGETHER) cycles = MAX_CYCLES_TOGETHER;
            }
            // Ticks up to and including the cycle on which the CPU acts.
            const int32_t span = cpuLeft + (cycles - 1) * cpuDivider;
            if (span > ticks) {
                // The frame ends first: only cycles that count down fit.
                countDots(ticks);
                if (ticks >= cpuLeft) {
                    const int32_t idle = 1 + (ticks - cpuLeft) / cpuDivider;
                    const int32_t after = ticks - cpuLeft - (idle - 1) * cpuDivider;
                    apu->RunCpuCycles(idle, cpuLeft, cpuDivider);
                    cpu->Idle(idle);
                    for (int32_t cycle = 0; cycle < idle; ++cycle) mapper->OnCpuCycle();
                    apu->ClockSamples(after);
                    cpuLeft = cpuDivider - after;
                } else {
                    apu->ClockSamples(ticks);
                    cpuLeft -= ticks;
                }
                break;
            }
            countDots(span);
            int32_t ticksBefore = cpuLeft;
            if (cycles > 1) {
                const int32_t idle = cycles - 1;
                apu->RunCpuCycles(idle, cpuLeft, cpuDivider);
                cpu->Idle(idle);
                for (int32_t cycle = 0; cycle < idle; ++cycle) mapper->OnCpuCycle();
                ticksBefore = cpuDivider;
            }
            apu->ClockSamples(ticksBefore);
            if (dueDots > 0) {
                ppu->StepDots(dueDots);
                dueDots = 0;
            }
            cpu->Step();
            apu->ClockCpuCycle();
            mapper->OnCpuCycle();
            ticks -= span;
            cpuLeft = cpuDivider;
        }
        if (dueDots > 0) ppu->StepDots(dueDots);
        ppuCountdown = ppuLeft;
        cpuCountdown = cpuLeft;
    }

    // The same ticks with a mapper whose hook keeps away from the PPU, with
    // the CPU running ahead: it runs all the slice's cycles in one go, and
    // the PPU and the APU catch up (through `schedule`) when the CPU is about
    // to see their work or change what they work with: the I/O registers
    // and the mapper's registers catch them up, and so does an interrupt
    // poll that their owed work could concern. At the end the quiet hooks
    // run and every unit catches up to the slice's last tick. Each unit
    // still gets its calls in the tick-by-tick order and at the same ticks
    // as far as any other unit can tell.
    template <typename Cpu, typename Apu, typename Ppu, typename Mapper>
    static void RunTicksCatchingUp(int32_t ticks, int32_t& ppuCountdown, int32_t& cpuCountdown, Cpu* cpu,
                                   Mapper* mapper, CatchUpSchedule<Apu, Ppu>& schedule) {
        static_assert(HOOK_LEAVES_PPU_ALONE<Mapper>);
        schedule.Start(ppuCountdown, cpuCountdown);
        const int32_t cycles = ticks >= cpuCountdown ? 1 + (ticks - cpuCountdown) / schedule.cpuDivider : 0;
        cpu->RunCycles(cycles);
        for (int32_t cycle = 0; cycle < cycles; ++cycle) mapper->OnCpuCycle();
        schedule.Finish(ticks, cycles, ppuCountdown, cpuCountdown);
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
    CatchUpSchedule<CAPU, CPPU> m_schedule;
    // True while RunFrame runs a slice with the CPU ahead.
    bool m_catchingUp = false;
    // Polls before this cycle of the slice need no dots run.
    int32_t m_nextPpuCheckCycle = 0;
    // The cycle the CPU is acting on, from 1 at the slice's start.
    int32_t CurrentCycle() const;

    // RunTicks over the components, with the mapper's own class where the
    // clock knows it (its empty cycle hook then costs nothing); chosen at Reset.
    void (*m_frameRunner)(CClock& clock) = nullptr;
};
