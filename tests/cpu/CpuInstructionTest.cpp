#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cpu/CpuFixture.h"

namespace {

using Access = AccessLog::Access;
using CpuInstructionTest = CpuFixture;

// Effective addresses, the zero-page wraps and the 16-bit wrap, with the
// cycle counts that never depend on a page crossing.
TEST_F(CpuInstructionTest, AddressingModes) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        uint8_t x;
        uint8_t y;
        uint8_t a;
        int cycles;
    };
    const std::vector<Case> cases = {
        {"LDA ($FF),Y takes the pointer from $00FF and $0000", {0xB1, 0xFF}, 0, 5, 0xA2, 5},
        {"LDA ($FE,X) with X=1 does the same", {0xA1, 0xFE}, 1, 0, 0xA1, 6},
        {"LDA ($80,X) wraps the pointer address in page zero", {0xA1, 0x80}, 0x80, 0, 0xA3, 6},
        {"LDA $FF,X wraps to $0000", {0xB5, 0xFF}, 1, 0, 0x03, 4},
        {"LDA $FFFF,X wraps to $0000", {0xBD, 0xFF, 0xFF}, 1, 0, 0x03, 4},
        {"LDX $FF,Y wraps to $0001", {0xB6, 0xFF}, 0, 2, 0x05, 4},
        {"LDA $12F0,X crossing a page takes 4", {0xBD, 0xF0, 0x12}, 0x20, 0, 0xA4, 4},
        {"ORA $12F0,X takes 5", {0x1D, 0xF0, 0x12}, 0x20, 0, 0xA4, 5},
        {"ORA $1200,X takes 5 without a crossing", {0x1D, 0x10, 0x12}, 0x00, 0, 0xA5, 5},
        {"LDA $0300,Y", {0xB9, 0x00, 0x03}, 0, 0x10, 0xA4, 4},
        {"LDA $0340", {0xAD, 0x40, 0x03}, 0, 0, 0xA1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAt(0x8000);
        Poke(0x0000, {0x03, 0x05});
        Poke(0x00FF, {0x40});
        Poke(0x0340, {0xA1});
        Poke(0x0345, {0xA2});
        Poke(0x0503, {0xA3});
        Poke(0x0310, {0xA4});  // $1310 and $0310 are the same RAM cell
        Poke(0x0210, {0xA5});
        for (size_t i = 0; i < c.code.size(); ++i) Poke(static_cast<uint16_t>(0x8000 + i), {c.code[i]});
        m_cpu->m_x = c.x;
        m_cpu->m_y = c.y;
        RunInstruction();
        const uint8_t loaded = c.code[0] == 0xB6 ? m_cpu->m_x : m_cpu->m_a;
        EXPECT_EQ(loaded, c.a);
        EXPECT_EQ(static_cast<size_t>(m_cpu->m_pc), 0x8000 + c.code.size());
        EXPECT_EQ(m_cpu->m_cycleCountdown, c.cycles);
    }
}

TEST_F(CpuInstructionTest, JmpIndirectStaysInThePointersPage) {
    Poke(0x8000, {0x6C, 0xFF, 0x10});  // JMP ($10FF)
    ResetAt(0x8000);
    Poke(0x10FF, {0x34});
    Poke(0x1000, {0x12});
    Poke(0x1100, {0x56});
    RunInstruction();
    EXPECT_EQ(m_cpu->m_pc, 0x1234);
}

