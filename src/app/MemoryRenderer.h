#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "app/Renderer.h"
#include "apu/SoundRecorder.h"

// A video output that keeps its pictures in ordinary memory: for tests and
// headless runs. Two buffers alternate; EndFrame makes the lent one the
// finished picture and lends the other.
class CMemoryRenderer : public CRenderer {
public:
    static constexpr int WIDTH = 256;
    static constexpr int HEIGHT = 256;
    static constexpr int VISIBLE_HEIGHT = 240;

    bool Initialize() override;
    void EndFrame() override;
    void Present() override { ++m_presentCount; }
    void GetFrameBuffer(uint32_t** bits, int* pitch) override;
    bool ReadPicture(uint32_t* pixels) override;

    // The last picture the PPU finished (black before the first frame end).
    const uint32_t* FinishedPicture() const { return m_buffers[m_finished].data(); }

    int m_initializeCount = 0;
    int m_endFrameCount = 0;
    int m_presentCount = 0;

private:
    void Lend();

    std::array<std::vector<uint32_t>, 2> m_buffers{std::vector<uint32_t>(WIDTH * HEIGHT),
                                                   std::vector<uint32_t>(WIDTH * HEIGHT)};
    int m_lent = 0;
    int m_finished = 1;
};

// A sound output that keeps the whole stream in memory, for tests and
// headless runs.
class CMemorySoundRenderer : public CSoundRecorder {
public:
    CMemorySoundRenderer() : CSoundRecorder(SIZE_MAX) {}

    const std::vector<int16_t>& Stream() const { return Held(); }
};
