#include "app/FramePacer.h"

#include <algorithm>

int64_t CFramePacer::Deadline() const { return m_start + m_passes * NANOSECONDS_PER_SECOND / PASSES_PER_SECOND; }

int64_t CFramePacer::TimeUntilDue(int64_t now) const {
    if (!m_started) return 0;
    return std::max<int64_t>(0, Deadline() - now);
}

void CFramePacer::PassShown(int64_t now) {
    const int64_t period = NANOSECONDS_PER_SECOND / PASSES_PER_SECOND;
    if (!m_started || now - Deadline() > period) {
        m_started = true;
        m_start = now;
        m_passes = 0;
    }
    ++m_passes;
}

int64_t CFramePacer::SleepAfterSwap(int64_t now) {
    const int64_t period = NANOSECONDS_PER_SECOND / PASSES_PER_SECOND;
    int64_t sleep = 0;
    if (m_retracePaces) {
        // The swap waited for the retrace. A swap that came back much sooner
        // (a hidden window, a driver that ignores the swap interval) would let
        // the loop run free, so that pass sleeps out its sixtieth.
        if (m_started && now - m_lastSwap < period / 2) sleep = m_lastSwap + period - now;
        m_started = true;
        m_lastSwap = now + sleep;
        return sleep;
    }
    sleep = TimeUntilDue(now);
    PassShown(now + sleep);
    return sleep;
}