// Flags of the arithmetic, compare and bit-test instructions, all on a
// zero-page operand at $10.
TEST_F(CpuInstructionTest, ArithmeticAndCompareFlags) {
    struct Case {
        const char* name;
        uint8_t opcode;
        uint8_t a;
        uint8_t m;
        uint8_t pBefore;
        uint8_t aAfter;
        uint8_t pAfter;
    };
    const Case cases[] = {
        {"ADC ignores D: $09+$01 = $0A", 0x65, 0x09, 0x01, 0x28, 0x0A, 0x28},
        {"ADC signed overflow", 0x65, 0x50, 0x50, 0x20, 0xA0, 0xE0},
        {"ADC carry out and zero", 0x65, 0xFF, 0x01, 0x20, 0x00, 0x23},
        {"ADC carry in", 0x65, 0xFF, 0x00, 0x21, 0x00, 0x23},
        {"ADC negative overflow", 0x65, 0x80, 0xFF, 0x20, 0x7F, 0x61},
        {"ADC clears stale V and C", 0x65, 0x01, 0x01, 0x61, 0x03, 0x20},
        {"SBC #0 with C=0 subtracts 1", 0xE5, 0x05, 0x00, 0x20, 0x04, 0x21},
        {"SBC $00-$01 borrows", 0xE5, 0x00, 0x01, 0x21, 0xFF, 0xA0},
        {"SBC signed overflow", 0xE5, 0x80, 0x01, 0x21, 0x7F, 0x61},
        {"SBC ignores D", 0xE5, 0x10, 0x01, 0x29, 0x0F, 0x29},
        {"CMP equal sets Z and C", 0xC5, 0x40, 0x40, 0xA0, 0x40, 0x23},
        {"CMP #1 with A=0", 0xC5, 0x00, 0x01, 0x23, 0x00, 0xA0},
        {"CMP keeps V", 0xC5, 0x10, 0x20, 0x60, 0x10, 0xE0},
        {"CMP above", 0xC5, 0x90, 0x10, 0x20, 0x90, 0xA1},
        {"BIT copies bits 7 and 6 whatever A is", 0x24, 0x00, 0xC0, 0x21, 0x00, 0xE3},
        {"BIT clears N, V and Z", 0x24, 0xFF, 0x01, 0xE2, 0xFF, 0x20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Poke(0x8000, {c.opcode, 0x10});
        ResetAt(0x8000);
        Poke(0x0010, {c.m});
        m_cpu->m_a = c.a;
        m_cpu->m_p = c.pBefore;
        RunInstruction();
        EXPECT_EQ(m_cpu->m_a, c.aAfter);
        EXPECT_EQ(m_cpu->m_p, c.pAfter);
    }
}

// Results and flags of the register, shift and stack instructions that
// carry no memory operand.
TEST_F(CpuInstructionTest, RegisterShiftAndTransferResults) {
    struct Case {
        const char* name;
        uint8_t opcode;
        uint8_t a, x, y, pBefore;
        uint8_t aAfter, xAfter, yAfter, pAfter;
    };
    const Case cases[] = {
        {"ASL A", 0x0A, 0x81, 0, 0, 0x20, 0x02, 0, 0, 0x21},
        {"LSR A clears N", 0x4A, 0x01, 0, 0, 0xA0, 0x00, 0, 0, 0x23},
        {"ROL A takes C in", 0x2A, 0x40, 0, 0, 0x21, 0x81, 0, 0, 0xA0},
        {"ROR A takes C to bit 7", 0x6A, 0x02, 0, 0, 0x21, 0x81, 0, 0, 0xA0},
        {"INX wraps", 0xE8, 0, 0xFF, 0, 0x20, 0, 0x00, 0, 0x22},
        {"DEY wraps", 0x88, 0, 0, 0x00, 0x20, 0, 0, 0xFF, 0xA0},
        {"TAX", 0xAA, 0x80, 0x01, 0, 0x22, 0x80, 0x80, 0, 0xA0},
        {"TYA", 0x98, 0x01, 0, 0x00, 0x20, 0x00, 0, 0x00, 0x22},
        {"TXS sets no flags", 0x9A, 0, 0x00, 0, 0x20, 0, 0x00, 0, 0x20},
        {"SED", 0xF8, 0, 0, 0, 0x20, 0, 0, 0, 0x28},
        {"CLV", 0xB8, 0, 0, 0, 0x60, 0, 0, 0, 0x20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Poke(0x8000, {c.opcode});
        ResetAt(0x8000);
        m_cpu->m_a = c.a;
        m_cpu->m_x = c.x;
        m_cpu->m_y = c.y;
        m_cpu->m_p = c.pBefore;
        RunInstruction();
        EXPECT_EQ(m_cpu->m_a, c.aAfter);
        EXPECT_EQ(m_cpu->m_x, c.xAfter);
        EXPECT_EQ(m_cpu->m_y, c.yAfter);
        EXPECT_EQ(m_cpu->m_p, c.pAfter);
    }
}

// The exact bus traffic of instructions run from the logging block at
// $6000: a read-modify-write is one read and one write of its target, a
// store never reads its target, a branch not taken never reads its offset.
TEST_F(CpuInstructionTest, BusAccessOrder) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        std::vector<Access> accesses;
    };
    const std::vector<Case> cases = {
        {"INC abs", {0xEE, 0x00, 0x70},
         {{'R', 0x6000, 0xEE}, {'R', 0x6001, 0x00}, {'R', 0x6002, 0x70}, {'R', 0x7000, 0x41}, {'W', 0x7000, 0x42}}},
        {"ASL abs,X", {0x1E, 0xFF, 0x6F},
         {{'R', 0x6000, 0x1E}, {'R', 0x6001, 0xFF}, {'R', 0x6002, 0x6F}, {'R', 0x7000, 0x41}, {'W', 0x7000, 0x82}}},
        {"STA abs", {0x8D, 0x00, 0x70},
         {{'R', 0x6000, 0x8D}, {'R', 0x6001, 0x00}, {'R', 0x6002, 0x70}, {'W', 0x7000, 0x99}}},
        {"LDA abs", {0xAD, 0x00, 0x70},
         {{'R', 0x6000, 0xAD}, {'R', 0x6001, 0x00}, {'R', 0x6002, 0x70}, {'R', 0x7000, 0x41}}},
        {"BNE not taken", {0xD0, 0x10}, {{'R', 0x6000, 0xD0}}},
        {"BEQ taken", {0xF0, 0x10}, {{'R', 0x6000, 0xF0}, {'R', 0x6001, 0x10}}},
        {"JSR reads its high byte before pushing", {0x20, 0x00, 0x70},
         {{'R', 0x6000, 0x20}, {'R', 0x6001, 0x00}, {'R', 0x6002, 0x70}}},
        {"BRK skips its padding byte", {0x00, 0xAA}, {{'R', 0x6000, 0x00}}},
        {"undocumented $80 reads no operand", {0x80, 0x70}, {{'R', 0x6000, 0x80}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t i = 0; i < c.code.size(); ++i) Poke(static_cast<uint16_t>(0x6000 + i), {c.code[i]});
        Poke(0x7000, {0x41});
        ResetAt(0x6000);
        m_cpu->m_a = 0x99;
        m_cpu->m_x = 0x01;
        m_cpu->m_p = 0x22;  // Z set: BNE falls through, BEQ branches
        RunInstruction();
        EXPECT_EQ(m_log.m_log, c.accesses);
    }
}

// Opcode and operand bytes are the bytes the bus gives at the moment of the
// fetch: a store into code about to run, and a new map between two
// instructions, reach the next fetch.
TEST_F(CpuInstructionTest, FetchesSeeWrittenCodeAndNewMaps) {
    // STA $0305 turns the NOP at $0305 into INX while it runs in the same page.
    Poke(0x0300, {0x8D, 0x05, 0x03, 0xEA, 0xEA, 0xEA});
    ResetAt(0x0300);
    m_cpu->m_a = 0xE8;
    RunInstructions(4);
    EXPECT_EQ(m_cpu->m_x, 1) << "the stored INX ran";
    EXPECT_EQ(m_cpu->m_pc, 0x0306);

    CMemory other(0x8000);
    other.m_bankShift = 15;
    other.m_offsetMask = 0x7FFF;
    other.Data()[0x0001] = 0xA2;  // LDX #$42
    other.Data()[0x0002] = 0x42;
    Poke(0x8000, {0xEA, 0xEA, 0xEA, 0xEA});
    ResetAt(0x8000);
    RunInstruction();
    m_bus->MapRange(&other, 0, 0x7FFF, MAP_READ, 0x8000, 0xFFFF);
    RunInstruction();
    EXPECT_EQ(m_cpu->m_x, 0x42) << "the instruction after the new map came from the new block";
    m_bus->MapRange(&m_rom, 0, 0x7FFF, MAP_READ, 0x8000, 0xFFFF);
    RunInstruction();
    EXPECT_EQ(m_cpu->m_pc, 0x8004) << "the NOP at $8003 came from the ROM again";
}

// A register whose every access maps `replacement` over $8000-$FFFF, the way
// a mapper's bank switch moves what the program sees.
class RemappingRegister : public CBusComponent {
public:
    uint8_t Read(CBus* bus, uint16_t) override {
        bus->MapRange(replacement, 0, 0x7FFF, MAP_READ, 0x8000, 0xFFFF);
        return 0x11;
    }
    void Write(CBus* bus, uint16_t, uint8_t) override {
        bus->MapRange(replacement, 0, 0x7FFF, MAP_READ, 0x8000, 0xFFFF);
    }
    CMemory* replacement = nullptr;
};

// A map changed by an access of the program itself is seen by the very next
// read: the next instruction after a read, and the vector read BRK makes
// right after its pushes.
TEST_F(CpuInstructionTest, ReadsFollowMapChangesMadeByAccesses) {
    CMemory other(0x8000);
    other.m_bankShift = 15;
    other.m_offsetMask = 0x7FFF;
    other.Data()[0x0003] = 0xA2;  // LDX #$42 at $8003
    other.Data()[0x0004] = 0x42;
    other.Data()[0x7FFE] = 0x00;  // IRQ/BRK vector $A000
    other.Data()[0x7FFF] = 0xA0;
    RemappingRegister remapper;
    remapper.replacement = &other;

    m_bus->MapRange(&remapper, 0, 0xFFFF, MAP_READ, 0x5000, 0x50FF);
    Poke(0x8000, {0xAD, 0x00, 0x50, 0xEA, 0xEA});  // LDA $5000
    ResetAt(0x8000);
    RunInstructions(2);
    EXPECT_EQ(m_cpu->m_a, 0x11);
    EXPECT_EQ(m_cpu->m_x, 0x42) << "the instruction after the read came from the new block";

    m_bus->MapRange(&m_rom, 0, 0x7FFF, MAP_READ, 0x8000, 0xFFFF);
    m_bus->MapRange(&remapper, 0, 0xFFFF, MAP_WRITE, 0x0100, 0x01FF);
    Poke(0x8000, {0x00, 0xFF});  // BRK
    ResetAt(0x8000);
    RunInstruction();
    EXPECT_EQ(m_cpu->m_pc, 0xA000) << "the vector came from the block the pushes mapped";
    m_bus->MapRange(&m_rom, 0, 0x7FFF, MAP_READ, 0x8000, 0xFFFF);
    m_bus->MapRange(GetComponentAs<CMemory>(&m_system, SLOT_CPU_RAM), 0, 0x07FF, MAP_WRITE, 0x0100, 0x01FF);
}

TEST_F(CpuInstructionTest, Branches) {
    struct Case {
        const char* name;
        uint8_t opcode;
        uint8_t p;
        uint8_t offset;
        uint16_t pcAfter;
    };
    constexpr uint16_t AT = 0x8100;
    const Case cases[] = {
        {"BNE $FE loops on itself", 0xD0, 0x20, 0xFE, AT},
        {"BNE $80 lands 126 bytes before the opcode", 0xD0, 0x20, 0x80, AT - 126},
        {"BNE $7F", 0xD0, 0x20, 0x7F, AT + 2 + 127},
        {"BNE not taken", 0xD0, 0x22, 0x80, AT + 2},
        {"BEQ", 0xF0, 0x22, 0x04, AT + 6},
        {"BPL", 0x10, 0x20, 0x04, AT + 6},
        {"BMI not taken", 0x30, 0x20, 0x04, AT + 2},
        {"BVC not taken", 0x50, 0x60, 0x04, AT + 2},
        {"BVS", 0x70, 0x60, 0x04, AT + 6},
        {"BCC", 0x90, 0x20, 0x04, AT + 6},
        {"BCS not taken", 0xB0, 0x20, 0x04, AT + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Poke(AT, {c.opcode, c.offset});
        ResetAt(AT);
        m_cpu->m_p = c.p;
        RunInstruction();
        EXPECT_EQ(m_cpu->m_pc, c.pcAfter);
        EXPECT_EQ(m_cpu->m_cycleCountdown, 2) << "taken or not, a branch takes 2 cycles";
    }
}

TEST_F(CpuInstructionTest, JsrAndRts) {
    Poke(0x8000, {0x20, 0x00, 0x90});  // JSR $9000
    Poke(0x9000, {0x60});              // RTS
    ResetAt(0x8000);
    RunInstruction();
    EXPECT_EQ(m_cpu->m_pc, 0x9000);
    EXPECT_EQ(PulledWord(0xFE), 0x8002) << "JSR pushes its own address + 2";
    EXPECT_EQ(m_cpu->m_s, 0xFD);
    RunInstruction();
    EXPECT_EQ(m_cpu->m_pc, 0x8003);
    EXPECT_EQ(m_cpu->m_s, 0xFF);
}

// BRK pushes the address after its padding byte and P with bit 4 set; RTI
// comes back there and takes bit 4 from the pulled byte.
TEST_F(CpuInstructionTest, BrkAndRti) {
    Poke(0x8000, {0x00, 0xFF, 0xEA});
    Poke(IRQ_HANDLER, {0x40});
    ResetAt(0x8000);
    m_cpu->m_p = 0x29;  // D and C set, I clear
    m_cpu->m_irqRequest = true;
    RunInstruction();
    EXPECT_EQ(m_cpu->m_pc, IRQ_HANDLER);
    EXPECT_EQ(PulledWord(0xFE), 0x8002);
    EXPECT_EQ(Peek(0x01FD), 0x39);
    EXPECT_EQ(m_cpu->m_p, 0x25) << "I set, D cleared";
    EXPECT_TRUE(m_cpu->m_irqRequest) << "BRK leaves the request alone";
    EXPECT_EQ(m_cpu->m_pollCountdown, 1);
    m_cpu->m_irqRequest = false;  // RTI clears I, and a pending IRQ would be taken at once
    RunInstruction();
    EXPECT_EQ(m_cpu->m_pc, 0x8002);
    EXPECT_EQ(m_cpu->m_p, 0x39);
    EXPECT_EQ(m_cpu->m_s, 0xFF);
}

// PHP pushes bit 4 set as every NMOS 6502 does, whatever P holds.
TEST_F(CpuInstructionTest, PhpPushesBreakBitSet) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        uint8_t pushed;
    };
    const std::vector<Case> cases = {
        {"right after reset", {0x08}, 0x32},
        {"after PLP of $00", {0xA9, 0x00, 0x48, 0x28, 0x08}, 0x30},
        {"after PLP of $FF", {0xA9, 0xFF, 0x48, 0x28, 0x08}, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t i = 0; i < c.code.size(); ++i) Poke(static_cast<uint16_t>(0x8000 + i), {c.code[i]});
        ResetAt(0x8000);
        while (static_cast<size_t>(m_cpu->m_pc) < 0x8000 + c.code.size()) RunInstruction();
        EXPECT_EQ(m_cpu->m_s, 0xFE);
        EXPECT_EQ(Peek(0x01FF), c.pushed);
    }
    // PLP takes bit 4 as pulled; it stays in P until the next PLP or RTI.
    EXPECT_EQ(m_cpu->m_p, 0xFF);
}

