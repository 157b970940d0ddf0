// The CPU and the APU side by side in the tick-by-tick loop: the frame
// interrupt's flag against the CPU's sample of its IRQ line.
#include <gtest/gtest.h>

#include "apu/APU.h"
#include "cpu/CpuFixture.h"
#include "ppu/PPU.h"
#include "system/Clock.h"

namespace {

constexpr uint8_t NOP = 0xEA;

class CpuFrameIrqTest : public CpuFixture {
protected:
    struct Outcome {
        bool irq;
        uint16_t returnTo;
        uint8_t a;
    };

    // Runs `code` from $8000 with I clear for 20 cycles, the frame counter's
    // interrupt step coming with the APU's work of cycle `riseCycle` (after
    // the CPU's access on that cycle).
    Outcome Run(std::initializer_list<uint8_t> code, int riseCycle) {
        Poke(0x8000, code);
        Poke(IRQ_HANDLER, {0x4C, IRQ_HANDLER & 0xFF, IRQ_HANDLER >> 8});
        ResetAt(0x8000);
        auto* apu = GetComponentAs<CAPU>(&m_system, SLOT_APU);
        auto* ppu = GetComponentAs<CPPU>(&m_system, SLOT_PPU);
        // The four-step sequence from power-up: its fourth step raises the
        // flag (and the two after it again).
        while (!(apu->m_frameStep == 3 && apu->m_frameCountdown == riseCycle)) apu->ClockCpuCycle();
        m_cpu->m_p = 0x20;
        m_cpu->m_cycleCountdown = 1;
        int32_t ppuCountdown = CClock::NTSC_PPU_DIVIDER, cpuCountdown = CClock::NTSC_CPU_DIVIDER, ticksAhead = 0;
        CClock::RunTicksOneByOne(20 * CClock::NTSC_CPU_DIVIDER, CClock::NTSC_PPU_DIVIDER, CClock::NTSC_CPU_DIVIDER,
                                 ppuCountdown, cpuCountdown, ticksAhead, &m_system.m_timeline, m_cpu, apu, ppu,
                                 static_cast<CCpuCycleHook*>(nullptr));
        const bool irq = m_cpu->m_pc >= IRQ_HANDLER && m_cpu->m_pc < IRQ_HANDLER + 3;
        return {irq, irq ? PulledWord(static_cast<uint8_t>(m_cpu->m_s + 2)) : uint16_t{0}, m_cpu->m_a};
    }
};

// The CPU samples its IRQ line on an instruction's last cycle as a $4015
// read on the cycle before would find the flag: the flag raised with cycle
// 2's work is seen by LDA abs's sample on cycle 4, one raised with cycle 3's
// by the NOP's on cycle 6, one with cycle 5's by the next NOP's on 8. A
// $4015 read on cycle 4 finds a flag raised with cycle 2's work, while the
// LDA's sample there already sees the line; one raised with cycle 4's work
// comes after the read.
TEST_F(CpuFrameIrqTest, LineFollowsTheFlagOneCycleLate) {
    const std::initializer_list<uint8_t> readRam = {0xAD, 0x00, 0x03, NOP, NOP, NOP, NOP, NOP, NOP, NOP};
    const std::initializer_list<uint8_t> readStatus = {0xAD, 0x15, 0x40, NOP, NOP, NOP, NOP, NOP, NOP, NOP};
    struct Case {
        const char* name;
        bool status;  // LDA $4015, else LDA $0300
        int riseCycle;
        bool irq;
        uint16_t returnTo;
        uint8_t flagRead;
    };
    const Case cases[] = {
        {"flag with cycle 2", false, 2, true, 0x8003, 0},
        {"flag with cycle 3", false, 3, true, 0x8004, 0},
        {"flag with cycle 4", false, 4, true, 0x8004, 0},
        {"flag with cycle 5", false, 5, true, 0x8005, 0},
        {"$4015 read, flag with cycle 2", true, 2, true, 0x8003, 0x40},
        {"$4015 read, flag with cycle 4", true, 4, true, 0x8004, 0x00},
    };
    for (const Case& c : cases) {
        const Outcome out = Run(c.status ? readStatus : readRam, c.riseCycle);
        EXPECT_EQ(out.irq, c.irq) << c.name;
        if (c.irq) {
            EXPECT_EQ(out.returnTo, c.returnTo) << c.name;
        }
        if (c.status) {
            EXPECT_EQ(out.a & 0x40, c.flagRead) << c.name;
        }
    }
}

// The APU's clock edge falls on the DMA unit's put cycles: a $4017 write
// there restarts the sequence on the 3rd cycle from its own, one on a get
// cycle on the 4th, and the four-step flag rises 29828 cycles after the
// restart. Where the flag then falls against a sprite copy's get and put
// cycles decides whether the instruction after the copy sees it.
TEST_F(CpuFrameIrqTest, FrameCounterRestartFollowsTheDmaCycles) {
    struct Case {
        const char* name;
        std::initializer_list<uint8_t> code;  // LDA, STA $4017 at $8002, a loop at $8005
        bool getCycleWrite;
        uint32_t flagAfterWrite;
    };
    const Case cases[] = {
        {"STA $4017 after LDA #$00: the write on a put cycle", {0xA9, 0x00, 0x8D, 0x17, 0x40, 0x4C, 0x05, 0x80},
         false, 2 + 29828},
        {"STA $4017 after LDA $00: the write on a get cycle", {0xA5, 0x00, 0x8D, 0x17, 0x40, 0x4C, 0x05, 0x80},
         true, 3 + 29828},
    };
    for (const Case& c : cases) {
        Poke(0x8000, c.code);
        ResetAt(0x8000);
        auto* apu = GetComponentAs<CAPU>(&m_system, SLOT_APU);
        auto* ppu = GetComponentAs<CPPU>(&m_system, SLOT_PPU);
        // Counted as the system counts from power-up: an access's cycle in
        // the CPU's count is one more than the APU's count of the cycles
        // before it; from an even APU count, so the cases keep their cycles.
        if ((apu->m_cycleCount & 1) != 0) apu->ClockCpuCycle();
        m_cpu->m_cycleCount = apu->m_cycleCount;
        m_cpu->m_cycleCountdown = 1;
        m_cpu->m_p = 0x24;
        int32_t ppuCountdown = CClock::NTSC_PPU_DIVIDER, cpuCountdown = CClock::NTSC_CPU_DIVIDER, ticksAhead = 0;
        bool written = false;
        uint32_t writeCycle = 0;
        for (int cycle = 0; cycle < 40000; ++cycle) {
            const uint16_t pc = m_cpu->m_pc;
            CClock::RunTicksOneByOne(CClock::NTSC_CPU_DIVIDER, CClock::NTSC_PPU_DIVIDER, CClock::NTSC_CPU_DIVIDER,
                                     ppuCountdown, cpuCountdown, ticksAhead, &m_system.m_timeline, m_cpu, apu, ppu,
                                     static_cast<CCpuCycleHook*>(nullptr));
            if (!written && pc == 0x8002 && m_cpu->m_pc == 0x8005) {
                // The store is carried out on its first cycle, the others
                // run on through its write.
                written = true;
                writeCycle = apu->m_cycleCount - 1;
                EXPECT_EQ(C6502::IsGetCycle(m_cpu->m_cycleCount), c.getCycleWrite) << c.name;
                // The flag of the sequence from power-up, gone.
                apu->m_status = 0;
            }
            if (written && (apu->m_status & CAPU::STATUS_FRAME_IRQ) != 0) break;
        }
        ASSERT_TRUE(written) << c.name;
        ASSERT_NE(apu->m_status & CAPU::STATUS_FRAME_IRQ, 0) << c.name;
        EXPECT_EQ(apu->m_frameIrqRiseCycle - writeCycle, c.flagAfterWrite) << c.name;
    }
}

}  // namespace
