#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

// The sound output's looping buffer: five seconds of signed 16-bit mono
// samples at 48,000 per second. The emulation writes at a cursor of its own,
// which starts 960 samples (20 ms) ahead of the start of playback; the audio
// device's thread plays the buffer from offset 0 on. Both sides lock.
//
// How the playing side follows the cursor: the emulation writes a whole
// pass of sound (about 800 samples) at once and in blocks of about 450, while the
// device takes its samples in chunks of its own, so a lead of 20 ms runs dry
// within every pass. Playback therefore starts (and after running dry,
// restarts) only once the cursor is a pass, a block and a device chunk
// ahead; it never plays past the cursor, fading the last sample out instead;
// and when the lead grows beyond that by more than 100 ms (the sound
// device's clock drifting from the wall clock the emulation paces against,
// or the catch-up after a stall) it skips ahead, so the delay stays bounded.
// A change of volume glides over 10 ms, so pausing fades out and resuming
// fades in without a click.
class CLoopingSoundBuffer {
public:
    static constexpr uint32_t SIZE = 240000;
    static constexpr uint32_t START_CURSOR = 960;
    static constexpr uint32_t PASS_SAMPLES = 800;   // 48000 / 60
    static constexpr uint32_t BLOCK_SAMPLES = 480;  // the emulation's write block, at most
    static constexpr uint32_t SKIP_MARGIN = 4800;   // 100 ms
    static constexpr uint32_t VOLUME_GLIDE_SAMPLES = 480;  // 10 ms

    // `deviceChunk`: the samples the device takes per callback.
    explicit CLoopingSoundBuffer(uint32_t deviceChunk = 256);

    // Silence throughout, write cursor at 960, playback waiting at offset 0.
    void Restart();

    // Copies `count` samples in at the cursor, wrapping at the end of the
    // buffer; the cursor moves on by `count`. More than the whole buffer at
    // once does not fit and is dropped.
    void Write(const int16_t* samples, uint32_t count);
    // Moves the cursor back by `count` (modulo the buffer), wrapping at the start.
    void Rewind(uint32_t count);
    // Volume in hundredths of a decibel: (percent - 100) x 100, so 100 is
    // full volume and 0 is -10000 (silence). False for a percentage outside
    // 0-100, which leaves the volume as it was.
    bool SetVolume(int32_t percent);

    // The audio thread: the next `count` output samples.
    void Play(int16_t* out, uint32_t count);

    uint32_t WriteCursor() const;
    uint32_t PlayPosition() const;
    int32_t VolumeHundredthsOfDecibel() const;
    bool Playing() const;
    int16_t SampleAt(uint32_t offset) const;
    // The lead at which playback starts.
    uint32_t ResumeLead() const { return m_resumeLead; }
    // The samples written and not yet played (0 when a rewind took back
    // more than the player had left).
    uint32_t Lead() const;
    // The lead the rate control steers to: a pass above the resume lead,
    // so that a pass's sound lands before the player can run dry.
    uint32_t TargetLead() const { return m_resumeLead + PASS_SAMPLES; }

private:
    // The sample at the gain of the moment; the gain moves a step towards
    // the volume's.
    int16_t Scaled(int16_t sample);

    mutable std::mutex m_mutex;
    std::vector<int16_t> m_data;
    uint32_t m_writeCursor = START_CURSOR;
    uint32_t m_playPosition = 0;
    uint32_t m_resumeLead;
    bool m_playing = false;
    int16_t m_lastPlayed = 0;
    int32_t m_volume = 0;
    float m_gain = 1.0f;
    float m_currentGain = 1.0f;
};