TEST_F(CpuInstructionTest, PhaPlaAndStackWrap) {
    Poke(0x8000, {0x48, 0xA9, 0x00, 0x68});  // PHA; LDA #0; PLA
    ResetAt(0x8000);
    m_cpu->m_s = 0x00;
    m_cpu->m_a = 0x80;
    RunInstruction();
    EXPECT_EQ(Peek(0x0100), 0x80);
    EXPECT_EQ(m_cpu->m_s, 0xFF);
    RunInstructions(2);
    EXPECT_EQ(m_cpu->m_a, 0x80);
    EXPECT_EQ(m_cpu->m_s, 0x00);
    EXPECT_EQ(m_cpu->m_p & (FLAG_N | FLAG_Z), FLAG_N);
}

// The undocumented opcodes are one-byte NOPs with their table cycles: they
// read nothing beyond the opcode and change no register or flag.
TEST_F(CpuInstructionTest, UndocumentedOpcodesAreOneByteNops) {
    for (uint8_t opcode : UNDOCUMENTED_OPCODES) {
        SCOPED_TRACE(testing::Message() << "opcode $" << std::hex << static_cast<int>(opcode));
        Poke(0x6000, {opcode, 0x00, 0x00});
        ResetAt(0x6000);
        m_cpu->m_a = 0x11;
        m_cpu->m_x = 0x22;
        m_cpu->m_y = 0x33;
        m_cpu->m_p = 0xE1;
        RunInstruction();
        EXPECT_EQ(m_log.m_log, (std::vector<Access>{{'R', 0x6000, opcode}}));
        EXPECT_EQ(m_cpu->m_pc, 0x6001);
        EXPECT_EQ(m_cpu->m_a, 0x11);
        EXPECT_EQ(m_cpu->m_x, 0x22);
        EXPECT_EQ(m_cpu->m_y, 0x33);
        EXPECT_EQ(m_cpu->m_p, 0xE1);
        EXPECT_EQ(m_cpu->m_s, 0xFF);
    }
    const struct {
        uint8_t opcode;
        int cycles;
    } cycleCases[] = {{0x02, 2}, {0x03, 8}, {0x0C, 4}, {0xFF, 7}, {0x1C, 5}, {0xBB, 5}};
    for (const auto& c : cycleCases) {
        Poke(0x8000, {c.opcode});
        ResetAt(0x8000);
        RunInstruction();
        EXPECT_EQ(m_cpu->m_cycleCountdown, c.cycles) << "opcode " << static_cast<int>(c.opcode);
    }
    // $80's would-be operand runs as the next opcode.
    Poke(0x8000, {0x80, 0xE8});
    ResetAt(0x8000);
    RunInstructions(2);
    EXPECT_EQ(m_cpu->m_x, 1);
}

