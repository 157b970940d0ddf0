#pragma once

#include <cstdint>

class CPPU;
class CSystem;

// The video output the emulation draws into. It lends the PPU a 256 x 256
// picture of $00RRGGBB pixels at the end of every Initialize made while a
// system is connected and at the end of every EndFrame; rows 240-255 are
// black after Initialize and never written.
class CRenderer {
public:
    // Releases whatever an earlier call created and creates the device anew;
    // true when the device and the frame buffer are ready.
    virtual bool Initialize() = 0;
    // The PPU finished a picture: hand it on and lend a fresh buffer.
    virtual void EndFrame() = 0;
    // Shows the last finished picture (again, in a pass without a frame).
    virtual void Present() = 0;
    // The current frame buffer and its row pitch in bytes.
    virtual void GetFrameBuffer(uint32_t** bits, int* pitch) = 0;
    // Copies the visible 256 x 240 of the last finished picture, as shown,
    // into `pixels` ($00RRGGBB, rows top first); false when the output
    // keeps none.
    virtual bool ReadPicture(uint32_t* pixels) {
        (void)pixels;
        return false;
    }
    virtual ~CRenderer() = default;

    // Keeps the system and its PPU, which the output needs to lend the buffer.
    void Connect(CSystem* system, CPPU* ppu) {
        m_connectedSystem = system;
        m_connectedPpu = ppu;
    }

protected:
    CSystem* m_connectedSystem = nullptr;
    CPPU* m_connectedPpu = nullptr;
};

// The sound output: an endless stream of signed 16-bit mono samples at 48,000
// per second, 0 for silence. After each Initialize, written samples start 960
// samples (20 ms) ahead of playback; from then on the write position moves
// only by what Write appends and Rewind takes back.
class CSoundRenderer {
public:
    static constexpr int SAMPLE_RATE = 48000;
    static constexpr int WRITE_AHEAD_SAMPLES = 960;

    // Releases an earlier device, creates it anew and starts playback.
    virtual bool Initialize() = 0;
    // 100 = full volume.
    virtual int32_t SetVolume(int32_t percent) = 0;
    // Appends `count` samples to the stream.
    virtual int32_t Write(const int16_t* samples, uint32_t count) = 0;
    // Takes back the last `count` samples written.
    virtual void Rewind(uint32_t count) = 0;
    virtual int32_t GetPosition() = 0;
    // What a player that plays the stream itself holds: the samples written
    // and not yet played, and the lead it plays best at.
    struct Queue {
        int32_t queued = 0;
        int32_t target = 0;
    };
    // False where nothing plays the stream at a pace of its own (in memory,
    // a file, no device): the pacing then follows the clock.
    virtual bool ReadQueue(Queue& queue) {
        (void)queue;
        return false;
    }
    virtual ~CSoundRenderer() = default;
};
