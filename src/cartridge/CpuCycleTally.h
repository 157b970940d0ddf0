#pragma once

#include <cstdint>

#include "system/Timeline.h"

// The CPU cycles a board's cycle counter has been run through while the CPU
// runs ahead of it, in the time line's slice cycles (from 1). A counter
// ticks after each CPU cycle's work, as the tick-by-tick loop has it
// (CCpuCycleHook::OnCpuCycle), so at a write or a poll on cycle c the
// cycles before c have ticked. Outside a slice the tick-by-tick loop ticks
// the counter itself.
class CCpuCycleTally {
public:
    // At a slice's start: the cycles of the slice before that are not yet
    // taken; from now on the new slice's count.
    int32_t StartSlice(const CTimeline& timeline) {
        const int32_t owed = Left();
        m_sliceCycles = timeline.RunningAhead() ? timeline.SliceCycles() : 0;
        m_taken = 0;
        return owed;
    }
    // The cycles before the CPU's current one not yet taken; outside a
    // slice, what is left of the last one.
    int32_t Take(const CTimeline& timeline) {
        if (!timeline.RunningAhead()) return StartSlice(timeline);
        int32_t reached = timeline.m_cycle - 1;
        if (reached > m_sliceCycles) reached = m_sliceCycles;
        if (reached <= m_taken) return 0;
        const int32_t owed = reached - m_taken;
        m_taken = reached;
        return owed;
    }
    // The cycles of the last slice not yet taken (a state saved between
    // slices counts them in).
    int32_t Left() const { return m_sliceCycles - m_taken; }
    // The first slice cycle whose poll sees a request made when the counter
    // ticks for the `ticks`-th time from here (ticks >= 1).
    int64_t PollCycleAfterTicks(int64_t ticks) const { return m_taken + ticks + 1; }
    // Nothing owed (after a state is loaded).
    void Clear() { m_sliceCycles = m_taken = 0; }

private:
    int32_t m_sliceCycles = 0;
    int32_t m_taken = 0;
};
