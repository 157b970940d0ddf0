// The CPU and the PPU side by side in the tick-by-tick loop, three dots to a
// cycle: a $2002 read or a $2000 write near the rise of vertical blank, and
// the instruction after which the NMI comes.
#include <gtest/gtest.h>

#include "apu/APU.h"
#include "cpu/CpuFixture.h"
#include "ppu/PPU.h"
#include "ppu/PpuTestAccess.h"
#include "system/Clock.h"

namespace {

constexpr uint8_t NOP = 0xEA;

class CpuVblankRaceTest : public CpuFixture {
protected:
    struct Outcome {
        bool nmi;
        uint16_t returnTo;
        uint8_t a;
    };

    // Runs `code` from $8000 with A = `a` and I set, for 20 cycles; the
    // vertical-blank flag rises on dot `riseDot` of the run, counted from 1
    // (dots 3c - 2 to 3c come before cycle c), or 1 - riseDot dots before
    // the run when it is 0 or less.
    Outcome Run(std::initializer_list<uint8_t> code, uint8_t a, bool nmiEnabled, int riseDot) {
        Poke(0x8000, code);
        Poke(NMI_HANDLER, {0x4C, NMI_HANDLER & 0xFF, NMI_HANDLER >> 8});
        ResetAt(0x8000);
        auto* ppu = GetComponentAs<CPPU>(&m_system, SLOT_PPU);
        auto* apu = GetComponentAs<CAPU>(&m_system, SLOT_APU);
        m_bus->Write(0x2000, nmiEnabled ? 0x80 : 0x00);
        CPPUTestAccess access(*ppu);
        // Two frame ends: the first frame after reset raises no flag.
        for (int frame = 0; frame < 2; ++frame) {
            while (!(access.m_scanline == CPPU::POST_RENDER_LINE && access.m_dot == CPPU::LAST_DOT)) ppu->StepDot();
            if (frame == 0) ppu->StepDot();
        }
        if (riseDot > 0) {
            access.m_dot = CPPU::LAST_DOT + 1 - riseDot;
        } else {
            for (int dot = riseDot; dot <= 0; ++dot) ppu->StepDot();
        }
        m_cpu->m_a = a;
        m_cpu->m_p = 0x24;
        m_cpu->m_nmiRequest = false;
        m_cpu->m_cycleCountdown = 1;
        int32_t ppuCountdown = CClock::NTSC_PPU_DIVIDER, cpuCountdown = CClock::NTSC_CPU_DIVIDER, ticksAhead = 0;
        CClock::RunTicksOneByOne(20 * CClock::NTSC_CPU_DIVIDER, CClock::NTSC_PPU_DIVIDER, CClock::NTSC_CPU_DIVIDER,
                                 ppuCountdown, cpuCountdown, ticksAhead, &m_system.m_timeline, m_cpu, apu, ppu,
                                 static_cast<CCpuCycleHook*>(nullptr));
        const bool nmi = m_cpu->m_pc >= NMI_HANDLER && m_cpu->m_pc < NMI_HANDLER + 3;
        return {nmi, nmi ? PulledWord(static_cast<uint8_t>(m_cpu->m_s + 2)) : uint16_t{0}, m_cpu->m_a};
    }
};

// LDA $2002 reads on its cycle 4, which dots 10-12 come before; STA $2000
// writes there. The CPU samples the NMI line on each instruction's last
// cycle as the line stood two dots before that cycle's access: a rise on
// dot 10 is taken after the LDA, one on dot 14 after the first NOP (cycles
// 5-6), one on dot 17 after the second. A read on the dot of the rise or the
// next reads the flag set and withdraws the NMI before the CPU sees it; one
// a dot before the rise reads it clear and neither comes. Clearing the
// enable bit on those two dots withdraws it too. Setting the bit under the
// standing flag pulls the line at once: taken after the next instruction.
TEST_F(CpuVblankRaceTest, NmiAgainstTheFlagsRise) {
    const std::initializer_list<uint8_t> readStatus = {0xAD, 0x02, 0x20, NOP, NOP, NOP, NOP, NOP, NOP, NOP};
    const std::initializer_list<uint8_t> writeControl = {0x8D, 0x00, 0x20, NOP, NOP, NOP, NOP, NOP, NOP, NOP};
    struct Case {
        const char* name;
        bool read;  // LDA $2002, else STA $2000
        uint8_t a;
        bool nmiEnabled;
        int riseDot;
        bool nmi;
        uint16_t returnTo;
        uint8_t readsFlag;
    };
    const Case cases[] = {
        {"read, rise 3 dots before", true, 0, true, 9, true, 0x8003, 0x80},
        {"read, rise 2 dots before", true, 0, true, 10, true, 0x8003, 0x80},
        {"read, rise 1 dot before", true, 0, true, 11, false, 0, 0x80},
        {"read on the rise", true, 0, true, 12, false, 0, 0x80},
        {"read 1 dot before the rise", true, 0, true, 13, false, 0, 0x00},
        {"read 2 dots before the rise", true, 0, true, 14, true, 0x8004, 0x00},
        {"read 4 dots before the rise", true, 0, true, 16, true, 0x8004, 0x00},
        {"read 5 dots before the rise", true, 0, true, 17, true, 0x8005, 0x00},
        {"disable, rise 2 dots before", false, 0x00, true, 10, true, 0x8003, 0},
        {"disable, rise 1 dot before", false, 0x00, true, 11, false, 0, 0},
        {"disable on the rise", false, 0x00, true, 12, false, 0, 0},
        {"disable before the rise", false, 0x00, true, 13, false, 0, 0},
        {"enable under the standing flag", false, 0x80, false, -100, true, 0x8004, 0},
    };
    for (const Case& c : cases) {
        const Outcome out = Run(c.read ? readStatus : writeControl, c.a, c.nmiEnabled, c.riseDot);
        EXPECT_EQ(out.nmi, c.nmi) << c.name;
        if (c.nmi) {
            EXPECT_EQ(out.returnTo, c.returnTo) << c.name;
        }
        if (c.read) {
            EXPECT_EQ(out.a & 0x80, c.readsFlag) << c.name;
        }
    }
}

}  // namespace
