#pragma once

#include <cstdint>

// Dynamic rate control: the window's sound is made at the pace of the
// passes (one video frame each), which follow the display's refresh, while
// the sound device plays 48,000 samples a second by its own clock. The two
// differ by a fraction of a percent (a 59.94 Hz display against the
// console's 60.0988 Hz frame rate is 0.26 %), so the sound's rate is
// stretched by at most 0.5 %, no pitch anyone hears, by how far the
// player's queue stands from its target: below it more samples are made
// per cycle, above it fewer. The queue is smoothed over about 16 passes,
// since the device takes its samples in chunks and the queue seen after a
// pass jumps by a chunk. Integer arithmetic throughout, so a run gives the
// same adjustments on every machine.
class CSoundRateControl {
public:
    static constexpr int32_t MAX_ADJUSTMENT_PPM = 5000;
    // The distance from the target (in samples) that takes the whole 0.5 %:
    // a 0.26 % difference settles 624 samples (13 ms) below the target.
    static constexpr int32_t FULL_ADJUSTMENT_SAMPLES = 1200;
    static constexpr int32_t SMOOTHING_PASSES = 16;

    // Forgets the queue seen so far: the next Update starts from its figure.
    void Reset() { m_started = false; }

    // The queue after a pass's sound was written and the lead the player
    // wants: the adjustment for the next pass's sound, in parts per million
    // of samples per cycle (positive: more samples).
    int32_t Update(int32_t queued, int32_t target);

    int32_t AdjustmentPpm() const { return m_adjustmentPpm; }

private:
    static constexpr int64_t SCALE = 256;  // the smoothed queue in 1/256 samples

    bool m_started = false;
    int64_t m_smoothedQueue = 0;
    int32_t m_adjustmentPpm = 0;
};
