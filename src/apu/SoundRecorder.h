#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/Renderer.h"

// A sound output that records the stream instead of playing it: the part the
// in-memory output, the headless hash and the WAV writer share. Write
// appends, Rewind takes back the last samples, the volume is kept but not
// applied: the record holds the samples as mixed.
//
// Only the last `rewindReach` samples are held where Rewind can reach them;
// older ones are final and go to Commit as the stream grows, so a recorder
// with a short reach runs in constant memory however long the stream gets.
// Along the way it keeps a 64-bit FNV-1a hash of the final samples' bytes
// (little-endian).
class CSoundRecorder : public CSoundRenderer {
public:
    // Reach enough for any pacing correction: the APU never writes more than
    // 4800 samples of filler in one pass, and it rewinds only what it wrote
    // ahead of the clock.
    static constexpr size_t ONE_SECOND = static_cast<size_t>(SAMPLE_RATE);
    static constexpr uint64_t HASH_START = 0xcbf29ce484222325ull;

    // A reach of SIZE_MAX holds the whole stream.
    explicit CSoundRecorder(size_t rewindReach);

    // --- The stream ---
    // Counts the call; the stream stays as it is.
    bool Initialize() override;
    int32_t SetVolume(int32_t percent) override;
    int32_t Write(const int16_t* samples, uint32_t count) override;
    // Takes back the last `count` samples, at most the samples still held.
    void Rewind(uint32_t count) override;
    int32_t GetPosition() override { return 0; }

    // --- The record ---
    // Makes every held sample final: the stream is complete.
    void Flush();
    // The hash of the final samples (HASH_START for none).
    uint64_t Hash() const { return m_hash; }
    // The samples Rewind can still reach, oldest first; the whole stream when
    // the reach is unbounded.
    const std::vector<int16_t>& Held() const { return m_held; }

    int m_initializeCount = 0;
    int32_t m_volume = 100;

protected:
    // Final samples in stream order; the base only hashes them.
    virtual void Commit(const int16_t* samples, size_t count);
    // Forgets the stream: held samples are dropped and the hash starts again.
    void Restart();

private:
    void CommitHeld(size_t count);

    size_t m_rewindReach;
    std::vector<int16_t> m_held;
    uint64_t m_hash = HASH_START;
};
