#pragma once

#include <cstdint>
#include <string>

#include "apu/SoundRecorder.h"

// A sound output that records the stream as it would be heard and writes it
// as a WAV file: 22050 Hz, unsigned 8-bit, mono. Each Initialize starts the
// stream afresh with 441 samples of silence, the lead that the write position
// has over playback; Write appends, Rewind takes back the last samples. The
// file is written by Save and by the destructor.
class CWavSoundRenderer : public CSoundRecorder {
public:
    explicit CWavSoundRenderer(std::string path);
    ~CWavSoundRenderer() override;
    CWavSoundRenderer(const CWavSoundRenderer&) = delete;
    CWavSoundRenderer& operator=(const CWavSoundRenderer&) = delete;

    // Empties the stream to the 441-sample lead and writes that much to the
    // file; false when the file cannot be written.
    bool Initialize() override;

    // Writes the stream to the file (header and samples); false on failure.
    bool Save() const;

private:
    std::string m_path;
    bool m_initialized = false;
};
