#pragma once

#include <cstdint>
#include <limits>

// The console's one time line while the CPU runs ahead of the other units.
//
// How it is used:
// - The clock opens a slice of master ticks (StartSlice), lets the CPU run
//   all the slice's cycles in one go, moves the time line to the slice's end
//   (ReachSliceEnd), has the PPU and the APU catch up, and closes the slice
//   (EndSlice), which hands back the countdowns that carry the phase over.
//   Ticks are numbered from 1 at the slice's start, CPU cycles from 1; the
//   dots and cycles fall on ticks with the slice's phase and the dividers.
// - The CPU writes m_cycle, the cycle it is acting on (an access that goes
//   to a component, or its interrupt poll), before it acts. Nobody else
//   writes it.
// - A unit that runs behind the CPU (the PPU's dots, the APU's cycle work
//   and sample ticks) catches itself up at its own doors, before a register
//   shows or changes its state: TakeOwedDots and TakeOwedApuWork hand out the
//   work due before the CPU acts on m_cycle and count it as done. The unit
//   then runs that work exactly as the tick-by-tick loop would have. Outside
//   a slice nothing is owed and every call here is cheap and harmless.
// - A unit that only counts CPU cycles (a cartridge's cycle counter) takes
//   the APU's cycle count as its clock: the count the APU has reached plus
//   the cycles still owed to it (OwedApuCycles) is the count at the CPU's
//   cycle, without running the APU's work.
// - Whatever changes what the PPU's owed dots would read (a mapper's bank or
//   mirroring switch, its counter registers) first calls CatchUpVideo; the
//   PPU names itself the video unit at its Reset.
// - Interrupt sources (the PPU's NMI, the APU's frame interrupt, the MMC3's
//   counter) join once (CInterruptSource::JoinTimeline) and push, whenever
//   their state changes, the earliest cycle of the slice at which they could
//   raise a request (PushDeadlineCycle; CycleOwingDots and
//   CycleAfterApuCycles turn their own units into cycles, counted from where
//   they have caught up to). A deadline is a lower bound: one too early costs
//   a catch-up, one too late loses a request. A unit that has caught up short
//   of its deadline may keep it (DeadlinePassed). A source whose request stands at every poll until a
//   register access (which catches up) ends it holds it instead
//   (HoldRequest). At every slice start each source pushes again.
// - The CPU polls (samples the interrupt lines) on each instruction's last
//   cycle. The poll is one compare of its cycle with the earliest deadline
//   (QuietUntil, by the IRQ mask; the CPU looks further while a request of
//   its own stands); past it BeforeInterruptPoll sets held requests, and
//   every source whose deadline has come brings its request up to date
//   (CatchUpForPoll) and pushes its next deadline.
// - A unit whose work takes the CPU's bus on cycles of its own (the
//   delta-modulation channel's sample fetches) is the bus unit
//   (SetBusUnit) and pushes the next such cycle (PushBusCycle) whenever it
//   changes. The CPU's run stops there, after that cycle's Step if the CPU
//   acts on it, and has the unit run its work through that cycle
//   (RunBusCycle), which is where the bus is taken; an access or a poll of
//   the CPU's past that cycle (or on it, for a read the fetch halts) has it
//   run first, and no poll from that cycle on counts as quiet.
// - A unit with work on every CPU cycle (CCpuCycleHook) says so; the clock
//   then runs the tick-by-tick loop, since such work could see any unit.
// - The CPU acts on the cycle of each of its bus accesses that reaches more
//   than plain memory, and on its interrupt poll, by writing m_cycle to that
//   cycle, so every door sees its units caught up to exactly there. The last
//   instruction of a slice may do so past the slice's end: the units then
//   run on through that cycle's own work (its APU cycle included), and the
//   ticks they ran past the end are handed to the next slice as already run
//   (EndSlice returns them, StartSlice takes them). The tick-by-tick loop
//   does the same through its CPU driver (SetCpuDriver): the CPU has it run
//   the other units on to the cycle of such an access.
// Adding a source: derive from CInterruptSource, JoinTimeline at Reset, push
// a deadline wherever the source's state changes and in PushDeadline, and
// bring the request up to date in CatchUpForPoll.

class CTimeline;

