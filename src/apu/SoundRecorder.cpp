#include "apu/SoundRecorder.h"

#include <algorithm>

CSoundRecorder::CSoundRecorder(size_t reservedSamples) { m_stream.reserve(reservedSamples); }

bool CSoundRecorder::Initialize() {
    ++m_initializeCount;
    return true;
}

int32_t CSoundRecorder::SetVolume(int32_t percent) {
    m_volume = percent;
    return 0;
}

int32_t CSoundRecorder::Write(const uint8_t* samples, uint32_t count) {
    m_stream.insert(m_stream.end(), samples, samples + count);
    return 0;
}

void CSoundRecorder::Rewind(uint32_t count) {
    m_stream.resize(m_stream.size() - std::min<size_t>(count, m_stream.size()));
}
