#include <gtest/gtest.h>

#include "cpu/CpuFixture.h"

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

TEST_F(CpuResetTest, DiscardsPendingRequestsAndArmedPoll) {
    m_system.Reset();
    m_cpu->m_nmiRequest = true;
    m_cpu->m_irqRequest = true;
    m_cpu->m_delayedPoll = true;
    m_cpu->m_pollCountdown = -3;
    m_system.Reset();
    EXPECT_FALSE(m_cpu->m_nmiRequest);
    EXPECT_FALSE(m_cpu->m_irqRequest);
    EXPECT_FALSE(m_cpu->m_delayedPoll);
    EXPECT_EQ(m_cpu->m_pollCountdown, 8);
    EXPECT_EQ(m_cpu->m_cycleCountdown, 100);
}

// NMI and IRQ pending at one poll with I clear: the NMI frame is pushed
// first, the IRQ frame on top of it, so the IRQ handler runs first and its
// RTI lands on the NMI handler's first instruction.
TEST_F(CpuInterruptTest, NmiAndIrqInOnePoll) {
    Poke(0x8000, {NOP, NOP, NOP, NOP, NOP});
    Poke(NMI_HANDLER, {0xA9, 0x55});  // LDA #$55
    Poke(IRQ_HANDLER, {0x40});        // RTI
    ResetAt(0x8000);
    m_cpu->m_p = 0x22;  // I clear, as after CLI
    m_cpu->m_nmiRequest = true;
    m_cpu->m_irqRequest = true;
    RunInstructions(3);
    EXPECT_EQ(m_cpu->m_pollCountdown, 2) << "no poll before the countdown runs out";
    EXPECT_TRUE(m_cpu->m_nmiRequest);
    RunInstruction();  // the fourth NOP brings the countdown to 0
    EXPECT_EQ(m_cpu->m_pc, IRQ_HANDLER);
    EXPECT_EQ(m_cpu->m_s, 0xF9);
    EXPECT_EQ(PulledWord(0xFE), 0x8004) << "NMI frame returns to the interrupted program";
    EXPECT_EQ(Peek(0x01FD), 0x22);
    EXPECT_EQ(PulledWord(0xFB), NMI_HANDLER) << "IRQ frame returns to the NMI handler";
    EXPECT_EQ(Peek(0x01FA), 0x22) << "the NMI entry left I clear";
    EXPECT_EQ(m_cpu->m_p & FLAG_I, FLAG_I);
    EXPECT_FALSE(m_cpu->m_nmiRequest);
    EXPECT_FALSE(m_cpu->m_irqRequest);
    EXPECT_EQ(m_cpu->m_pollCountdown, 8 - 14);
    m_cpu->Step();
    EXPECT_EQ(m_cpu->m_pollCountdown, 8) << "a countdown below zero polls again on the next step";
    EXPECT_EQ(m_cpu->m_pc, IRQ_HANDLER) << "the handler waits for the NOP's two cycles";
    m_cpu->Step();
    EXPECT_EQ(m_cpu->m_pc, NMI_HANDLER) << "entry costs no instruction cycles; RTI ran";
    RunInstruction();
    EXPECT_EQ(m_cpu->m_a, 0x55);
}

// An IRQ seen at a poll while I is set is dropped; CLI later does not bring it back.
TEST_F(CpuInterruptTest, IrqWhileMaskedIsDropped) {
    Poke(0x8000, {0x78, NOP, NOP, NOP, 0x58, NOP, NOP, NOP, NOP, NOP, NOP, NOP, NOP});  // SEI, ..., CLI, ...
    ResetAt(0x8000);
    RunInstruction();  // SEI
    m_cpu->m_irqRequest = true;
    RunInstructions(3);  // the poll falls on the third NOP, with I set
    EXPECT_FALSE(m_cpu->m_irqRequest);
    RunInstructions(9);
    EXPECT_EQ(m_cpu->m_pc, 0x800D);
    EXPECT_EQ(m_cpu->m_s, 0xFF) << "no interrupt frame was pushed";
    EXPECT_EQ(m_cpu->m_p & FLAG_I, 0);
}

// CLI with an IRQ pending: exactly one more instruction runs, then the IRQ is
// taken, and the poll countdown carries on as though no extra poll was made.
TEST_F(CpuInterruptTest, CliTakesPendingIrqAfterOneInstruction) {
    Poke(0x8000, {0x78, 0x58, 0xA9, 0x01, 0xA9, 0x02});  // SEI; CLI; LDA #1; LDA #2
    ResetAt(0x8000);
    RunInstruction();  // SEI: countdown 6
    m_cpu->m_irqRequest = true;
    RunInstruction();  // CLI: countdown 4, set aside
    EXPECT_TRUE(m_cpu->m_delayedPoll);
    EXPECT_EQ(m_cpu->m_pollCountdown, 1);
    EXPECT_EQ(m_cpu->m_savedPollCountdown, 4);
    EXPECT_EQ(m_cpu->m_p & FLAG_I, 0);
    RunInstruction();  // LDA #1, then the delayed poll takes the IRQ
    EXPECT_EQ(m_cpu->m_a, 0x01);
    EXPECT_EQ(m_cpu->m_pc, IRQ_HANDLER);
    EXPECT_EQ(PulledWord(0xFE), 0x8004);
    EXPECT_FALSE(m_cpu->m_delayedPoll);
    EXPECT_EQ(m_cpu->m_pollCountdown, 4 - 2 - 7);
}