// The tick-by-tick loop as the CPU sees it while it carries out an
// instruction whose accesses fall on later cycles than the one it started on.
class CCpuDriver {
public:
    virtual ~CCpuDriver() = default;
    // Runs the other units on to the CPU's cycle `cycles` after the one its
    // Step was called on, up to where the CPU acts on it (nothing when they
    // are there already): each cycle passed has its work after the CPU (the
    // APU's cycle, the mapper hook) finished, and the CPU's own Steps of
    // those cycles count as taken.
    virtual void AdvanceTo(int32_t cycles) = 0;
    // True when the work of the cycle the CPU now acts on fetches a sample.
    virtual bool SampleFetchDue() const { return false; }
};

// A unit that runs behind the CPU during a slice.
class CTimelineUnit {
public:
    virtual ~CTimelineUnit() = default;
    // Runs the work owed up to the CPU's current cycle.
    virtual void CatchUp() = 0;
};

// A unit that can request an interrupt. It leaves the time line it joined
// when it is destroyed.
class CInterruptSource {
public:
    virtual ~CInterruptSource();
    // The last deadline pushed; NEVER while the request is held or cannot come.
    int64_t PushedDeadline() const { return m_pushedDeadline; }
    // At a slice's start: push the deadline in the new slice's cycles.
    virtual void PushDeadline() = 0;
    // The CPU polls at or after the pushed deadline: make the request what
    // the tick-by-tick loop would show now, then push the next deadline.
    virtual void CatchUpForPoll() = 0;

protected:
    // Joins `timeline` (once; again after a move to another one).
    void JoinTimeline(CTimeline* timeline);
    // Pushes `cycle` as this source's deadline on the time line it joined.
    void PushDeadlineCycle(int64_t cycle);
    // Until the next push, every poll finds `*request` set.
    void HoldRequest(bool* request);
    // Whether the CPU's cycle has reached the last deadline pushed: a unit
    // that has caught up short of it may keep it, as nothing that could move
    // it has happened yet.
    bool DeadlinePassed() const;

    CTimeline* m_sourceTimeline = nullptr;

private:
    friend class CTimeline;
    int m_sourceIndex = -1;
    int64_t m_pushedDeadline = 0;
};

// A unit whose work has to run on every CPU cycle, after the CPU and the APU.
class CCpuCycleHook {
public:
    virtual ~CCpuCycleHook() = default;
    // True when OnCpuCycle does anything at all.
    virtual bool HasCpuCycleWork() const { return false; }
    virtual void OnCpuCycle() {}
};

// Division by a fixed divisor as a multiply and a shift: a hardware divide
// would sit on the path of every catch-up. With 2^l the first power of two
// not below d and m = ceil(2^(31 + l) / d), the quotient is exact for every
// n of 0 to 2^31 - 1, and m fits in 32 bits.
struct CDivision {
    uint64_t multiplier = uint64_t{1} << 31;
    int shift = 31;

    void Set(int32_t divisor) {
        int l = 0;
        while ((int64_t{1} << l) < divisor) ++l;
        shift = 31 + l;
        multiplier = ((uint64_t{1} << shift) + static_cast<uint64_t>(divisor) - 1) / static_cast<uint64_t>(divisor);
    }
    int32_t Of(int32_t n) const { return static_cast<int32_t>(static_cast<uint64_t>(n) * multiplier >> shift); }
};

class CTimeline {
public:
    static constexpr int64_t NEVER = std::numeric_limits<int64_t>::max();
    // The PPU's NMI, the APU's frame interrupt, a mapper's counter, the
    // delta-modulation channel, with room to spare.
    static constexpr int MAX_SOURCES = 8;

    // What the APU owes: `cycles` cycles of work (each after its sample
    // ticks: `firstTicks` before the first, `ticksPerCycle` before each
    // other), then `ticksAfter` sample ticks.
    struct ApuWork {
        int32_t cycles;
        int32_t firstTicks;
        int32_t ticksPerCycle;
        int32_t ticksAfter;
    };

    // --- Lifecycle ---

    // Master ticks per PPU dot and per CPU cycle; set by the clock's Reset.
    void SetDividers(int32_t ppuDivider, int32_t cpuDivider);

    // --- The slice ---

