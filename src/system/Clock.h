#pragma once

#include <cstdint>

#include "system/SystemComponent.h"

class C6502;
class CAPU;
class CPPU;
class CMemoryMapper;

// Sound work the clock has handed over without running it: `cycles` CPU
// cycles, each its sample ticks and then its cycle work (the first with
// `firstTicks` sample ticks, the others with a whole cycle's), then `ticks`
// sample ticks of the cycle the CPU is acting on.
struct OwedSound {
    int32_t firstTicks = 0;
    int32_t cycles = 0;
    int32_t ticks = 0;

    // `count` whole cycles more, the first `first` ticks after the last one.
    void AddCycles(int32_t count, int32_t first) {
        if (cycles == 0) firstTicks = first;
        cycles += count;
    }
    // The acting cycle's sample ticks, which come before the CPU acts.
    void BeginActingCycle(int32_t sampleTicks) { ticks = sampleTicks; }
    // The acting cycle's work, which comes after; its sample ticks are owed
    // still unless a catch-up ran them while the CPU acted.
    void EndActingCycle() {
        AddCycles(1, ticks);
        ticks = 0;
    }
    // The sample ticks among the owed work.
    int32_t SampleTicks(int32_t ticksPerCycle) const {
        return ticks + (cycles > 0 ? firstTicks + (cycles - 1) * ticksPerCycle : 0);
    }
    // Runs everything owed, in order.
    template <typename Apu>
    void Pay(Apu* apu, int32_t ticksPerCycle) {
        if (cycles > 0) apu->RunCpuCycles(cycles, firstTicks, ticksPerCycle);
        if (ticks > 0) apu->ClockSamples(ticks);
        cycles = 0;
        ticks = 0;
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

    // Runs m_ticksPerFrame master ticks. Each tick clocks the APU's sample
    // clock; a due PPU dot comes before a due CPU cycle, and each CPU cycle is
    // followed by the APU's cycle work and the mapper hook.
    void RunFrame();

    // The same ticks one at a time, exactly as described above. RunFrame
    // must match it tick for tick; tests compare the two.
    void RunFrameTickByTick();

    // Before the CPU looks at its interrupt requests: the PPU runs the dots
    // it owes if the PPU's NMI or the mapper's interrupt could come in them,
    // the APU its owed work if its frame interrupt could.
    void CatchUpBeforeInterruptPoll();
    // Before the CPU reaches an APU register: the APU runs what it is owed.
    void CatchUpApu();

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
    // - With such a mapper, the due dots are handed to the PPU as owed
    //   (Owe) before the CPU acts, and whatever is about to look at the
    //   PPU's work or change what it works with has them run first
    //   (CatchUp): the I/O registers, the mapper's registers, an interrupt
    //   poll that they could concern. The frame's end runs the rest.
    // - With such a mapper, the APU's sample ticks and cycle work are owed
    //   in the same way (OwedSound) and run when the CPU reaches an APU
    //   register, at a poll that the frame interrupt could concern, and at
    //   the frame's end.
    // - With such a mapper, too, the cycles on which the CPU only counts down
    //   are taken together: the CPU skips them at once and their hooks follow.
    // While the CPU only counts down it reaches nothing, and the APU and the
    // sample clock share nothing with the PPU, so no unit can tell.
    template <typename Cpu, typename Apu, typename Ppu, typename Mapper>
    static void RunTicks(int32_t ticks, int32_t ppuDivider, int32_t cpuDivider, int32_t& ppuCountdown,
                         int32_t& cpuCountdown, Cpu* cpu, Apu* apu, Ppu* ppu, Mapper* mapper,
                         OwedSound& owedSound) {
        // At most this many cycles are taken together; the cap keeps the
        // tick arithmetic small (a CPU waits at most a few hundred cycles).
        constexpr int32_t MAX_CYCLES_TOGETHER = 64;
        constexpr bool OWE_DOTS = HOOK_LEAVES_PPU_ALONE<Mapper>;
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
                if constexpr (OWE_DOTS) owedSound.Pay(apu, cpuDivider);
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
                if constexpr (OWE_DOTS) {
                    owedSound.AddCycles(idle, cpuLeft);
                } else {
                    apu->RunCpuCycles(idle, cpuLeft, cpuDivider);
                }
                cpu->Idle(idle);
                for (int32_t cycle = 0; cycle < idle; ++cycle) mapper->OnCpuCycle();
                ticksBefore = cpuDivider;
            }
            if constexpr (OWE_DOTS) {
                owedSound.BeginActingCycle(ticksBefore);
                ppu->Owe(dueDots);
                dueDots = 0;
                cpu->Step();
                owedSound.EndActingCycle();
            } else {
                apu->ClockSamples(ticksBefore);
                if (dueDots > 0) {
                    ppu->StepDots(dueDots);
                    dueDots = 0;
                }
                cpu->Step();
                apu->ClockCpuCycle();
            }
            mapper->OnCpuCycle();
            ticks -= span;
            cpuLeft = cpuDivider;
        }
        if constexpr (OWE_DOTS) {
            // A frame may also end right after an acting cycle.
            owedSound.Pay(apu, cpuDivider);
            ppu->Owe(dueDots);
            ppu->CatchUp();
        } else if (dueDots > 0) {
            ppu->StepDots(dueDots);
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
    OwedSound m_owedSound;
    // RunTicks over the components, with the mapper's own class where the
    // clock knows it (its empty cycle hook then costs nothing); chosen at Reset.
    void (*m_frameRunner)(CClock& clock) = nullptr;
};