TEST_F(CpuInterruptTest, CliWithoutPendingIrqArmsNothing) {
    Poke(0x8000, {0x78, 0x58});
    ResetAt(0x8000);
    RunInstructions(2);
    EXPECT_FALSE(m_cpu->m_delayedPoll);
    EXPECT_EQ(m_cpu->m_pollCountdown, 4);
}

// Only PLP and CLI move the poll; only when I goes from set to clear with an
// IRQ pending. RTI clearing I takes effect at the ordinary poll.
TEST_F(CpuInterruptTest, PlpAndRtiArmingTable) {
    struct Case {
        const char* name;
        uint8_t opcode;
        uint8_t pBefore;
        uint8_t pulled;
        bool irqPending;
        bool armed;
    };
    const Case cases[] = {
        {"PLP clears I with IRQ pending", 0x28, 0x24, 0x00, true, true},
        {"PLP with I already clear", 0x28, 0x20, 0x00, true, false},
        {"PLP keeps I set", 0x28, 0x24, 0x04, true, false},
        {"PLP clears I, nothing pending", 0x28, 0x24, 0x00, false, false},
        {"RTI clears I with IRQ pending", 0x40, 0x24, 0x00, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Poke(0x8000, {c.opcode, NOP});
        Poke(0x01FD, {c.pulled, 0x00, 0x80});  // P, then a return address of $8000 for RTI
        ResetAt(0x8000);
        m_cpu->m_s = 0xFC;
        m_cpu->m_p = c.pBefore;
        m_cpu->m_irqRequest = c.irqPending;
        RunInstruction();
        EXPECT_EQ(m_cpu->m_p, c.pulled | 0x20);
        EXPECT_EQ(m_cpu->m_delayedPoll, c.armed);
        EXPECT_EQ(m_cpu->m_pollCountdown, c.armed ? 1 : 8 - static_cast<int32_t>(C6502::CYCLES[c.opcode]));
    }
}

TEST_F(CpuInterruptTest, PlpLatencyTakesIrqOneInstructionLater) {
    Poke(0x8000, {0x28, 0xA9, 0x01, 0xA9, 0x02});  // PLP; LDA #1; LDA #2
    Poke(0x01FF, {0x00});
    ResetAt(0x8000);
    m_cpu->m_s = 0xFE;
    m_cpu->m_p = 0x24;
    m_cpu->m_irqRequest = true;
    RunInstruction();
    EXPECT_EQ(m_cpu->m_pc, 0x8001);
    RunInstruction();
    EXPECT_EQ(m_cpu->m_a, 0x01);
    EXPECT_EQ(m_cpu->m_pc, IRQ_HANDLER);
    EXPECT_EQ(PulledWord(0xFE), 0x8003);
}

// An NMI leaves I as it was, so an IRQ can still be taken inside the NMI handler.
TEST_F(CpuInterruptTest, IrqTakenInsideNmiHandler) {
    Poke(0x8000, {NOP, NOP, NOP, NOP});
    Poke(NMI_HANDLER, {NOP, NOP, NOP, NOP, NOP, NOP});
    ResetAt(0x8000);
    m_cpu->m_p = 0x22;
    m_cpu->m_nmiRequest = true;
    RunInstructions(4);
    ASSERT_EQ(m_cpu->m_pc, NMI_HANDLER);
    EXPECT_EQ(m_cpu->m_p & FLAG_I, 0);
    m_cpu->m_irqRequest = true;
    for (int i = 0; i < 6 && m_cpu->m_pc != IRQ_HANDLER; ++i) RunInstruction();
    EXPECT_EQ(m_cpu->m_pc, IRQ_HANDLER);
}

// The pushed status has bit 4 clear; D stays as it was, in the pushed copy
// and afterwards. From S = $00 the three pushes land on $0100, $01FF and $01FE.
TEST_F(CpuInterruptTest, EntryBytesAndStackWrap) {
    struct Case {
        const char* name;
        bool nmi;
        uint16_t handler;
        uint8_t pAfter;
    };
    const Case cases[] = {
        {"NMI", true, NMI_HANDLER, 0x3A},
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
        RunInstruction();
        EXPECT_EQ(m_cpu->m_pc, c.handler);
        EXPECT_EQ(Peek(0x0100), 0x80);
        EXPECT_EQ(Peek(0x01FF), 0x04);
        EXPECT_EQ(Peek(0x01FE), 0x2A);
        EXPECT_EQ(m_cpu->m_s, 0xFD);
        EXPECT_EQ(m_cpu->m_p, c.pAfter);
    }
}

}  // namespace