    // Opens a slice of `ticks` ticks whose first dot and first CPU cycle
    // fall on ticks `ppuCountdown` and `cpuCountdown`, of which the units
    // have already run the first `ticksAhead` (through the last CPU cycle's
    // work in them); every source pushes its deadline.
    void StartSlice(int32_t ticks, int32_t ppuCountdown, int32_t cpuCountdown, int32_t ticksAhead = 0);
    // The CPU cycles whose ticks fall in the open slice.
    int32_t SliceCycles() const { return m_sliceCycles; }
    // From here on the units catch up to the slice's last tick, or, when the
    // CPU has acted past the slice's end, through the work of the cycle it
    // acted on last.
    void ReachSliceEnd() {
        if (m_cycle > m_sliceCycles) {
            m_endTick = TickOfCycle(m_cycle);
            ++m_cycle;
        } else {
            m_endTick = m_sliceTicks;
            m_cycle = m_sliceCycles + 1;
        }
    }
    // Closes the slice; returns the countdowns to the next dot and cycle,
    // counted from the slice's end, and the ticks of the next slice the
    // units have already run.
    int32_t EndSlice(int32_t& ppuCountdown, int32_t& cpuCountdown);
    // True between StartSlice and EndSlice.
    bool RunningAhead() const { return m_runningAhead; }

    // --- Catching up ---

    // The dots due before the CPU acts on m_cycle and not yet run; from now
    // on they count as run.
    // On the path of every PPU register access: kept inline.
    int32_t TakeOwedDots() {
        if (!m_runningAhead) return 0;
        const int32_t owed = DotsDueBy(TargetTick()) - m_dotsRun;
        if (owed <= 0) return 0;
        m_dotsRun += owed;
        return owed;
    }
    // The same for the APU's cycle work and sample ticks.
    ApuWork TakeOwedApuWork();
    // The APU's cycles of work due before the CPU acts on m_cycle that have
    // not run yet, left owed (0 outside a slice): a unit that counts on the
    // APU's cycle count reads the time without running the APU's work.
    int32_t OwedApuCycles() const {
        const int32_t owed = m_cycle - 1 - m_apuCyclesRun;
        return m_runningAhead && owed > 0 ? owed : 0;
    }
    // The unit whose dots read the PPU bus.
    void SetVideoUnit(CTimelineUnit* video) { m_video = video; }
    // Brings that unit up to the CPU's cycle.
    void CatchUpVideo() {
        if (m_runningAhead && m_video != nullptr) m_video->CatchUp();
    }

    // --- The CPU's bus ---

    // The tick-by-tick loop while it runs (null otherwise).
    void SetCpuDriver(CCpuDriver* driver) { m_cpuDriver = driver; }
    CCpuDriver* CpuDriver() const { return m_cpuDriver; }

    // The unit whose work takes the CPU's bus on cycles of its own.
    void SetBusUnit(CTimelineUnit* unit) { m_busUnit = unit; }
    // The cycle of the slice whose work next takes the bus (NEVER: none).
    // Outside a slice nothing is kept.
    void PushBusCycle(int64_t cycle) {
        if (!m_runningAhead) return;
        m_busCycle = cycle;
        m_stopCycle = static_cast<int32_t>(cycle < m_sliceCycles ? cycle : m_sliceCycles);
        SetQuietUntil();
    }
    int64_t BusCycle() const { return m_busCycle; }
    // On the bus cycle: the bus unit runs its work through it. Its owed work
    // then reaches the next cycle's sample ticks, which come before anything
    // of that cycle can look.
    void RunBusCycle() {
        m_cycle = static_cast<int32_t>(m_busCycle) + 1;
        if (m_busUnit != nullptr) m_busUnit->CatchUp();
    }

    // --- Interrupt sources ---

    // The first cycle by which `dots` more dots than those run are owed.
    int64_t CycleOwingDots(int64_t dots) const;
    // The first cycle whose poll could see a request that comes with the
    // APU's `cycles`-th cycle of work from where it has caught up.
    int64_t CycleAfterApuCycles(int64_t cycles) const { return m_apuCyclesRun + 1 + cycles; }
    // Before the CPU looks at its interrupt requests.
    // `irqMasked`: the CPU would drop an IRQ request, so a held one is not set.
    [[gnu::always_inline]] void BeforeInterruptPoll(bool irqMasked = false) {
        if (m_cycle < (irqMasked ? m_earliestDeadline : m_earliestPoll)) [[likely]] return;
        if (m_heldRequest != nullptr && !irqMasked) *m_heldRequest = true;
        if (m_cycle >= m_earliestDeadline) CatchUpSources();
    }

