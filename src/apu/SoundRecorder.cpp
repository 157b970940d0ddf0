#include "apu/SoundRecorder.h"

#include <algorithm>

CSoundRecorder::CSoundRecorder(size_t rewindReach) : m_rewindReach(rewindReach) {
    // Held samples pile up to twice the reach before the older half goes, so
    // the vector never grows past that. An unbounded record starts with ten
    // seconds, the length of a default headless run.
    m_held.reserve(rewindReach == SIZE_MAX ? 10 * ONE_SECOND : 2 * rewindReach + 4096);
}

bool CSoundRecorder::Initialize() {
    ++m_initializeCount;
    return true;
}

int32_t CSoundRecorder::SetVolume(int32_t percent) {
    m_volume = percent;
    return 0;
}

int32_t CSoundRecorder::Write(const int16_t* samples, uint32_t count) {
    m_held.insert(m_held.end(), samples, samples + count);
    // Moving the final part out in batches of at least the reach keeps the
    // cost per sample constant.
    if (m_rewindReach != SIZE_MAX && m_held.size() >= 2 * m_rewindReach + 1) CommitHeld(m_held.size() - m_rewindReach);
    return 0;
}

void CSoundRecorder::Rewind(uint32_t count) { m_held.resize(m_held.size() - std::min<size_t>(count, m_held.size())); }

void CSoundRecorder::Flush() { CommitHeld(m_held.size()); }

void CSoundRecorder::Commit(const int16_t*, size_t) {}

void CSoundRecorder::Restart() {
    m_held.clear();
    m_hash = HASH_START;
}

void CSoundRecorder::CommitHeld(size_t count) {
    if (count == 0) return;
    uint64_t hash = m_hash;
    for (size_t i = 0; i < count; ++i) {
        const auto sample = static_cast<uint16_t>(m_held[i]);
        hash ^= sample & 0xFFu;
        hash *= 0x100000001b3ull;
        hash ^= sample >> 8;
        hash *= 0x100000001b3ull;
    }
    m_hash = hash;
    Commit(m_held.data(), count);
    m_held.erase(m_held.begin(), m_held.begin() + static_cast<std::ptrdiff_t>(count));
}
