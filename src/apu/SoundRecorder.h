#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/Renderer.h"

// A sound output that records the stream instead of playing it: the part the
// in-memory output and the WAV writer share. Write appends, Rewind takes back
// the last samples (at most the whole stream), the volume is kept but not
// applied: the record holds the samples as mixed.
class CSoundRecorder : public CSoundRenderer {
public:
    // Counts the call; the stream stays as it is.
    bool Initialize() override;
    int32_t SetVolume(int32_t percent) override;
    int32_t Write(const uint8_t* samples, uint32_t count) override;
    void Rewind(uint32_t count) override;
    int32_t GetPosition() override { return 0; }

    const std::vector<uint8_t>& Stream() const { return m_stream; }

    int m_initializeCount = 0;
    int32_t m_volume = 100;

protected:
    // `reservedSamples` up front, so that a run of the expected length
    // appends without reallocating.
    explicit CSoundRecorder(size_t reservedSamples);

    std::vector<uint8_t> m_stream;
};
