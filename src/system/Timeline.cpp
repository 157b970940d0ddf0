#include "system/Timeline.h"

CInterruptSource::~CInterruptSource() {
    if (m_sourceTimeline != nullptr) m_sourceTimeline->RemoveSource(this);
}

void CInterruptSource::JoinTimeline(CTimeline* timeline) {
    if (m_sourceTimeline == timeline) return;
    if (m_sourceTimeline != nullptr) m_sourceTimeline->RemoveSource(this);
    if (timeline != nullptr) timeline->AddSource(this);
}

void CInterruptSource::HoldRequest(bool* request) {
    m_pushedDeadline = CTimeline::NEVER;
    if (m_sourceTimeline != nullptr) m_sourceTimeline->PushDeadline(m_sourceIndex, CTimeline::NEVER, request);
}

void CTimeline::SetDividers(int32_t ppuDivider, int32_t cpuDivider) {
    m_ppuDivider = ppuDivider;
    m_cpuDivider = cpuDivider;
    m_byPpuDivider.Set(ppuDivider);
    m_byCpuDivider.Set(cpuDivider);
}

void CTimeline::StartSlice(int32_t ticks, int32_t ppuCountdown, int32_t cpuCountdown, int32_t ticksAhead) {
    m_sliceTicks = ticks;
    m_sliceCycles = ticks >= cpuCountdown ? 1 + (ticks - cpuCountdown) / m_cpuDivider : 0;
    m_firstDotTick = ppuCountdown;
    m_firstCycleTick = cpuCountdown;
    m_endTick = std::numeric_limits<int32_t>::max();
    m_cycle = 0;
    m_dotsRun = DotsDueBy(ticksAhead);
    m_apuCyclesRun = ticksAhead >= cpuCountdown ? 1 + (ticksAhead - cpuCountdown) / m_cpuDivider : 0;
    m_sampleTicksRun = ticksAhead;
    m_runningAhead = true;
    m_busCycle = NEVER;
    m_stopCycle = m_sliceCycles;
    for (int index = 0; index < m_sourceCount; ++index) {
        m_deadlines[index] = NEVER;
        m_heldRequests[index] = nullptr;
    }
    FindEarliestDeadline();
    for (int index = 0; index < m_sourceCount; ++index) m_sources[index]->PushDeadline();
}

int32_t CTimeline::EndSlice(int32_t& ppuCountdown, int32_t& cpuCountdown) {
    const int32_t dots = DotsDueBy(m_sliceTicks);
    ppuCountdown = dots > 0 ? m_firstDotTick + dots * m_ppuDivider - m_sliceTicks : m_firstDotTick - m_sliceTicks;
    cpuCountdown = m_sliceCycles > 0 ? TickOfCycle(m_sliceCycles) + m_cpuDivider - m_sliceTicks
                                     : m_firstCycleTick - m_sliceTicks;
    m_runningAhead = false;
    m_earliestDeadline = NEVER;
    m_earliestPoll = NEVER;
    m_quietUntil[0] = 0;
    m_quietUntil[1] = 0;
    m_heldRequest = nullptr;
    m_busCycle = NEVER;
    const int32_t ahead =
        m_endTick != std::numeric_limits<int32_t>::max() && m_endTick > m_sliceTicks ? m_endTick - m_sliceTicks : 0;
    m_endTick = std::numeric_limits<int32_t>::max();
    return ahead;
}

CTimeline::ApuWork CTimeline::TakeOwedApuWork() {
    ApuWork work{0, 0, m_cpuDivider, 0};
    if (!m_runningAhead) return work;
    // The cycles before the one the CPU acts on are owed whole; of that one
    // only the sample ticks, which come before the CPU acts.
    const int32_t whole = m_cycle - 1;
    if (whole > m_apuCyclesRun) {
        work.cycles = whole - m_apuCyclesRun;
        work.firstTicks = TickOfCycle(m_apuCyclesRun + 1) - m_sampleTicksRun;
        m_apuCyclesRun = whole;
        m_sampleTicksRun = TickOfCycle(whole);
    }
    const int32_t target = TargetTick();
    if (target > m_sampleTicksRun) {
        work.ticksAfter = target - m_sampleTicksRun;
        m_sampleTicksRun = target;
    }
    return work;
}

