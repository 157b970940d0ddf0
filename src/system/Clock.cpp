#include "system/Clock.h"

#include "apu/APU.h"
#include "cartridge/MemoryMapper.h"
#include "cpu/Cpu6502.h"
#include "ppu/PPU.h"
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
    m_cpu = GetComponentAs<C6502>(m_system, SLOT_CPU);
    m_apu = GetComponentAs<CAPU>(m_system, SLOT_APU);
    m_ppu = GetComponentAs<CPPU>(m_system, SLOT_PPU);
    m_mapper = GetComponentAs<CMemoryMapper>(m_system, SLOT_MAPPER);
}

void CClock::RunFrame() { RunFrameTickByTick(); }

void CClock::RunFrameTickByTick() {
    for (int32_t tick = 0; tick < m_ticksPerFrame; ++tick) {
        m_apu->ClockSample();
        if (--m_ppuCountdown == 0) {
            m_ppuCountdown = m_ppuDivider;
            m_ppu->StepDot();
        }
        if (--m_cpuCountdown == 0) {
            m_cpuCountdown = m_cpuDivider;
            m_cpu->Step();
            m_apu->ClockCpuCycle();
            m_mapper->OnCpuCycle();
        }
    }
}
