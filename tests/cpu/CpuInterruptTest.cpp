#include <gtest/gtest.h>

#include "cpu/CpuFixture.h"
#include "system/Clock.h"

namespace {

constexpr uint8_t NOP = 0xEA;

using CpuResetTest = CpuFixture;
using CpuInterruptTest = CpuFixture;

TEST_F(CpuResetTest, LoadsVectorAndStartsOnTheHundredthStep) {
    Poke(0xFFFC, {0x34, 0x82});
    Poke(0x8234, {0xA9, 0x42});  // LDA #$42
    m_system.Reset();
    EXPECT_EQ(m_cpu->m_pc, 0x8234);
    EXPECT_EQ(m_cpu->m_s, 0xFD) << "the reset sequence's three pushes that write nothing";
    EXPECT_EQ(m_cpu->m_p, 0x24) << "I set, as the 6502 comes up ($34 with the pushed copies' bit 4)";
    EXPECT_EQ(m_cpu->m_a, 0);
    EXPECT_EQ(m_cpu->m_x, 0);
    EXPECT_EQ(m_cpu->m_y, 0);
    for (int i = 0; i < 99; ++i) m_cpu->Step();
    EXPECT_EQ(m_cpu->m_pc, 0x8234) << "the first 99 steps only count down";
    EXPECT_EQ(m_cpu->m_a, 0);
    m_cpu->Step();
    EXPECT_EQ(m_cpu->m_pc, 0x8236);
    EXPECT_EQ(m_cpu->m_a, 0x42);
    EXPECT_EQ(Peek(0x01FF), 0) << "reset pushes nothing";
}

// The reset button runs the same sequence on a CPU that keeps its
// registers: A, X and Y stay, S moves down by 3 again, I is set.
TEST_F(CpuResetTest, ResetButtonKeepsRegistersAndLowersTheStack) {
    Poke(0xFFFC, {0x34, 0x82});
    m_system.Reset();
    m_cpu->m_a = 0x11;
    m_cpu->m_x = 0x22;
    m_cpu->m_y = 0x33;
    m_cpu->m_s = 0x80;
    m_cpu->m_p = FLAG_UNUSED | FLAG_C | FLAG_N;
    m_system.PressReset();
    EXPECT_EQ(m_cpu->m_pc, 0x8234);
    EXPECT_EQ(m_cpu->m_a, 0x11);
    EXPECT_EQ(m_cpu->m_x, 0x22);
    EXPECT_EQ(m_cpu->m_y, 0x33);
    EXPECT_EQ(m_cpu->m_s, 0x7D);
    EXPECT_EQ(m_cpu->m_p, FLAG_UNUSED | FLAG_C | FLAG_N | FLAG_I) << "only I changes";
    EXPECT_EQ(m_cpu->m_cycleCountdown, 100);
    m_cpu->m_s = 0x01;
    m_system.PressReset();
    EXPECT_EQ(m_cpu->m_s, 0xFE) << "S wraps within page 1";
    EXPECT_FALSE(m_system.m_resetPressed);
}

TEST_F(CpuResetTest, UnmappedVectorReadsLowAddressBytes) {
    m_bus->MapRange(nullptr, 0, 0, MAP_READ, 0x8000, 0xFFFF);
    m_system.Reset();
    EXPECT_EQ(m_cpu->m_pc, 0xFDFC);
}

TEST_F(CpuResetTest, DiscardsPendingRequestsAndInterrupt) {
    m_system.Reset();
    m_cpu->m_nmiRequest = true;
    m_cpu->m_irqRequest = true;
    m_cpu->m_pendingInterrupt = INTERRUPT_NMI;
    m_system.Reset();
    EXPECT_FALSE(m_cpu->m_nmiRequest);
    EXPECT_FALSE(m_cpu->m_irqRequest);
    EXPECT_EQ(m_cpu->m_pendingInterrupt, 0);
    EXPECT_EQ(m_cpu->m_cycleCountdown, 100);
}

// The CPU in the tick-by-tick loop, one tick a cycle, beside a stand-in that
// raises the interrupt lines at the end of given cycles (the IRQ line held
// from then on, an NMI edge), as the APU's or the PPU's work would. The
// program's first opcode fetch is cycle 1; both handlers spin on a JMP.
class CpuInterruptTimingTest : public CpuFixture {
protected:
    struct Lines {
        C6502* cpu = nullptr;
        int64_t cycle = 0;
        int64_t irqAt = 0;
        int64_t nmiAt = 0;
        // The IRQ as a request that the next sample clears, not a held line.
        bool irqPulse = false;
        void ClockSample() {}
        void StepDot() {}
        void OnCpuCycle() {}
        void ClockCpuCycle() {
            ++cycle;
            if (cycle == irqAt) (irqPulse ? cpu->m_irqRequest : cpu->m_irqHeld) = true;
            if (cycle == nmiAt) cpu->m_nmiRequest = true;
        }
    };
    struct Outcome {
        uint16_t handler;   // where the CPU spins: NMI_HANDLER, IRQ_HANDLER or 0 for neither
        uint16_t returnTo;  // the pushed return address
        uint8_t pushedP;
    };

