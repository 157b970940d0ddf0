#pragma once

#include <cstdint>
#include <string>

#include "app/AtomicFile.h"
#include "apu/SoundRecorder.h"

// A sound output that records the stream as it would be heard into a WAV
// file: 48,000 Hz, signed 16-bit little-endian, mono. Each Initialize starts
// the stream afresh with 960 samples of silence, the lead that the write position has
// over playback. Samples stream to a temporary file as they become final (a
// second behind the stream's end, as far as Rewind reaches), so memory stays
// the same however long the run; Save completes the header and puts the file
// in place. Without a successful Save no file appears, and an earlier file of
// that name stays as it was. A pipe or a device (/dev/stdout) gets the
// stream directly, behind a header whose sizes are all bits set, which
// readers of streamed WAVs take to mean "until the end".
class CWavSoundRenderer : public CSoundRecorder {
public:
    static constexpr uint32_t HEADER_BYTES = 44;

    explicit CWavSoundRenderer(std::string path);

    // The first call creates the temporary file; every call empties the
    // stream to the 441-sample lead. False once the file has failed.
    bool Initialize() override;

    // Writes the rest of the stream, the sizes in the header and the padding
    // byte, and renames the file into place; false (see Error) on any failure.
    bool Save();
    // True once the file has failed: the run can stop there.
    bool Failed() const { return m_file.Failed(); }
    // "Cannot write PATH: REASON" after a failure.
    const std::string& Error() const { return m_file.Error(); }

protected:
    void Commit(const int16_t* samples, size_t count) override;

private:
    // Opens the file at the first call; empties it to a header without sizes.
    bool StartFile();

    CAtomicFile m_file;
    bool m_opened = false;
    // Sample bytes in the file; a RIFF size is 32-bit, so a stream of more
    // than 4 GB (over 12 hours) keeps its first 4 GB less the header.
    uint32_t m_dataBytes = 0;
};
