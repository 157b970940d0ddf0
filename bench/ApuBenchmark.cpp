#include <benchmark/benchmark.h>

#include "app/MemoryRenderer.h"
#include "apu/APU.h"
#include "apu/PerformanceCounter.h"
#include "system/Clock.h"
#include "system/System.h"

namespace {

struct IdleCpu {
    void Step() {}
    int32_t CyclesUntilAction() const { return 4; }
    void Idle(int32_t) {}
};
struct IdlePpu {
    void StepDots(int) {}
};
struct IdleMapper {
    static constexpr bool CYCLE_HOOK_LEAVES_PPU_ALONE = true;
    void OnCpuCycle() {}
};

// The APU's share of one NTSC frame, scheduled as the clock schedules it:
// the CPU acting on every fourth cycle, the cycles between taken together,
// all four channels sounding.
void BM_ApuNtscFrame(benchmark::State& state) {
    CMemoryRenderer video;
    CMemorySoundRenderer sound;
    CVirtualCounter counter;
    CSystem system;
    system.BuildComponents();
    system.ConnectRenderer(&video);
    system.ConnectSoundRenderer(&sound);
    system.m_tvSystem = TV_NTSC;
    system.m_performanceCounter = &counter;
    system.Reset();
    CAPU* apu = system.m_apu;
    apu->WriteStatus(0x0F);
    const uint8_t registers[16] = {0xBF, 0x00, 0x80, 0x01, 0x7F, 0x00, 0x40, 0x02,
                                   0xFF, 0x00, 0x60, 0x01, 0x3F, 0x00, 0x04, 0x00};
    for (int address = 0; address < 16; ++address) {
        CAPUChannel* channel = apu->m_channels[address >> 2];
        switch (address & 3) {
            case 0: channel->WriteRegister0(registers[address]); break;
            case 1: channel->WriteRegister1(registers[address]); break;
            case 2: channel->WriteRegister2(registers[address]); break;
            default: channel->WriteRegister3(registers[address]); break;
        }
    }
    IdleCpu cpu;
    IdlePpu ppu;
    IdleMapper mapper;
    int32_t ppuCountdown = CClock::NTSC_PPU_DIVIDER;
    int32_t cpuCountdown = CClock::NTSC_CPU_DIVIDER;
    for (auto _ : state) {
        CClock::RunTicks(CClock::NTSC_TICKS_PER_FRAME, CClock::NTSC_PPU_DIVIDER, CClock::NTSC_CPU_DIVIDER,
                         ppuCountdown, cpuCountdown, &cpu, apu, &ppu, &mapper);
        counter.AdvanceSeconds(1, 60);
        apu->SyncAudio();
        // Keep every channel's note alive across iterations.
        for (int i = 0; i < 4; ++i) apu->m_channels[i]->m_lengthCounter = 200;
        benchmark::DoNotOptimize(apu->m_lastSample);
    }
    state.SetItemsProcessed(state.iterations() * CClock::NTSC_TICKS_PER_FRAME);
}
BENCHMARK(BM_ApuNtscFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
