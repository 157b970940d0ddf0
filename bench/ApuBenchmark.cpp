#include <benchmark/benchmark.h>

#include "app/MemoryRenderer.h"
#include "apu/APU.h"
#include "apu/PerformanceCounter.h"
#include "system/Clock.h"
#include "system/System.h"

namespace {

// Acts on every fourth cycle and has the APU catch up there, as a register
// access does.
struct IdleCpu {
    CTimeline* timeline;
    CAPU* apu;
    void RunCycles(int32_t cycles) {
        for (int32_t cycle = 4; cycle <= cycles; cycle += 4) {
            timeline->m_cycle = cycle;
            apu->CatchUp();
        }
    }
};
struct IdlePpu {
    void CatchUp() {}
};

// The APU's share of one NTSC frame, scheduled as the clock schedules it:
// the CPU running ahead and the APU catching up on every fourth cycle, all
// four channels sounding.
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
    IdleCpu cpu{&system.m_timeline, apu};
    IdlePpu ppu;
    int32_t ppuCountdown = CClock::NTSC_PPU_DIVIDER;
    int32_t cpuCountdown = CClock::NTSC_CPU_DIVIDER;
    for (auto _ : state) {
        CClock::RunSlice(system.m_timeline, CClock::NTSC_TICKS_PER_FRAME, ppuCountdown, cpuCountdown, &cpu, apu,
                         &ppu);
        counter.AdvanceSeconds(1, 60);
        apu->SyncAudio();
        // Keep every channel's note alive across iterations.
        for (int i = 0; i < 4; ++i) apu->m_channels[i]->m_lengthCounter = 200;
        benchmark::DoNotOptimize(apu->m_mixLevel);
    }
    state.SetItemsProcessed(state.iterations() * CClock::NTSC_TICKS_PER_FRAME);
}
BENCHMARK(BM_ApuNtscFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
