// Frames per second with a board's cycle counter requesting hundreds of
// interrupts a frame, each handler writing the counter's registers again:
// the counter's catch-ups at its registers and at the polls its deadlines
// call for, on the fast loop.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "app/MemoryRenderer.h"
#include "apu/PerformanceCounter.h"
#include "cartridge/Cartridge.h"
#include "system/Clock.h"
#include "system/System.h"

namespace {

constexpr size_t HEADER_BYTES = 16;
constexpr size_t PRG_BYTES = 32 * 1024;
constexpr size_t CHR_BYTES = 8 * 1024;

// 32 KB of program ROM and 8 KB of character ROM; at $E000: SEI, the stack,
// `arm`, CLI, then INC $10 / JMP back for ever; the interrupt handler at
// $E100 increments $11, runs `arm` again and returns.
std::string CounterImage(int mapper, const std::vector<uint8_t>& arm) {
    std::vector<uint8_t> image(HEADER_BYTES + PRG_BYTES + CHR_BYTES, 0);
    const uint8_t header[] = {'N', 'E', 'S', 0x1A, 2, 1, static_cast<uint8_t>((mapper & 0x0F) << 4),
                              static_cast<uint8_t>(mapper & 0xF0)};
    std::copy(std::begin(header), std::end(header), image.begin());
    uint8_t* last8k = image.data() + HEADER_BYTES + 0x6000;
    std::vector<uint8_t> reset = {0x78, 0xD8, 0xA2, 0xFF, 0x9A};
    reset.insert(reset.end(), arm.begin(), arm.end());
    reset.push_back(0x58);
    const auto loop = static_cast<uint16_t>(0xE000 + reset.size());
    reset.insert(reset.end(), {0xE6, 0x10, 0x4C, static_cast<uint8_t>(loop), static_cast<uint8_t>(loop >> 8)});
    std::vector<uint8_t> irq = {0x48, 0xE6, 0x11};
    irq.insert(irq.end(), arm.begin(), arm.end());
    irq.insert(irq.end(), {0x68, 0x40});
    std::copy(reset.begin(), reset.end(), last8k);
    std::copy(irq.begin(), irq.end(), last8k + 0x100);
    last8k[0x1F0] = 0x40;  // NMI: RTI
    const uint8_t vectors[] = {0xF0, 0xE1, 0x00, 0xE0, 0x00, 0xE1};
    std::copy(std::begin(vectors), std::end(vectors), last8k + 0x1FFA);
    return {image.begin(), image.end()};
}

// LDA #value / STA address.
std::vector<uint8_t> Store(uint16_t address, uint8_t value) {
    return {0xA9, value, 0x8D, static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8)};
}

std::vector<uint8_t> Joined(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> joined;
    for (const auto& part : parts) joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

void RunCounter(benchmark::State& state, int mapper, const std::vector<uint8_t>& arm) {
    CSystem system;
    CMemoryRenderer video;
    CMemorySoundRenderer sound;
    CVirtualCounter counter;
    system.BuildComponents();
    system.ConnectRenderer(&video);
    system.ConnectSoundRenderer(&sound);
    system.m_performanceCounter = &counter;
    std::istringstream image(CounterImage(mapper, arm));
    if (!system.m_cartridge->LoadImage(image)) {
        state.SkipWithError("cannot load the counter image");
        return;
    }
    system.m_tvSystem = TV_NTSC;
    system.Reset();
    for (int warmUp = 0; warmUp < 120; ++warmUp) system.m_clock->RunFrame();
    for (auto _ : state) {
        system.m_clock->RunFrame();
        sound.Rewind(static_cast<uint32_t>(sound.Stream().size()));
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

// Irem H3001: reload 300 ($012C) and enable.
BENCHMARK_CAPTURE(RunCounter, h3001_every_300_cycles, 65,
                  Joined({Store(0x9005, 0x01), Store(0x9006, 0x2C), Store(0x9004, 0), Store(0x9003, 0x80)}))
    ->Unit(benchmark::kMicrosecond);
// VRC4 (23) counting cycles from $00: 256 cycles a request.
BENCHMARK_CAPTURE(RunCounter, vrc4_every_256_cycles, 23,
                  Joined({Store(0xF000, 0x00), Store(0xF001, 0x00), Store(0xF002, 0x06)}))
    ->Unit(benchmark::kMicrosecond);
// VRC4 (23) counting lines from $FE: two lines a request, through the prescaler.
BENCHMARK_CAPTURE(RunCounter, vrc4_every_two_lines, 23,
                  Joined({Store(0xF000, 0x0E), Store(0xF001, 0x0F), Store(0xF002, 0x02)}))
    ->Unit(benchmark::kMicrosecond);
