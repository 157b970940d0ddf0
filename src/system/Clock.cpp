#include "system/Clock.h"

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
    CClock::RunTicks(clock.m_ticksPerFrame, clock.m_ppuDivider, clock.m_cpuDivider, clock.m_ppuCountdown,
                     clock.m_cpuCountdown, clock.m_cpu, clock.m_apu, clock.m_ppu, static_cast<Mapper*>(clock.m_mapper),
                     clock.m_owedSound);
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
    m_owedSound = OwedSound{};
    m_cpu = GetComponentAs<C6502>(m_system, SLOT_CPU);
    m_apu = GetComponentAs<CAPU>(m_system, SLOT_APU);
    m_ppu = GetComponentAs<CPPU>(m_system, SLOT_PPU);
    m_mapper = GetComponentAs<CMemoryMapper>(m_system, SLOT_MAPPER);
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

void CClock::CatchUpApu() {
    if (m_apu != nullptr) m_owedSound.Pay(m_apu, m_cpuDivider);
}

void CClock::CatchUpBeforeInterruptPoll() {
    if (m_apu != nullptr) {
        const int32_t cyclesBeforeIrq = m_apu->CyclesBeforeIrq();
        if (cyclesBeforeIrq == 0) {
            // Flagged and unmasked: every owed sample tick would renew the
            // request, and nothing but a register access can change that.
            if (m_owedSound.SampleTicks(m_cpuDivider) > 0 && m_cpu != nullptr) m_cpu->m_irqRequest = true;
        } else if (m_owedSound.cycles >= cyclesBeforeIrq) {
            CatchUpApu();
        }
    }
    if (m_ppu == nullptr) return;
    const int32_t owed = m_ppu->OwedDots();
    if (owed <= 0) return;
    if (owed >= m_ppu->DotsBeforeNmi() || (m_mapper != nullptr && owed >= m_mapper->DotsBeforeIrq())) {
        m_ppu->CatchUp();
    }
}
