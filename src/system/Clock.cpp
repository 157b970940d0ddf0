#include "system/Clock.h"

#include "system/StateStream.h"

#include <algorithm>
#include <limits>

#include "apu/APU.h"
#include "cartridge/MMC1MemoryMapper.h"
#include "cartridge/MMC3MemoryMapper.h"
#include "cartridge/MemoryMapper.h"
#include "cartridge/NoMemoryMapper.h"
#include "cpu/Cpu6502.h"
#include "ppu/PPU.h"
#include "system/System.h"

namespace {

template <typename Mapper>
void RunFrameWith(CClock& clock) {
    if constexpr (CClock::HOOK_LEAVES_PPU_ALONE<Mapper>) {
        clock.m_catchingUp = true;
        clock.m_nextPpuCheckCycle = 0;
        CClock::RunTicksCatchingUp(clock.m_ticksPerFrame, clock.m_ppuCountdown, clock.m_cpuCountdown, clock.m_cpu,
                                   static_cast<Mapper*>(clock.m_mapper), clock.m_schedule);
        clock.m_catchingUp = false;
    } else {
        CClock::RunTicks(clock.m_ticksPerFrame, clock.m_ppuDivider, clock.m_cpuDivider, clock.m_ppuCountdown,
                         clock.m_cpuCountdown, clock.m_cpu, clock.m_apu, clock.m_ppu,
                         static_cast<Mapper*>(clock.m_mapper));
    }
}

}  // namespace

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
    m_catchingUp = false;
    m_cpu = GetComponentAs<C6502>(m_system, SLOT_CPU);
    m_apu = GetComponentAs<CAPU>(m_system, SLOT_APU);
    m_ppu = GetComponentAs<CPPU>(m_system, SLOT_PPU);
    m_mapper = GetComponentAs<CMemoryMapper>(m_system, SLOT_MAPPER);
    m_schedule.apu = m_apu;
    m_schedule.ppu = m_ppu;
    m_schedule.ppuDivider = m_ppuDivider;
    m_schedule.cpuDivider = m_cpuDivider;
    // The mapper classes are final, so each cast finds its own class only.
    if (dynamic_cast<CNoMemoryMapper*>(m_mapper) != nullptr) {
        m_frameRunner = &RunFrameWith<CNoMemoryMapper>;
    } else if (dynamic_cast<CMMC1MemoryMapper*>(m_mapper) != nullptr) {
        m_frameRunner = &RunFrameWith<CMMC1MemoryMapper>;
    } else if (dynamic_cast<CMMC3MemoryMapper*>(m_mapper) != nullptr) {
        m_frameRunner = &RunFrameWith<CMMC3MemoryMapper>;
    } else {
        m_frameRunner = &RunFrameWith<CMemoryMapper>;
    }
}

void CClock::RunFrame() {
    if (m_frameRunner != nullptr) m_frameRunner(*this);
}

void CClock::RunFrameTickByTick() {
    RunTicksOneByOne(m_ticksPerFrame, m_ppuDivider, m_cpuDivider, m_ppuCountdown, m_cpuCountdown, m_cpu, m_apu,
                     m_ppu, m_mapper);
}

int32_t CClock::CurrentCycle() const { return m_cpu->m_cyclesRun; }

void CClock::CatchUpPpu() {
    if (!m_catchingUp) return;
    m_schedule.CatchUpPpu(CurrentCycle());
    // The access that follows may change what a poll must wait for.
    m_nextPpuCheckCycle = 0;
}

void CClock::CatchUpApu() {
    if (!m_catchingUp) return;
    m_schedule.CatchUpApu(CurrentCycle());
}

void CClock::CatchUpBeforeInterruptPoll() {
    if (!m_catchingUp) return;
    const int32_t cycle = CurrentCycle();
    const int32_t cyclesBeforeIrq = m_apu->CyclesBeforeIrq();
    if (cyclesBeforeIrq == 0) {
        // Flagged and unmasked: every owed sample tick would renew the
        // request, and only a register access can change that.
        if (m_schedule.OwesSampleTicks(cycle)) m_cpu->m_irqRequest = true;
    } else if (m_schedule.OwedApuCycles(cycle) >= cyclesBeforeIrq) {
        m_schedule.CatchUpApu(cycle);
    }
    if (cycle < m_nextPpuCheckCycle) return;
    const auto dotsBeforeRequest = [this] {
        const int32_t nmi = m_ppu->DotsBeforeNmi();
        return m_mapper != nullptr ? std::min(nmi, m_mapper->DotsBeforeIrq()) : nmi;
    };
    int32_t bound = dotsBeforeRequest();
    if (m_schedule.OwedDots(cycle) >= bound) {
        m_schedule.CatchUpPpu(cycle);
        bound = dotsBeforeRequest();
    }
    // Until the owed dots reach the bound again, polls need no dots; a
    // catch-up by a register access starts the checks again.
    m_nextPpuCheckCycle =
        static_cast<int32_t>(std::min<int64_t>(m_schedule.CycleOwingDots(bound), std::numeric_limits<int32_t>::max()));
}

void CClock::SaveState(CStateWriter& state) const {
    // Between frames no slice is under way: the dividers' phase is all.
    state.Tag("CLCK");
    state.I32(m_ppuCountdown);
    state.I32(m_cpuCountdown);
}

bool CClock::LoadState(CStateReader& state) {
    if (!state.Tag("CLCK")) return false;
    const int32_t ppu = state.I32();
    const int32_t cpu = state.I32();
    if (ppu < 1 || ppu > m_ppuDivider || cpu < 1 || cpu > m_cpuDivider) state.Fail();
    if (!state.Ok()) return false;
    m_ppuCountdown = ppu;
    m_cpuCountdown = cpu;
    return true;
}
