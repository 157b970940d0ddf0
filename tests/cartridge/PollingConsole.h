#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/MemoryRenderer.h"
#include "apu/APU.h"
#include "apu/PerformanceCounter.h"
#include "cartridge/Cartridge.h"
#include "cartridge/MemoryMapper.h"
#include "cpu/Cpu6502.h"
#include "ppu/PPU.h"
#include "system/Bus.h"
#include "system/Clock.h"
#include "system/System.h"

// A console whose CPU never runs: a poller takes its place and looks at the
// cartridge's interrupt line on every cycle, as often as any CPU could, in
// the fast loop (the CPU running ahead) or the tick-by-tick one. A request
// it finds is noted with its cycle (counted from the first slice on) and
// handed to `m_answer`, which acknowledges it as a handler would.
class CPollingConsole {
public:
    CPollingConsole(const std::string& image, int tvSystem) {
        m_system.BuildComponents();
        m_system.ConnectRenderer(&m_video);
        m_system.ConnectSoundRenderer(&m_sound);
        m_system.m_performanceCounter = &m_counter;
        m_loaded = m_system.m_cartridge->Load(image);
        m_system.m_tvSystem = tvSystem;
        m_system.Reset();
        m_cpu = GetComponentAs<C6502>(&m_system, SLOT_CPU);
        m_bus = GetComponentAs<CBus>(&m_system, SLOT_CPU_BUS);
    }
    ~CPollingConsole() { m_system.m_cartridge->Unload(); }

    // The poller's part of the clock's calls.
    void RunCycles(int32_t cycles) {
        for (int32_t cycle = 1; cycle <= cycles; ++cycle) {
            m_system.m_timeline.m_cycle = cycle;
            m_system.m_timeline.BeforeInterruptPoll();
            Look();
        }
    }
    void Step() { Look(); }
    void Idle(int32_t) {}

    // One frame's slice, fast or tick by tick.
    void RunSlice(bool fast) {
        CClock& clock = *m_system.m_clock;
        auto* apu = GetComponentAs<CAPU>(&m_system, SLOT_APU);
        auto* ppu = GetComponentAs<CPPU>(&m_system, SLOT_PPU);
        auto* mapper = GetComponentAs<CMemoryMapper>(&m_system, SLOT_MAPPER);
        if (fast) {
            CClock::RunSlice(m_system.m_timeline, clock.m_ticksPerFrame, clock.m_ppuCountdown, clock.m_cpuCountdown,
                             this, apu, ppu);
        } else {
            CClock::RunTicksOneByOne(clock.m_ticksPerFrame, clock.m_ppuDivider, clock.m_cpuDivider,
                                     clock.m_ppuCountdown, clock.m_cpuCountdown, this, apu, ppu, mapper);
        }
    }

    CSystem m_system;
    CMemoryRenderer m_video;
    CMemorySoundRenderer m_sound;
    CVirtualCounter m_counter;
    C6502* m_cpu = nullptr;
    CBus* m_bus = nullptr;
    bool m_loaded = false;
    // The cycles the line was seen held.
    std::vector<int64_t> m_seen;
    // Called with the cycle of a request the poller found.
    std::function<void(int64_t)> m_answer;
    // Called on every cycle before the look (a handler's later writes).
    std::function<void(int64_t)> m_everyCycle;

private:
    void Look() {
        ++m_cycle;
        if (m_everyCycle) m_everyCycle(m_cycle);
        if (!m_cpu->m_irqHeld) return;
        m_seen.push_back(m_cycle);
        if (m_answer) m_answer(m_cycle);
    }

    int64_t m_cycle = 0;
};