    void SetUp() override {
        CpuFixture::SetUp();
        Poke(NMI_HANDLER, {0x4C, NMI_HANDLER & 0xFF, NMI_HANDLER >> 8});
        Poke(IRQ_HANDLER, {0x4C, IRQ_HANDLER & 0xFF, IRQ_HANDLER >> 8});
    }

    // Runs `code` from `pc` with P = `p` and S = `s` for 40 cycles, the
    // lines raised at the end of cycles `irqAt` and `nmiAt` (0: never).
    Outcome Run(uint16_t pc, std::initializer_list<uint8_t> code, uint8_t p, int64_t irqAt, int64_t nmiAt,
                uint8_t s = 0xFF, bool irqPulse = false) {
        Poke(pc, code);
        ResetAt(pc);
        m_cpu->m_p = p;
        m_cpu->m_s = s;
        m_cpu->m_cycleCountdown = 1;
        Lines lines{m_cpu, 0, irqAt, nmiAt, irqPulse};
        int32_t ppuCountdown = 1, cpuCountdown = 1, ticksAhead = 0;
        CClock::RunTicksOneByOne(40, 1, 1, ppuCountdown, cpuCountdown, ticksAhead, &m_system.m_timeline, m_cpu,
                                 &lines, &lines, &lines);
        Outcome out{};
        if (m_cpu->m_pc >= NMI_HANDLER && m_cpu->m_pc < NMI_HANDLER + 3) out.handler = NMI_HANDLER;
        if (m_cpu->m_pc >= IRQ_HANDLER && m_cpu->m_pc < IRQ_HANDLER + 3) out.handler = IRQ_HANDLER;
        out.pushedP = Peek(static_cast<uint16_t>(0x0100 | static_cast<uint8_t>(m_cpu->m_s + 1)));
        out.returnTo = PulledWord(static_cast<uint8_t>(m_cpu->m_s + 2));
        return out;
    }
};

// The line is sampled on each instruction's last cycle, as it stood at the
// end of the cycle before: LDA abs (cycles 1-4) sees a line raised by the end
// of cycle 3, the NOP after it (5-6) one raised on 4 or 5.
TEST_F(CpuInterruptTimingTest, LineSampledOnTheLastCycleAsItStoodBefore) {
    struct Case {
        int64_t irqAt;
        uint16_t returnTo;
    };
    const Case cases[] = {{1, 0x8003}, {3, 0x8003}, {4, 0x8004}, {5, 0x8004}, {6, 0x8005}, {7, 0x8005}};
    for (const Case& c : cases) {
        const Outcome out = Run(0x8000, {0xAD, 0x00, 0x00, NOP, NOP, NOP, NOP}, 0x20, c.irqAt, 0);
        EXPECT_EQ(out.handler, IRQ_HANDLER) << "line from cycle " << c.irqAt;
        EXPECT_EQ(out.returnTo, c.returnTo) << "line from cycle " << c.irqAt;
    }
}

// CLI, SEI and PLP change I after their sample, RTI before it. Each line is
// raised at the end of the instruction's first cycle, so its own sample sees it.
TEST_F(CpuInterruptTimingTest, IChangesAroundTheSample) {
    struct Case {
        const char* name;
        std::initializer_list<uint8_t> code;
        uint8_t p, s;
        std::initializer_list<uint8_t> stack;  // pulled from S + 1 on
        uint16_t handler, returnTo;
        uint8_t pushedP;
    };
    const Case cases[] = {
        {"CLI: its own sample sees I set, the next instruction's takes the IRQ", {0x58, NOP, NOP}, 0x24, 0xFF, {},
         IRQ_HANDLER, 0x8002, 0x20},
        {"SEI: its own sample still takes the IRQ, P pushed with I set", {0x78, NOP, NOP}, 0x20, 0xFF, {},
         IRQ_HANDLER, 0x8001, 0x24},
        {"PLP clearing I: one more instruction first", {0x28, NOP, NOP}, 0x24, 0xFE, {0x20}, IRQ_HANDLER, 0x8002,
         0x20},
        {"PLP setting I: taken right after it", {0x28, NOP, NOP}, 0x20, 0xFE, {0x24}, IRQ_HANDLER, 0x8001, 0x24},
        {"RTI clearing I: taken right after it", {0x40, NOP, NOP}, 0x24, 0xFC, {0x20, 0x03, 0x80}, IRQ_HANDLER,
         0x8003, 0x20},
    };
    for (const Case& c : cases) {
        Poke(static_cast<uint16_t>(0x0100 | (c.s + 1)), c.stack);
        const Outcome out = Run(0x8000, c.code, c.p, 1, 0, c.s);
        EXPECT_EQ(out.handler, c.handler) << c.name;
        EXPECT_EQ(out.returnTo, c.returnTo) << c.name;
        EXPECT_EQ(out.pushedP, c.pushedP) << c.name;
    }
}

// A taken branch that stays in its page samples on its second cycle, so a
// line raised on that cycle waits for the instruction at the target; across
// a page the branch samples on its last cycle as usual.
TEST_F(CpuInterruptTimingTest, TakenBranchInItsPageSamplesACycleEarly) {
    struct Case {
        const char* name;
        uint16_t pc;
        std::initializer_list<uint8_t> code;
        int64_t irqAt;
        uint16_t returnTo;
    };
    const Case cases[] = {
        {"in its page, line from cycle 1", 0x8000, {0xD0, 0x01, NOP, NOP, NOP}, 1, 0x8003},
        {"in its page, line from cycle 2", 0x8000, {0xD0, 0x01, NOP, NOP, NOP}, 2, 0x8004},
        {"across a page, line from cycle 3", 0x80FB, {0xD0, 0x03, NOP, NOP, NOP, NOP, NOP, NOP}, 3, 0x8100},
    };
    Poke(0x8100, {NOP, NOP, NOP});
    for (const Case& c : cases) {
        const Outcome out = Run(c.pc, c.code, 0x20, c.irqAt, 0);
        EXPECT_EQ(out.handler, IRQ_HANDLER) << c.name;
        EXPECT_EQ(out.returnTo, c.returnTo) << c.name;
    }
}

// An NMI that comes during the pushes of BRK or of an IRQ's sequence takes it
// over: the NMI's vector is read, the pushed P keeps its B bit as it was. One
// that comes after the pushes waits for the handler's first instruction: its
// frame returns to the IRQ handler, with I set.
TEST_F(CpuInterruptTimingTest, NmiDuringThePushesTakesTheVector) {
    struct Case {
        const char* name;
        std::initializer_list<uint8_t> code;
        int64_t irqAt, nmiAt;
        uint16_t handler, returnTo;
        uint8_t pushedP;
    };
    const Case cases[] = {
        // BRK: cycles 1-7, the vector chosen after the third push (cycle 5).
        {"BRK, NMI by cycle 4", {0x00, 0x00}, 0, 4, NMI_HANDLER, 0x8002, 0x30},
        {"BRK, NMI on cycle 5", {0x00, 0x00}, 0, 5, NMI_HANDLER, IRQ_HANDLER, 0x24},
        // The IRQ seen by the NOP (1-2), its sequence on 3-9.
        {"IRQ, NMI by cycle 6", {NOP, NOP}, 1, 6, NMI_HANDLER, 0x8001, 0x20},
        {"IRQ, NMI on cycle 7", {NOP, NOP}, 1, 7, NMI_HANDLER, IRQ_HANDLER, 0x24},
    };
    for (const Case& c : cases) {
        const Outcome out = Run(0x8000, c.code, 0x20, c.irqAt, c.nmiAt, 0xFF, true);
        EXPECT_EQ(out.handler, c.handler) << c.name;
        EXPECT_EQ(out.returnTo, c.returnTo) << c.name;
        EXPECT_EQ(out.pushedP, c.pushedP) << c.name;
        EXPECT_FALSE(m_cpu->m_nmiRequest) << c.name;
    }
}

// The NMI edge is kept until it is taken: one that comes on an instruction's
// last cycle, after its sample, is taken after the next instruction.
TEST_F(CpuInterruptTimingTest, NmiEdgeKeptForTheNextSample) {
    struct Case {
        int64_t nmiAt;
        uint16_t returnTo;
    };
    const Case cases[] = {{1, 0x8001}, {2, 0x8002}, {3, 0x8002}, {4, 0x8003}};
    for (const Case& c : cases) {
        const Outcome out = Run(0x8000, {NOP, NOP, NOP, NOP}, 0x24, 0, c.nmiAt);
        EXPECT_EQ(out.handler, NMI_HANDLER) << "edge on cycle " << c.nmiAt;
        EXPECT_EQ(out.returnTo, c.returnTo) << "edge on cycle " << c.nmiAt;
    }
}

// An IRQ seen at a sample while I is set is dropped; CLI later does not bring it back.
TEST_F(CpuInterruptTest, IrqWhileMaskedIsDropped) {
    Poke(0x8000, {0x78, NOP, NOP, NOP, 0x58, NOP, NOP, NOP, NOP, NOP, NOP, NOP, NOP});  // SEI, ..., CLI, ...
    ResetAt(0x8000);
    RunInstruction();  // SEI
    m_cpu->m_irqRequest = true;
    RunInstruction();  // the NOP's sample, with I set
    EXPECT_FALSE(m_cpu->m_irqRequest);
    RunInstructions(11);
    EXPECT_EQ(m_cpu->m_pc, 0x800D);
    EXPECT_EQ(m_cpu->m_s, 0xFF) << "no interrupt frame was pushed";
    EXPECT_EQ(m_cpu->m_p & FLAG_I, 0);
}

// The interrupt sequence takes the place of an instruction and its 7 cycles.
TEST_F(CpuInterruptTest, SequenceTakesSevenCycles) {
    Poke(0x8000, {NOP, NOP});
    ResetAt(0x8000);
    m_cpu->m_nmiRequest = true;
    RunInstruction();  // the NOP, whose sample sees the NMI
    EXPECT_EQ(m_cpu->m_pendingInterrupt, INTERRUPT_NMI);
    EXPECT_EQ(m_cpu->m_pc, 0x8001);
    RunInstruction();
    EXPECT_EQ(m_cpu->m_pc, NMI_HANDLER);
    EXPECT_EQ(m_cpu->m_cycleCountdown, 7);
    EXPECT_EQ(m_cpu->m_pendingInterrupt, 0);
}

// NMI entry sets I as IRQ entry does, so an IRQ waits for the NMI handler's
// RTI (or its CLI).
TEST_F(CpuInterruptTest, NmiEntrySetsI) {
    Poke(0x8000, {NOP, NOP, NOP, NOP});
    Poke(NMI_HANDLER, {NOP, NOP, NOP, NOP, NOP, 0x40});
    ResetAt(0x8000);
    m_cpu->m_p = 0x22;
    m_cpu->m_nmiRequest = true;
    RunInstructions(2);
    ASSERT_EQ(m_cpu->m_pc, NMI_HANDLER);
    EXPECT_EQ(m_cpu->m_p & FLAG_I, FLAG_I);
    m_cpu->m_irqHeld = true;
    RunInstructions(6);
    EXPECT_EQ(m_cpu->m_pc, 0x8001) << "no IRQ inside the handler; its RTI clears I";
    RunInstruction();
    EXPECT_EQ(m_cpu->m_pc, IRQ_HANDLER) << "RTI's own sample takes the IRQ";
}

// The pushed status has bit 4 clear; I is set, D stays as it was, in the
// pushed copy and afterwards. From S = $00 the three pushes land on $0100, $01FF and $01FE.
TEST_F(CpuInterruptTest, EntryBytesAndStackWrap) {
    struct Case {
        const char* name;
        bool nmi;
        uint16_t handler;
        uint8_t pAfter;
    };
    const Case cases[] = {
        {"NMI", true, NMI_HANDLER, 0x3E},
        {"IRQ", false, IRQ_HANDLER, 0x3E},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Poke(0x8000, {NOP, NOP, NOP, NOP});
        ResetAt(0x8000);
        RunInstructions(3);
        m_cpu->m_s = 0x00;
        m_cpu->m_p = 0x3A;  // B and D held set, I clear
        (c.nmi ? m_cpu->m_nmiRequest : m_cpu->m_irqRequest) = true;
        RunInstructions(2);
        EXPECT_EQ(m_cpu->m_pc, c.handler);
        EXPECT_EQ(Peek(0x0100), 0x80);
        EXPECT_EQ(Peek(0x01FF), 0x04);
        EXPECT_EQ(Peek(0x01FE), 0x2A);
        EXPECT_EQ(m_cpu->m_s, 0xFD);
        EXPECT_EQ(m_cpu->m_p, c.pAfter);
    }
}

}  // namespace
