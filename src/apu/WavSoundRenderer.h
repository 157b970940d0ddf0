#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/Renderer.h"

// A sound output that records the stream as it would be heard and writes it
// as a WAV file: 22050 Hz, unsigned 8-bit, mono. Each Initialize starts the
// stream afresh with 441 samples of silence, the lead that the write position
// has over playback; Write appends, Rewind takes back the last samples. The
// file is written by Save and by the destructor.
class CWavSoundRenderer : public CSoundRenderer {
public:
    explicit CWavSoundRenderer(std::string path);
    ~CWavSoundRenderer() override;
    CWavSoundRenderer(const CWavSoundRenderer&) = delete;
    CWavSoundRenderer& operator=(const CWavSoundRenderer&) = delete;

    // Empties the stream to the 441-sample lead and writes that much to the
    // file; false when the file cannot be written.
    bool Initialize() override;
    // Kept, not applied: the file holds the samples as mixed.
    int32_t SetVolume(int32_t percent) override;
    int32_t Write(const uint8_t* samples, uint32_t count) override;
    // Takes back `count` samples, at most the whole stream.
    void Rewind(uint32_t count) override;
    int32_t GetPosition() override { return 0; }

    // Writes the stream to the file (header and samples); false on failure.
    bool Save() const;

    const std::vector<uint8_t>& Stream() const { return m_stream; }

    int32_t m_volume = 100;

private:
    std::string m_path;
    std::vector<uint8_t> m_stream;
    bool m_initialized = false;
};
