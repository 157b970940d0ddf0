#pragma once

#include <cstdint>

// The length of one main-loop pass: one video frame of the console, in
// nanoseconds as an exact fraction.
struct PassPeriod {
    int64_t nanoseconds;  // numerator
    int64_t denominator;

    double Hertz() const { return 1e9 * static_cast<double>(denominator) / static_cast<double>(nanoseconds); }
    bool operator==(const PassPeriod&) const = default;
};

// A video frame of `ticks` master ticks at `hzNumerator / hzDenominator`
// ticks a second, reduced.
constexpr PassPeriod FramePeriod(int64_t ticks, int64_t hzNumerator, int64_t hzDenominator) {
    int64_t nanoseconds = ticks * hzDenominator * 1000000000;
    int64_t denominator = hzNumerator;
    int64_t a = nanoseconds, b = denominator;
    while (b != 0) {
        const int64_t rest = a % b;
        a = b;
        b = rest;
    }
    return {nanoseconds / a, denominator / a};
}

// Keeps the desktop's main loop at one pass per video frame of the console
// (60.0988 a second on NTSC, 50.0070 on PAL). Where the display refreshes at
// about that rate (within 1 %: a 60 Hz or 59.94 Hz display for NTSC, 50 Hz
// for PAL) the buffer swap waits for the retrace and paces the loop by
// itself, every frame shown once, and the sound follows by a rate control of
// its own; a display of another rate (75 Hz, 120 Hz, 144 Hz), or one without
// a retrace (a remote or virtual display), would run the games too fast, too
// slow or without limit, so there the loop sleeps to the console's own
// deadlines. Times are nanoseconds of a monotonic clock.
class CFramePacer {
public:
    static constexpr int64_t NANOSECONDS_PER_SECOND = 1000000000;
    // How far the display's refresh may stand from the console's frame rate
    // for the retrace to pace the loop.
    static constexpr double RETRACE_TOLERANCE = 0.01;

    // True when the buffer swap waits for a retrace of the console's rate.
    explicit CFramePacer(bool retracePaces = false, PassPeriod period = {1000000000, 60})
        : m_retracePaces(retracePaces), m_period(period) {}

    // Whether a display refreshing `displayHertz` times a second (0:
    // unknown) is close enough to the console's rate for its retrace to pace.
    static bool RetraceMatches(double displayHertz, PassPeriod period);

    bool RetracePaces() const { return m_retracePaces; }
    PassPeriod Period() const { return m_period; }

    // Time left until the next pass is due; 0 before the first pass and
    // whenever the deadline has passed.
    int64_t TimeUntilDue(int64_t now) const;

    // The pass shown by the buffer swap that returned at `now`: how long to
    // sleep before the next one. The deadlines follow one another by exact
    // periods; after a stall of more than one pass (a modal dialog, a slow
    // machine) they start over from `now` instead of racing to catch up.
    int64_t SleepAfterSwap(int64_t now);

    // Marks a pass shown at `now` without sleeping: an idle redraw.
    void PassShown(int64_t now);

private:
    int64_t Deadline() const;
    int64_t PeriodNanoseconds() const { return m_period.nanoseconds / m_period.denominator; }

    bool m_retracePaces;
    PassPeriod m_period;
    bool m_started = false;
    int64_t m_start = 0;    // time of the first pass since the last restart
    int64_t m_passes = 0;   // passes shown since m_start
    int64_t m_lastSwap = 0;
};