int64_t CTimeline::CycleOwingDots(int64_t dots) const {
    if (dots <= 0) return 0;
    const int64_t tick = m_firstDotTick + (m_dotsRun + dots - 1) * static_cast<int64_t>(m_ppuDivider);
    if (tick <= m_firstCycleTick) return 1;
    const int64_t ticks = tick - m_firstCycleTick + m_cpuDivider - 1;
    return 1 + (ticks <= INT32_MAX ? m_byCpuDivider.Of(static_cast<int32_t>(ticks)) : ticks / m_cpuDivider);
}

void CTimeline::AddSource(CInterruptSource* source) {
    // Each kind of unit adds one source, so the table never fills up.
    if (m_sourceCount == MAX_SOURCES) return;
    source->m_sourceTimeline = this;
    source->m_sourceIndex = m_sourceCount;
    m_sources[m_sourceCount] = source;
    // A source that joins during a slice is looked at by the next poll.
    m_deadlines[m_sourceCount] = m_runningAhead ? 0 : NEVER;
    m_heldRequests[m_sourceCount] = nullptr;
    ++m_sourceCount;
    if (m_runningAhead) FindEarliestDeadline();
}

void CTimeline::RemoveSource(CInterruptSource* source) {
    const int index = source->m_sourceIndex;
    source->m_sourceTimeline = nullptr;
    source->m_sourceIndex = -1;
    if (index < 0 || index >= m_sourceCount || m_sources[index] != source) return;
    --m_sourceCount;
    if (index != m_sourceCount) {
        m_sources[index] = m_sources[m_sourceCount];
        m_deadlines[index] = m_deadlines[m_sourceCount];
        m_heldRequests[index] = m_heldRequests[m_sourceCount];
        m_sources[index]->m_sourceIndex = index;
    }
    m_sources[m_sourceCount] = nullptr;
    if (m_runningAhead) FindEarliestDeadline();
}

void CTimeline::PushDeadline(int index, int64_t cycle, bool* heldRequest) {
    if (!m_runningAhead || index < 0 || index >= m_sourceCount) return;
    const int64_t previous = m_deadlines[index];
    m_deadlines[index] = cycle;
    if (heldRequest != m_heldRequests[index]) {
        m_heldRequests[index] = heldRequest;
        FindEarliestDeadline();
    } else if (cycle <= m_earliestDeadline) {
        // Registers push on every catch-up, so the common cases stay short.
        m_earliestDeadline = cycle;
        m_earliestPoll = m_heldRequest != nullptr ? 0 : cycle;
        SetQuietUntil();
    } else if (previous == m_earliestDeadline) {
        // The earliest moved later (the MMC3's counter on every clock): the
        // held requests stand as they were, only the minimum is looked for.
        int64_t earliest = NEVER;
        for (int source = 0; source < m_sourceCount; ++source) {
            if (m_deadlines[source] < earliest) earliest = m_deadlines[source];
        }
        m_earliestDeadline = earliest;
        m_earliestPoll = m_heldRequest != nullptr ? 0 : earliest;
        SetQuietUntil();
    }
}

void CTimeline::FindEarliestDeadline() {
    int64_t earliest = NEVER;
    bool* held = nullptr;
    for (int index = 0; index < m_sourceCount; ++index) {
        if (m_deadlines[index] < earliest) earliest = m_deadlines[index];
        if (m_heldRequests[index] != nullptr) held = m_heldRequests[index];
    }
    m_earliestDeadline = earliest;
    m_heldRequest = held;
    m_earliestPoll = held != nullptr ? 0 : earliest;
    if (m_runningAhead) SetQuietUntil();
}

void CTimeline::SetQuietUntil() {
    // A sample fetch may halt the CPU on the very cycle of its poll, which
    // then comes later: from the bus cycle on every poll looks.
    m_quietUntil[0] = ClampedCycle(m_earliestPoll < m_busCycle ? m_earliestPoll : m_busCycle);
    m_quietUntil[1] = ClampedCycle(m_earliestDeadline < m_busCycle ? m_earliestDeadline : m_busCycle);
}

void CTimeline::CatchUpSources() {
    // A source's catch-up may push other deadlines than its own (the PPU's
    // dots move the mapper's counter); each is looked at as it stands.
    for (int index = 0; index < m_sourceCount; ++index) {
        if (m_deadlines[index] <= m_cycle) m_sources[index]->CatchUpForPoll();
    }
}
