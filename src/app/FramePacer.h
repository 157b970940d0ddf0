#pragma once

#include <cstdint>

// Keeps the desktop's main loop at 60 passes a second. Where the display
// refreshes at 60 Hz the buffer swap waits for the retrace and paces the
// loop by itself; a faster display (120 Hz, 144 Hz) or one without a
// retrace (a remote or virtual display) would run the games too fast or
// without limit, so there the loop sleeps to the next 1/60 s deadline.
// Times are nanoseconds of a monotonic clock.
class CFramePacer {
public:
    static constexpr int64_t PASSES_PER_SECOND = 60;
    static constexpr int64_t NANOSECONDS_PER_SECOND = 1000000000;

    // True when the buffer swap waits for a 60 Hz retrace.
    explicit CFramePacer(bool retracePaces = false) : m_retracePaces(retracePaces) {}

    bool RetracePaces() const { return m_retracePaces; }

    // Time left until the next pass is due; 0 before the first pass and
    // whenever the deadline has passed.
    int64_t TimeUntilDue(int64_t now) const;

    // The pass shown by the buffer swap that returned at `now`: how long to
    // sleep before the next one. The deadlines follow one another by exact
    // sixtieths of a second; after a stall of more than one pass (a modal
    // dialog, a slow machine) they start over from `now` instead of racing to
    // catch up.
    int64_t SleepAfterSwap(int64_t now);

    // Marks a pass shown at `now` without sleeping: an idle redraw.
    void PassShown(int64_t now);

private:
    int64_t Deadline() const;

    bool m_retracePaces;
    bool m_started = false;
    int64_t m_start = 0;    // time of the first pass since the last restart
    int64_t m_passes = 0;   // passes shown since m_start
    int64_t m_lastSwap = 0;
};
