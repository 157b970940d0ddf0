/*
 * Implements a ring of samples shared by a writing thread and a playing thread, with one mutex
 * guarding both positions, the volume and the playback state. Write and Rewind move the cursor;
 * Play derives its lead from the two positions on each call and uses it to decide whether to wait,
 * play, skip ahead or fade out. SetVolume only sets a target gain, which Scaled approaches sample
 * by sample as Play produces output.
 */
#include "apu/LoopingSoundBuffer.h"

#include <algorithm>
#include <cmath>

// With the default chunk of 256 the resume lead is 800 + 480 + 256 + 64 = 1600 samples. The cap on
// the chunk keeps the lead far below half the buffer, beyond which Play would count it as 0.
CLoopingSoundBuffer::CLoopingSoundBuffer(uint32_t deviceChunk)
    : m_data(SIZE, 0), m_resumeLead(PASS_SAMPLES + BLOCK_SAMPLES + std::min<uint32_t>(deviceChunk, 4096) + 64) {}

// The volume and the gain reached so far carry over a restart.
void CLoopingSoundBuffer::Restart() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::fill(m_data.begin(), m_data.end(), 0);
    m_writeCursor = START_CURSOR;
    m_playPosition = 0;
    m_playing = false;
    m_lastPlayed = 0;
}

void CLoopingSoundBuffer::Write(const int16_t* samples, uint32_t count) {
    if (count == 0 || count > SIZE) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    const uint32_t first = std::min(count, SIZE - m_writeCursor);
    std::copy(samples, samples + first, m_data.begin() + m_writeCursor);
    m_writeCursor += first;
    if (first < count) {
        std::copy(samples + first, samples + count, m_data.begin());
        // Both wrap branches keep the cursor below SIZE, so it stays a valid index.
        m_writeCursor = count - first;
    } else if (m_writeCursor == SIZE) {
        m_writeCursor = 0;
    }
}

void CLoopingSoundBuffer::Rewind(uint32_t count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    count %= SIZE;
    // From cursor 100, a rewind of 300 leaves 200 to take off the end: 239800.
    if (m_writeCursor < count) {
        count -= m_writeCursor;
        m_writeCursor = SIZE;
    }
    m_writeCursor -= count;
}

bool CLoopingSoundBuffer::SetVolume(int32_t percent) {
    if (percent < 0 || percent > 100) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    // 50 percent gives -5000, a gain of 10^-2.5 or about 0.003.
    m_volume = (percent - 100) * 100;
    // Hundredths of a decibel to an amplitude factor; the bottom of the
    // range is silence.
    m_gain = m_volume <= -10000 ? 0.0f : std::pow(10.0f, static_cast<float>(m_volume) / 2000.0f);
    return true;
}

// Called with the lock held. The clamps land exactly on the target, so the test for full gain
// holds once a glide to it ends.
int16_t CLoopingSoundBuffer::Scaled(int16_t sample) {
    constexpr float STEP = 1.0f / static_cast<float>(VOLUME_GLIDE_SAMPLES);
    if (m_currentGain < m_gain) {
        m_currentGain = std::min(m_gain, m_currentGain + STEP);
    } else if (m_currentGain > m_gain) {
        m_currentGain = std::max(m_gain, m_currentGain - STEP);
    }
    if (m_currentGain == 1.0f) return sample;
    return static_cast<int16_t>(std::lround(static_cast<float>(sample) * m_currentGain));
}

void CLoopingSoundBuffer::Play(int16_t* out, uint32_t count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The cursor's lead over the player; past half the buffer it counts as
    // behind (a rewind took back samples the player had already reached).
    uint32_t lead = (m_writeCursor + SIZE - m_playPosition) % SIZE;
    if (lead > SIZE / 2) lead = 0;
    if (lead > m_resumeLead + SKIP_MARGIN) {
        m_playPosition = (m_writeCursor + SIZE - m_resumeLead) % SIZE;
        lead = m_resumeLead;
    }
    if (!m_playing && lead >= m_resumeLead) m_playing = true;
    uint32_t played = 0;
    if (m_playing) {
        played = std::min(count, lead);
        for (uint32_t i = 0; i < played; ++i) {
            m_lastPlayed = m_data[m_playPosition];
            out[i] = Scaled(m_lastPlayed);
            if (++m_playPosition == SIZE) m_playPosition = 0;
        }
        if (played < count) m_playing = false;  // ran dry: wait for a full lead again
    }
    // Run dry: the last sample fades out over about 2 ms instead of standing
    // as an offset.
    for (uint32_t i = played; i < count; ++i) {
        // Integer division truncates towards zero, so the fade reaches exact silence: 1 x 63 / 64
        // is 0.
        m_lastPlayed = static_cast<int16_t>(m_lastPlayed * 63 / 64);
        out[i] = Scaled(m_lastPlayed);
    }
}

// Play works out the lead itself, as the mutex is not recursive and calling this under its lock
// would deadlock.
uint32_t CLoopingSoundBuffer::Lead() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const uint32_t lead = (m_writeCursor + SIZE - m_playPosition) % SIZE;
    return lead > SIZE / 2 ? 0 : lead;
}

uint32_t CLoopingSoundBuffer::WriteCursor() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writeCursor;
}

uint32_t CLoopingSoundBuffer::PlayPosition() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_playPosition;
}

int32_t CLoopingSoundBuffer::VolumeHundredthsOfDecibel() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_volume;
}

bool CLoopingSoundBuffer::Playing() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_playing;
}

int16_t CLoopingSoundBuffer::SampleAt(uint32_t offset) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_data[offset % SIZE];
}
