#include "system/Clock.h"

#include "apu/APU.h"
#include "cpu/Cpu6502.h"
#include "ppu/PPU.h"
#include "system/StateStream.h"
#include "system/System.h"

void CClock::Reset() {
    if (m_system->m_tvSystem == TV_NTSC) {
        m_ticksPerFrame = NTSC_TICKS_PER_FRAME;
        m_ppuDivider = NTSC_PPU_DIVIDER;
        m_cpuDivider = NTSC_CPU_DIVIDER;
    } else if (m_system->m_tvSystem == TV_PAL) {
        m_ticksPerFrame = PAL_TICKS_PER_FRAME;
        m_ppuDivider = PAL_PPU_DIVIDER;
        m_cpuDivider = PAL_CPU_DIVIDER;
    }
    m_ppuCountdown = m_ppuDivider;
    m_cpuCountdown = m_cpuDivider;
    m_ticksAhead = 0;
    m_cpu = GetComponentAs<C6502>(m_system, SLOT_CPU);
    m_apu = GetComponentAs<CAPU>(m_system, SLOT_APU);
    m_ppu = GetComponentAs<CPPU>(m_system, SLOT_PPU);
    m_cycleHook = dynamic_cast<CCpuCycleHook*>(m_system->GetComponent(SLOT_MAPPER));
    m_timeline = &m_system->m_timeline;
    m_timeline->SetDividers(m_ppuDivider, m_cpuDivider);
}

void CClock::RunFrame() { RunToVblank(m_cycleHook != nullptr && m_cycleHook->HasCpuCycleWork()); }

void CClock::RunFrameTickByTick() { RunToVblank(true); }

int32_t CClock::TicksForDots(int32_t dots) const {
    // Dots fall on ticks m_ppuCountdown, + divider, ... of the slice; the
    // units have run the first m_ticksAhead ticks, and the dots among them.
    const int32_t dotsRun = m_ticksAhead >= m_ppuCountdown ? 1 + (m_ticksAhead - m_ppuCountdown) / m_ppuDivider : 0;
    return m_ppuCountdown + (dotsRun + dots - 1) * m_ppuDivider;
}

void CClock::RunToVblank(bool tickByTick) {
    auto run = [&](int32_t ticks) {
        if (tickByTick) {
            RunTicksOneByOne(ticks, m_ppuDivider, m_cpuDivider, m_ppuCountdown, m_cpuCountdown, m_ticksAhead,
                             m_timeline, m_cpu, m_apu, m_ppu, m_cycleHook);
        } else {
            RunSlice(*m_timeline, ticks, m_ppuCountdown, m_cpuCountdown, m_ticksAhead, m_cpu, m_apu, m_ppu);
        }
        m_lastFrameTicks += ticks;
    };
    m_lastFrameTicks = 0;
    if (m_ppu == nullptr) {
        run(m_ticksPerFrame);
        return;
    }
    // The bound is exact but for the odd-frame skip, so a second, short
    // slice at most finishes the frame; the units may have run past its end
    // already (an instruction that acted past the slice's end).
    const uint32_t frame = m_ppu->FrameCount();
    while (m_ppu->FrameCount() == frame) run(TicksForDots(m_ppu->DotsBeforeVblank()));
}

void CClock::SaveState(CStateWriter& state) const {
    // Between frames no slice is under way: the dividers' phase is all.
    state.Tag("CLCK");
    state.I32(m_ppuCountdown);
    state.I32(m_cpuCountdown);
    state.I32(m_ticksAhead);
}

bool CClock::LoadState(CStateReader& state) {
    if (!state.Tag("CLCK")) return false;
    const int32_t ppu = state.I32();
    const int32_t cpu = state.I32();
    const int32_t ahead = state.I32();
    // An instruction acts at most a few cycles past a frame's end.
    if (ppu < 1 || ppu > m_ppuDivider || cpu < 1 || cpu > m_cpuDivider || ahead < 0 || ahead > MAX_TICKS_AHEAD)
        state.Fail();
    if (!state.Ok()) return false;
    m_ppuCountdown = ppu;
    m_cpuCountdown = cpu;
    m_ticksAhead = ahead;
    return true;
}

bool CClock::TicksAheadFitCpu() const {
    if (m_ticksAhead == 0) return true;
    // The last instruction acted on the cycle whose tick ends the ticks run,
    // and the units ran through it: the CPU's countdown covers that cycle and
    // the next one it acts on.
    if (m_ticksAhead < m_cpuCountdown || (m_ticksAhead - m_cpuCountdown) % m_cpuDivider != 0) return false;
    const int32_t cyclesAhead = 1 + (m_ticksAhead - m_cpuCountdown) / m_cpuDivider;
    return m_cpu != nullptr && cyclesAhead < m_cpu->m_cycleCountdown;
}
