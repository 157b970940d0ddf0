#include "apu/LoopingSoundBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

CLoopingSoundBuffer::CLoopingSoundBuffer(uint32_t deviceChunk)
    : m_data(SIZE, 0), m_resumeLead(PASS_SAMPLES + BLOCK_SAMPLES + std::min<uint32_t>(deviceChunk, 4096) + 64) {}

void CLoopingSoundBuffer::Restart() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::fill(m_data.begin(), m_data.end(), 0);
    m_writeCursor = START_CURSOR;
    m_playPosition = 0;
    m_playing = false;
    m_lastPlayed = 0;
}

void CLoopingSoundBuffer::Write(const uint8_t* samples, uint32_t count) {
    if (count == 0 || count > SIZE) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    const uint32_t first = std::min(count, SIZE - m_writeCursor);
    std::memcpy(m_data.data() + m_writeCursor, samples, first);
    m_writeCursor += first;
    if (first < count) {
        std::memcpy(m_data.data(), samples + first, count - first);
        m_writeCursor = count - first;
    } else if (m_writeCursor == SIZE) {
        m_writeCursor = 0;
    }
}

void CLoopingSoundBuffer::Rewind(uint32_t count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    count %= SIZE;
    if (m_writeCursor < count) {
        count -= m_writeCursor;
        m_writeCursor = SIZE;
    }
    m_writeCursor -= count;
}

bool CLoopingSoundBuffer::SetVolume(int32_t percent) {
    if (percent < 0 || percent > 100) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_volume = (percent - 100) * 100;
    // Hundredths of a decibel to an amplitude factor; the bottom of the
    // range is silence.
    m_gain = m_volume <= -10000 ? 0.0f : std::pow(10.0f, static_cast<float>(m_volume) / 2000.0f);
    return true;
}

uint8_t CLoopingSoundBuffer::Scaled(uint8_t sample) const {
    if (m_volume == 0) return sample;
    // Unsigned 8-bit sound swings around 128.
    const float scaled = 128.0f + (static_cast<float>(sample) - 128.0f) * m_gain;
    return static_cast<uint8_t>(std::clamp(std::lround(scaled), 0L, 255L));
}

void CLoopingSoundBuffer::Play(uint8_t* out, uint32_t count) {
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
    const uint8_t hold = Scaled(m_lastPlayed);
    for (uint32_t i = played; i < count; ++i) out[i] = hold;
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

uint8_t CLoopingSoundBuffer::SampleAt(uint32_t offset) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_data[offset % SIZE];
}
