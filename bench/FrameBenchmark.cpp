// Frames per second of the emulation alone: RunFrame with the in-memory
// outputs, one benchmark per demo cartridge.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/MemoryRenderer.h"
#include "apu/PerformanceCounter.h"
#include "cartridge/Cartridge.h"
#include "system/Clock.h"
#include "system/System.h"

namespace {

std::filesystem::path TestRoms() {
    if (const char* fromEnvironment = std::getenv("VARNIX_TESTROMS")) return fromEnvironment;
    return VARNIX_DEFAULT_TESTROMS;
}

// Frames of the cartridge at `rom`: one of our own, built with the program
// (an empty path when it was not), or a demo among the test cartridges.
void RunDemoAt(benchmark::State& state, const std::filesystem::path& rom) {
    if (rom.empty()) {
        state.SkipWithError("the cartridge was not built (no ca65/ld65)");
        return;
    }
    CSystem system;
    CMemoryRenderer video;
    CMemorySoundRenderer sound;
    CVirtualCounter counter;
    system.BuildComponents();
    system.ConnectRenderer(&video);
    system.ConnectSoundRenderer(&sound);
    system.m_performanceCounter = &counter;
    if (!system.m_cartridge->Load(rom.string())) {
        state.SkipWithError(("cannot load " + rom.string()).c_str());
        return;
    }
    system.m_tvSystem = system.m_cartridge->m_isPal == 1 ? TV_PAL : TV_NTSC;
    system.Reset();
    for (int warmUp = 0; warmUp < 120; ++warmUp) system.m_clock->RunFrame();
    for (auto _ : state) {
        system.m_clock->RunFrame();
        // The in-memory stream would grow without bound; keep it short.
        sound.Rewind(static_cast<uint32_t>(sound.Stream().size()));
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void RunDemo(benchmark::State& state, const std::string& name) { RunDemoAt(state, TestRoms() / "demos" / name); }

}  // namespace

BENCHMARK_CAPTURE(RunDemo, full_palette, std::string("full_palette.nes"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunDemo, nes15, std::string("nes15.nes"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunDemo, scroll, std::string("scroll.nes"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunDemo, smwstomp, std::string("smwstomp.nes"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunDemo, spritecans, std::string("spritecans.nes"))->Unit(benchmark::kMicrosecond);
// Ours on the MMC5: extended attributes, 8x16 sprites, the scanline interrupt, the squares.
BENCHMARK_CAPTURE(RunDemoAt, varnix_exrom, std::filesystem::path(VARNIX_EXROM_ROM))->Unit(benchmark::kMicrosecond);
