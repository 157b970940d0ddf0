#include "app/FramePacer.h"

#include <algorithm>
#include <cmath>

bool CFramePacer::RetraceMatches(double displayHertz, PassPeriod period) {
    const double console = period.Hertz();
    return displayHertz > 0 && std::fabs(displayHertz - console) <= RETRACE_TOLERANCE * console;
}

int64_t CFramePacer::Deadline() const {
    // In whole and part nanoseconds: the product of passes and a period's
    // numerator could pass 64 bits.
    const int64_t whole = m_period.nanoseconds / m_period.denominator;
    const int64_t part = m_period.nanoseconds % m_period.denominator;
    return m_start + m_passes * whole + m_passes * part / m_period.denominator;
}

int64_t CFramePacer::TimeUntilDue(int64_t now) const {
    if (!m_started) return 0;
    return std::max<int64_t>(0, Deadline() - now);
}

void CFramePacer::PassShown(int64_t now) {
    if (!m_started || now - Deadline() > PeriodNanoseconds()) {
        m_started = true;
        m_start = now;
        m_passes = 0;
    }
    ++m_passes;
}

int64_t CFramePacer::SleepAfterSwap(int64_t now) {
    const int64_t period = PeriodNanoseconds();
    int64_t sleep = 0;
    if (m_retracePaces) {
        // The swap waited for the retrace. A swap that came back much sooner
        // (a hidden window, a driver that ignores the swap interval) would let
        // the loop run free, so that pass sleeps out its period.
        if (m_started && now - m_lastSwap < period / 2) sleep = m_lastSwap + period - now;
        m_started = true;
        m_lastSwap = now + sleep;
        return sleep;
    }
    sleep = TimeUntilDue(now);
    PassShown(now + sleep);
    return sleep;
}
