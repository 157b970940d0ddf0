/*
 * Turns the queue's smoothed distance from its target into a clamped, proportional rate
 * adjustment.
 */
#include "apu/SoundRateControl.h"

#include <algorithm>

int32_t CSoundRateControl::Update(int32_t queued, int32_t target) {
    const int64_t scaled = static_cast<int64_t>(queued) * SCALE;
    // Starting from the first figure avoids a long climb from zero.
    if (!m_started) {
        m_started = true;
        m_smoothedQueue = scaled;
    }
    m_smoothedQueue += (scaled - m_smoothedQueue) / SMOOTHING_PASSES;
    const int64_t below = static_cast<int64_t>(target) * SCALE - m_smoothedQueue;
    // 624 samples below target give 624 x 5000 / 1200 = 2600 ppm.
    const int64_t ppm = below * MAX_ADJUSTMENT_PPM / (static_cast<int64_t>(FULL_ADJUSTMENT_SAMPLES) * SCALE);
    m_adjustmentPpm = static_cast<int32_t>(std::clamp<int64_t>(ppm, -MAX_ADJUSTMENT_PPM, MAX_ADJUSTMENT_PPM));
    return m_adjustmentPpm;
}