std::string ReadAll(std::FILE* file) {
    std::string text;
    std::rewind(file);
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text.push_back(static_cast<char>(c));
    return text;
}

TEST_F(CpuInstructionTest, TraceLinesShowStateBeforeEachInstruction) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    Poke(0x8000, {0xA9, 0x07, 0xEA, 0x4C, 0xF5, 0xC5});  // LDA #7; NOP; JMP $C5F5
    ResetAt(0x8000);
    m_cpu->m_p = 0x24;
    m_cpu->m_s = 0xFD;
    m_cpu->SetTrace(file);
    RunInstructions(3);
    m_cpu->SetTrace(nullptr);
    RunInstruction();
    EXPECT_EQ(ReadAll(file),
              "8000  A9 07     A:00 X:00 Y:00 P:24 SP:FD\n"
              "8002  EA        A:07 X:00 Y:00 P:24 SP:FD\n"
              "8003  4C F5 C5  A:07 X:00 Y:00 P:24 SP:FD\n");
    std::fclose(file);
}

// Operand bytes in the I/O register window are shown as ?? and not read a
// second time, so tracing cannot disturb a register such as $2002.
TEST_F(CpuInstructionTest, TraceDoesNotReadIoRegisters) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    Poke(0x1FFE, {0xA5, 0xAD});  // LDA $AD: its one operand byte is at $1FFF, below the window
    ResetAt(0x1FFE);
    m_cpu->SetTrace(file);
    RunInstruction();
    m_cpu->m_pc = 0x1FFF;  // $AD run as LDA absolute: operand bytes at $2000 and $2001
    RunInstruction();
    EXPECT_EQ(ReadAll(file),
              "1FFE  A5 AD     A:00 X:00 Y:00 P:22 SP:FF\n"
              "1FFF  AD ?? ??  A:00 X:00 Y:00 P:22 SP:FF\n");
    std::fclose(file);
}

