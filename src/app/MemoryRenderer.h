#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "app/Renderer.h"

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

// A sound output that keeps the whole stream in memory: Write appends at the
// write cursor, Rewind takes samples back from its end.
class CMemorySoundRenderer : public CSoundRenderer {
public:
    CMemorySoundRenderer();

    bool Initialize() override;
    int32_t SetVolume(int32_t percent) override;
    int32_t Write(const uint8_t* samples, uint32_t count) override;
    void Rewind(uint32_t count) override;
    int32_t GetPosition() override { return 0; }

    const std::vector<uint8_t>& Stream() const { return m_stream; }

    int m_initializeCount = 0;
    int32_t m_volume = 100;

private:
    std::vector<uint8_t> m_stream;
};