    // The first cycle from which a CPU sample of the interrupt lines has
    // anything to bring up to date: [0] with IRQs unmasked (the earliest
    // poll), [1] masked (the earliest deadline; a held request does not
    // matter then); never after the bus cycle. 0 outside a slice, where there is nothing to wait for.
    int32_t QuietUntil(bool irqMasked) const { return m_quietUntil[irqMasked ? 1 : 0]; }

    // The cycle the CPU is acting on, from 1 at the slice's start.
    int32_t m_cycle = 0;
    // The first cycle the CPU's run takes the slow way: the bus cycle, or
    // the slice's last one.
    int32_t m_stopCycle = 0;

private:
    friend class CInterruptSource;

    void AddSource(CInterruptSource* source);
    void RemoveSource(CInterruptSource* source);
    void PushDeadline(int index, int64_t cycle, bool* heldRequest = nullptr);
    void FindEarliestDeadline();
    // QuietUntil from the earliest deadline and poll and the bus cycle.
    void SetQuietUntil();
    void CatchUpSources();

    int32_t TickOfCycle(int32_t cycle) const { return m_firstCycleTick + (cycle - 1) * m_cpuDivider; }
    // Dots on ticks up to and including `tick`; a dot comes before a CPU
    // cycle on the same tick.
    int32_t DotsDueBy(int32_t tick) const {
        return tick < m_firstDotTick ? 0 : 1 + m_byPpuDivider.Of(tick - m_firstDotTick);
    }
    // The tick up to which the units owe work: that of m_cycle, or the
    // slice's end once the time line has reached it.
    int32_t TargetTick() const {
        const int32_t tick = TickOfCycle(m_cycle);
        return tick < m_endTick ? tick : m_endTick;
    }

    int32_t m_ppuDivider = 1;
    int32_t m_cpuDivider = 1;
    CDivision m_byPpuDivider;
    CDivision m_byCpuDivider;
    int32_t m_sliceTicks = 0;
    int32_t m_sliceCycles = 0;
    // The last tick the units run to: past the slice's end while the CPU
    // runs, the slice's end (or the tick of the CPU's last action past it)
    // once the time line has reached it.
    int32_t m_endTick = std::numeric_limits<int32_t>::max();
    int32_t m_firstDotTick = 1;
    int32_t m_firstCycleTick = 1;
    bool m_runningAhead = false;
    int32_t m_dotsRun = 0;
    // APU cycles whose work has run, and the ticks whose sample clock has.
    int32_t m_apuCyclesRun = 0;
    int32_t m_sampleTicksRun = 0;

    CTimelineUnit* m_video = nullptr;
    CTimelineUnit* m_busUnit = nullptr;
    CCpuDriver* m_cpuDriver = nullptr;
    int64_t m_busCycle = NEVER;
    CInterruptSource* m_sources[MAX_SOURCES] = {};
    int64_t m_deadlines[MAX_SOURCES] = {};
    bool* m_heldRequests[MAX_SOURCES] = {};
    int m_sourceCount = 0;
    // The earliest deadline, and the earliest poll that has anything to do
    // (0 while a request is held): NEVER outside a slice, so that polls then
    // cost one compare.
    int64_t m_earliestDeadline = NEVER;
    int64_t m_earliestPoll = NEVER;
    int32_t m_quietUntil[2] = {0, 0};
    static int32_t ClampedCycle(int64_t cycle) {
        return cycle < std::numeric_limits<int32_t>::max() ? static_cast<int32_t>(cycle)
                                                            : std::numeric_limits<int32_t>::max();
    }
    // A held request (all of them are the CPU's one interrupt line), or null.
    bool* m_heldRequest = nullptr;
};

inline void CInterruptSource::PushDeadlineCycle(int64_t cycle) {
    m_pushedDeadline = cycle;
    if (m_sourceTimeline != nullptr) m_sourceTimeline->PushDeadline(m_sourceIndex, cycle);
}

inline bool CInterruptSource::DeadlinePassed() const {
    return m_sourceTimeline == nullptr || m_sourceTimeline->m_cycle >= m_pushedDeadline;
}