// For every opcode that does not jump, the bytes the trace shows are the
// bytes the instruction consumed.
TEST_F(CpuInstructionTest, TraceLengthMatchesExecution) {
    const uint8_t controlFlow[] = {0x00, 0x20, 0x40, 0x4C, 0x60, 0x6C, 0x10, 0x30, 0x50, 0x70, 0x90, 0xB0, 0xD0, 0xF0};
    for (int opcode = 0; opcode < 256; ++opcode) {
        bool jumps = false;
        for (uint8_t candidate : controlFlow) jumps = jumps || candidate == opcode;
        if (jumps) continue;
        SCOPED_TRACE(testing::Message() << "opcode $" << std::hex << opcode);
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        Poke(0x8000, {static_cast<uint8_t>(opcode), 0x10, 0x02});
        ResetAt(0x8000);
        m_cpu->SetTrace(file);
        RunInstruction();
        m_cpu->SetTrace(nullptr);
        const std::string line = ReadAll(file);
        std::fclose(file);
        ASSERT_GE(line.size(), 14u);
        const std::string bytes = line.substr(6, 8);
        const size_t shown = bytes.find_last_not_of(' ') / 3 + 1;
        EXPECT_EQ(shown, m_cpu->m_pc - 0x8000u) << line;
    }
}

}  // namespace
