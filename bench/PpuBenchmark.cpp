#include <benchmark/benchmark.h>

#include "app/MemoryRenderer.h"
#include "ppu/PPU.h"
#include "system/Bus.h"
#include "system/Memory.h"
#include "system/System.h"

namespace {

// A console without cartridge: pattern RAM filled with a busy pattern, a
// nametable of varied tiles and 64 sprites spread over the screen.
class PpuScene {
public:
    explicit PpuScene(uint8_t mask) {
        m_system.BuildComponents();
        m_system.ConnectRenderer(&m_video);
        m_system.ConnectSoundRenderer(&m_sound);
        m_system.m_tvSystem = TV_NTSC;
        auto* ppuBus = GetComponentAs<CBus>(&m_system, SLOT_PPU_BUS);
        auto* nametables = GetComponentAs<CMemory>(&m_system, SLOT_NAMETABLE_RAM);
        m_pattern.m_bankShift = 13;
        m_pattern.m_offsetMask = 0x1FFF;
        ppuBus->MapRange(&m_pattern, 0, 0x1FFF, MAP_READ | MAP_WRITE, 0x0000, 0x1FFF);
        ppuBus->MapRange(nametables, 0, 0x0FFF, MAP_READ | MAP_WRITE, 0x2000, 0x3FFF);
        m_system.Reset();
        for (uint32_t i = 0; i < m_pattern.m_size; ++i) m_pattern.Data()[i] = static_cast<uint8_t>(i * 37 + 11);
        for (uint32_t i = 0; i < nametables->m_size; ++i) nametables->Data()[i] = static_cast<uint8_t>(i * 13);
        m_ppu = GetComponentAs<CPPU>(&m_system, SLOT_PPU);
        for (int i = 0; i < 256; ++i) m_ppu->WriteOamData(static_cast<uint8_t>(i * 53 + 7));
        // Palette RAM through the VRAM port, then the address back at 0 as
        // the reset left it.
        for (uint8_t byte : {0x3F, 0x00}) m_ppu->WriteAddress(byte);
        // $3F10, $3F14, $3F18 and $3F1C are the same bytes as $3F00-$3F0C.
        for (int i = 0; i < 32; ++i) m_ppu->WriteData(static_cast<uint8_t>((i >= 16 && i % 4 == 0 ? i - 16 : i) * 3));
        for (int i = 0; i < 4; ++i) m_ppu->WriteAddress(0);
        m_ppu->WriteMask(mask);
    }

    CSystem m_system;
    CMemoryRenderer m_video;
    CMemorySoundRenderer m_sound;
    CMemory m_pattern{0x2000};
    CPPU* m_ppu = nullptr;
};

constexpr int DOTS_PER_FRAME = 262 * 341;

// Steps a frame of dots one at a time (runLength 0) or in runs of
// runLength dots through StepDots, as the clock hands them over.
void RunFrames(benchmark::State& state, uint8_t mask, int runLength = 0) {
    PpuScene scene(mask);
    CPPU* ppu = scene.m_ppu;
    for (auto _ : state) {
        if (runLength == 0) {
            for (int dot = 0; dot < DOTS_PER_FRAME; ++dot) ppu->StepDot();
        } else {
            for (int dot = 0; dot < DOTS_PER_FRAME; dot += runLength) {
                ppu->StepDots(runLength < DOTS_PER_FRAME - dot ? runLength : DOTS_PER_FRAME - dot);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * DOTS_PER_FRAME);
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// One PPU frame of dots with both layers drawn.
void BM_PpuFrameRendering(benchmark::State& state) { RunFrames(state, 0x1E); }
BENCHMARK(BM_PpuFrameRendering)->Unit(benchmark::kMicrosecond);

// The same in runs of 8 dots, about what the clock hands over between CPU
// actions, and in whole lines.
void BM_PpuFrameRenderingInRunsOf8(benchmark::State& state) { RunFrames(state, 0x1E, 8); }
BENCHMARK(BM_PpuFrameRenderingInRunsOf8)->Unit(benchmark::kMicrosecond);
void BM_PpuFrameRenderingInLines(benchmark::State& state) { RunFrames(state, 0x1E, 341); }
BENCHMARK(BM_PpuFrameRenderingInLines)->Unit(benchmark::kMicrosecond);

// One PPU frame of dots with rendering off: backdrop only, no bus reads.
void BM_PpuFrameIdle(benchmark::State& state) { RunFrames(state, 0x00); }
BENCHMARK(BM_PpuFrameIdle)->Unit(benchmark::kMicrosecond);

}  // namespace
