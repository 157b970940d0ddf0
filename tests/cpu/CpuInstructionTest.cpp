#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cpu/CpuFixture.h"

namespace {

using Access = AccessLog::Access;
using CpuInstructionTest = CpuFixture;

// Effective addresses, the zero-page wraps and the 16-bit wrap, with the
// cycle counts: a read through abs,X, abs,Y or (zp),Y takes one more cycle
// when the index carries into the next page.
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
        {"LDA ($FF),Y crossing a page takes 6", {0xB1, 0xFF}, 0, 0xD0, 0xA6, 6},
        {"LDA ($FE,X) with X=1 does the same", {0xA1, 0xFE}, 1, 0, 0xA1, 6},
        {"LDA ($80,X) wraps the pointer address in page zero", {0xA1, 0x80}, 0x80, 0, 0xA3, 6},
        {"LDA $FF,X wraps to $0000", {0xB5, 0xFF}, 1, 0, 0x03, 4},
        {"LDA $FFFF,X wraps to $0000 and takes 5", {0xBD, 0xFF, 0xFF}, 1, 0, 0x03, 5},
        {"LDX $FF,Y wraps to $0001", {0xB6, 0xFF}, 0, 2, 0x05, 4},
        {"LDA $12F0,X crossing a page takes 5", {0xBD, 0xF0, 0x12}, 0x20, 0, 0xA4, 5},
        {"ORA $12F0,X crossing a page takes 5", {0x1D, 0xF0, 0x12}, 0x20, 0, 0xA4, 5},
        {"ORA $1200,X takes 4 without a crossing", {0x1D, 0x10, 0x12}, 0x00, 0, 0xA5, 4},
        {"LDA $0300,Y", {0xB9, 0x00, 0x03}, 0, 0x10, 0xA4, 4},
        {"LDX $02F0,Y crossing a page takes 5", {0xBE, 0xF0, 0x02}, 0, 0x20, 0xA4, 5},
        {"undocumented NOP $02F0,X crossing a page takes 5", {0x1C, 0xF0, 0x02}, 0x20, 0, 0x00, 5},
        {"undocumented LAS $0300,Y takes 4", {0xBB, 0x00, 0x03}, 0, 0x10, 0xA4, 4},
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
        Poke(0x0410, {0xA6});
        for (size_t i = 0; i < c.code.size(); ++i) Poke(static_cast<uint16_t>(0x8000 + i), {c.code[i]});
        m_cpu->m_x = c.x;
        m_cpu->m_y = c.y;
        m_cpu->m_s = 0xFF;  // LAS ANDs S in
        RunInstruction();
        const uint8_t loaded = c.code[0] == 0xB6 || c.code[0] == 0xBE ? m_cpu->m_x : m_cpu->m_a;
        EXPECT_EQ(loaded, c.a);
        EXPECT_EQ(static_cast<size_t>(m_cpu->m_pc), 0x8000 + c.code.size());
        EXPECT_EQ(m_cpu->m_cycleCountdown, c.cycles);
    }
}

// Stores and read-modify-write instructions take their fixed counts whether
// or not the index carries into the next page.
TEST_F(CpuInstructionTest, StoresAndModifiesKeepTheirCounts) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        int cycles;
    };
    const std::vector<Case> cases = {
        {"STA abs,X", {0x9D, 0xF0, 0x02}, 5},  {"STA abs,Y", {0x99, 0xF0, 0x02}, 5},
        {"STA (zp),Y", {0x91, 0x10}, 6},       {"INC abs,X", {0xFE, 0xF0, 0x02}, 7},
        {"ASL abs,X", {0x1E, 0xF0, 0x02}, 7},  {"SLO abs,Y", {0x1B, 0xF0, 0x02}, 7},
        {"DCP (zp),Y", {0xD3, 0x10}, 8},       {"SHY abs,X", {0x9C, 0xF0, 0x02}, 5},
        {"AHX (zp),Y", {0x93, 0x10}, 6},
    };
    for (const Case& c : cases) {
        for (const uint8_t index : {uint8_t{0x01}, uint8_t{0x20}}) {
            SCOPED_TRACE(testing::Message() << c.name << " with index $" << std::hex << static_cast<int>(index));
            for (size_t i = 0; i < c.code.size(); ++i) Poke(static_cast<uint16_t>(0x8000 + i), {c.code[i]});
            ResetAt(0x8000);
            Poke(0x0010, {0xF0, 0x02});
            m_cpu->m_x = index;
            m_cpu->m_y = index;
            RunInstruction();
            EXPECT_EQ(m_cpu->m_cycleCountdown, c.cycles);
        }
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
// $6000: a read-modify-write reads its target and writes it twice (the old
// value, then the new), a store never reads its target, a branch not taken
// never reads its offset, an indexed store or read-modify-write first reads
// the address with the index added to the low byte alone, an indexed read
// does so only when the index carries into the next page, and a one-byte
// instruction reads the byte after it.
TEST_F(CpuInstructionTest, BusAccessOrder) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        std::vector<Access> accesses;
    };
    const std::vector<Case> cases = {
        {"INC abs writes the old value, then the new", {0xEE, 0x00, 0x70},
         {{'R', 0x6000, 0xEE}, {'R', 0x6001, 0x00}, {'R', 0x6002, 0x70}, {'R', 0x7000, 0x41}, {'W', 0x7000, 0x41},
          {'W', 0x7000, 0x42}}},
        {"ASL abs,X", {0x1E, 0xFF, 0x6F},
         {{'R', 0x6000, 0x1E}, {'R', 0x6001, 0xFF}, {'R', 0x6002, 0x6F}, {'R', 0x6F00, 0x00}, {'R', 0x7000, 0x41},
          {'W', 0x7000, 0x41}, {'W', 0x7000, 0x82}}},
        {"STA abs,X in one page reads its target first", {0x9D, 0x00, 0x70},
         {{'R', 0x6000, 0x9D}, {'R', 0x6001, 0x00}, {'R', 0x6002, 0x70}, {'R', 0x7001, 0x00}, {'W', 0x7001, 0x99}}},
        {"LDA abs,X across a page reads the uncarried address first", {0xBD, 0xFF, 0x6F},
         {{'R', 0x6000, 0xBD}, {'R', 0x6001, 0xFF}, {'R', 0x6002, 0x6F}, {'R', 0x6F00, 0x00}, {'R', 0x7000, 0x41}}},
        {"LDA abs,X in one page reads once", {0xBD, 0x00, 0x70},
         {{'R', 0x6000, 0xBD}, {'R', 0x6001, 0x00}, {'R', 0x6002, 0x70}, {'R', 0x7001, 0x99}}},
        {"TAX reads the next byte", {0xAA, 0x55}, {{'R', 0x6000, 0xAA}, {'R', 0x6001, 0x55}}},
        {"undocumented ISC abs", {0xEF, 0x00, 0x70},
         {{'R', 0x6000, 0xEF}, {'R', 0x6001, 0x00}, {'R', 0x6002, 0x70}, {'R', 0x7000, 0x41}, {'W', 0x7000, 0x41},
          {'W', 0x7000, 0x42}}},
        {"STA abs", {0x8D, 0x00, 0x70},
         {{'R', 0x6000, 0x8D}, {'R', 0x6001, 0x00}, {'R', 0x6002, 0x70}, {'W', 0x7000, 0x99}}},
        {"LDA abs", {0xAD, 0x00, 0x70},
         {{'R', 0x6000, 0xAD}, {'R', 0x6001, 0x00}, {'R', 0x6002, 0x70}, {'R', 0x7000, 0x41}}},
        {"BNE not taken", {0xD0, 0x10}, {{'R', 0x6000, 0xD0}}},
        {"BEQ taken", {0xF0, 0x10}, {{'R', 0x6000, 0xF0}, {'R', 0x6001, 0x10}}},
        {"JSR reads its high byte before pushing", {0x20, 0x00, 0x70},
         {{'R', 0x6000, 0x20}, {'R', 0x6001, 0x00}, {'R', 0x6002, 0x70}}},
        {"BRK reads its padding byte and skips it", {0x00, 0xAA}, {{'R', 0x6000, 0x00}, {'R', 0x6001, 0xAA}}},
        {"undocumented NOP #imm takes its operand", {0x80, 0x70}, {{'R', 0x6000, 0x80}, {'R', 0x6001, 0x70}}},
        {"undocumented NOP abs reads its address", {0x0C, 0x00, 0x70},
         {{'R', 0x6000, 0x0C}, {'R', 0x6001, 0x00}, {'R', 0x6002, 0x70}, {'R', 0x7000, 0x41}}},
        {"undocumented SAX abs stores A AND X", {0x8F, 0x00, 0x70},
         {{'R', 0x6000, 0x8F}, {'R', 0x6001, 0x00}, {'R', 0x6002, 0x70}, {'W', 0x7000, 0x01}}},
        {"a halting opcode reads the next byte, then nothing more", {0x02, 0x70},
         {{'R', 0x6000, 0x02}, {'R', 0x6001, 0x70}}},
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
        int cycles;
    };
    // Page crossing is judged against the address after the branch: $8182
    // for the branch at AT.
    constexpr uint16_t AT = 0x8180;
    const Case cases[] = {
        {"BNE $FE loops on itself", 0xD0, 0x20, 0xFE, AT, 3},
        {"BNE $80 lands 126 bytes before the opcode", 0xD0, 0x20, 0x80, AT - 126, 3},
        {"BNE $7F lands in the next page", 0xD0, 0x20, 0x7F, AT + 2 + 127, 4},
        {"BNE not taken", 0xD0, 0x22, 0x80, AT + 2, 2},
        {"BEQ", 0xF0, 0x22, 0x04, AT + 6, 3},
        {"BPL", 0x10, 0x20, 0x04, AT + 6, 3},
        {"BMI not taken", 0x30, 0x20, 0x04, AT + 2, 2},
        {"BVC not taken", 0x50, 0x60, 0x04, AT + 2, 2},
        {"BVS", 0x70, 0x60, 0x04, AT + 6, 3},
        {"BCC", 0x90, 0x20, 0x04, AT + 6, 3},
        {"BCS not taken", 0xB0, 0x20, 0x04, AT + 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Poke(AT, {c.opcode, c.offset});
        ResetAt(AT);
        m_cpu->m_p = c.p;
        RunInstruction();
        EXPECT_EQ(m_cpu->m_pc, c.pcAfter);
        EXPECT_EQ(m_cpu->m_cycleCountdown, c.cycles);
    }
}

// A DEX/BNE delay loop: 5 cycles a pass and 4 for the last, one more a pass
// when the branch goes back into the previous page. Programs that tell NTSC
// from PAL count such passes between two vertical blanks.
TEST_F(CpuInstructionTest, TimedLoopCycles) {
    struct Case {
        const char* name;
        uint16_t at;
        int cycles;
    };
    const Case cases[] = {
        {"in one page", 0x8100, 2 + 99 * 5 + 4},
        {"branching back across a page", 0x80FC, 2 + 99 * 6 + 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Poke(c.at, {0xA2, 100, 0xCA, 0xD0, 0xFD});  // LDX #100; loop: DEX; BNE loop
        ResetAt(c.at);
        int cycles = 0;
        while (m_cpu->m_pc != c.at + 5) {
            RunInstruction();
            cycles += m_cpu->m_cycleCountdown;
        }
        EXPECT_EQ(cycles, c.cycles);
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
// comes back there without bit 4 in P.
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
    EXPECT_EQ(m_cpu->m_p, 0x2D) << "I set, D left as it was";
    EXPECT_TRUE(m_cpu->m_irqRequest) << "BRK leaves the request alone";
    m_cpu->m_irqRequest = false;  // RTI clears I, and a pending IRQ would be taken at once
    RunInstruction();
    EXPECT_EQ(m_cpu->m_pc, 0x8002);
    EXPECT_EQ(m_cpu->m_p, 0x29) << "bit 4 of the pulled byte is dropped";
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
        {"right after reset", {0x08}, 0x34},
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
    // P holds no bit 4: PLP drops it from the pulled byte.
    EXPECT_EQ(m_cpu->m_p, 0xEF);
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

// The undocumented opcodes: what each kind does to the registers, flags and
// its zero-page operand at $10, how many bytes it takes and its cycles.
TEST_F(CpuInstructionTest, UndocumentedOpcodes) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        uint8_t a, x, p, m;
        uint8_t aAfter, xAfter, pAfter, mAfter;
        int cycles;
    };
    const std::vector<Case> cases = {
        {"NOP implied", {0x1A}, 0x11, 0x22, 0xE1, 0x33, 0x11, 0x22, 0xE1, 0x33, 2},
        {"NOP #imm", {0x80, 0xFF}, 0x11, 0x22, 0xE1, 0x33, 0x11, 0x22, 0xE1, 0x33, 2},
        {"NOP zp", {0x04, 0x10}, 0x11, 0x22, 0xE1, 0x33, 0x11, 0x22, 0xE1, 0x33, 3},
        {"NOP zp,X", {0x14, 0x10}, 0x11, 0x00, 0xE1, 0x33, 0x11, 0x00, 0xE1, 0x33, 4},
        {"NOP abs", {0x0C, 0x10, 0x00}, 0x11, 0x22, 0xE1, 0x33, 0x11, 0x22, 0xE1, 0x33, 4},
        {"NOP abs,X", {0x1C, 0x10, 0x00}, 0x11, 0x00, 0xE1, 0x33, 0x11, 0x00, 0xE1, 0x33, 4},
        {"LAX zp", {0xA7, 0x10}, 0x11, 0x22, 0x20, 0x80, 0x80, 0x80, 0xA0, 0x80, 3},
        {"SAX zp", {0x87, 0x10}, 0xF0, 0x3C, 0x22, 0x00, 0xF0, 0x3C, 0x22, 0x30, 3},
        {"DCP zp", {0xC7, 0x10}, 0x40, 0x00, 0x20, 0x41, 0x40, 0x00, 0x23, 0x40, 5},
        {"ISC zp", {0xE7, 0x10}, 0x40, 0x00, 0x21, 0x3F, 0x00, 0x00, 0x23, 0x40, 5},
        {"SLO zp", {0x07, 0x10}, 0x01, 0x00, 0x20, 0x81, 0x03, 0x00, 0x21, 0x02, 5},
        {"RLA zp", {0x27, 0x10}, 0xFF, 0x00, 0x21, 0x40, 0x81, 0x00, 0xA0, 0x81, 5},
        {"SRE zp", {0x47, 0x10}, 0x01, 0x00, 0x20, 0x03, 0x00, 0x00, 0x23, 0x01, 5},
        {"RRA zp adds with the carry ROR leaves", {0x67, 0x10}, 0x01, 0x00, 0x20, 0x03, 0x03, 0x00, 0x20, 0x01, 5},
        {"ANC copies N into C", {0x0B, 0x80}, 0xFF, 0x00, 0x20, 0x00, 0x80, 0x00, 0xA1, 0x00, 2},
        {"ALR", {0x4B, 0x03}, 0xFF, 0x00, 0x20, 0x00, 0x01, 0x00, 0x21, 0x00, 2},
        {"ARR takes C from bit 6 and V from bits 6 and 5", {0x6B, 0xC0}, 0xFF, 0x00, 0x21, 0x00, 0xE0, 0x00, 0xA1,
         0x00, 2},
        {"ARR with bits 6 and 5 differing sets V", {0x6B, 0x40}, 0xFF, 0x00, 0x20, 0x00, 0x20, 0x00, 0x60, 0x00, 2},
        {"AXS", {0xCB, 0x01}, 0x0F, 0xF3, 0x20, 0x00, 0x0F, 0x02, 0x21, 0x00, 2},
        {"AXS borrows", {0xCB, 0x05}, 0x0F, 0xF3, 0x21, 0x00, 0x0F, 0xFE, 0xA0, 0x00, 2},
        {"SBC #imm ($EB)", {0xEB, 0x01}, 0x00, 0x00, 0x21, 0x00, 0xFF, 0x00, 0xA0, 0x00, 2},
        {"LXA loads A and X", {0xAB, 0x5A}, 0x0F, 0x00, 0x20, 0x00, 0x5A, 0x5A, 0x20, 0x00, 2},
        {"XAA", {0x8B, 0xFF}, 0x00, 0x3C, 0x20, 0x00, 0x2C, 0x3C, 0x20, 0x00, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t i = 0; i < c.code.size(); ++i) Poke(static_cast<uint16_t>(0x8000 + i), {c.code[i]});
        ResetAt(0x8000);
        Poke(0x0010, {c.m});
        m_cpu->m_a = c.a;
        m_cpu->m_x = c.x;
        m_cpu->m_p = c.p;
        RunInstruction();
        EXPECT_EQ(m_cpu->m_a, c.aAfter);
        EXPECT_EQ(m_cpu->m_x, c.xAfter);
        EXPECT_EQ(m_cpu->m_p, c.pAfter);
        EXPECT_EQ(Peek(0x0010), c.mAfter);
        EXPECT_EQ(static_cast<size_t>(m_cpu->m_pc), 0x8000 + c.code.size()) << "bytes taken";
        EXPECT_EQ(m_cpu->m_cycleCountdown, c.cycles);
    }
}

// SHX, SHY, AHX and TAS store the register ANDed with the base address's
// high byte + 1; when the index carries, that value is the target's high
// byte too. LAS loads memory AND S into A, X and S.
TEST_F(CpuInstructionTest, UnstableStoresAndLas) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        uint8_t x, y;
        uint16_t target;
        uint8_t stored;
    };
    // A = $3C throughout.
    const std::vector<Case> cases = {
        {"SHX $0200,Y", {0x9E, 0x00, 0x02}, 0xF7, 0x05, 0x0205, 0x03},
        {"SHY $0200,X", {0x9C, 0x00, 0x02}, 0x05, 0xF6, 0x0205, 0x02},
        {"AHX $0200,Y", {0x9F, 0x00, 0x02}, 0xFF, 0x05, 0x0205, 0x3C & 0x03},
        {"AHX ($20),Y", {0x93, 0x20}, 0xFF, 0x05, 0x0205, 0x3C & 0x03},
        {"TAS $0200,Y sets S to A AND X", {0x9B, 0x00, 0x02}, 0xF7, 0x05, 0x0205, 0x34 & 0x03},
        {"SHX $02F0,Y carrying: the stored value is the high byte", {0x9E, 0xF0, 0x02}, 0xF5, 0x20, 0x0110, 0x01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t i = 0; i < c.code.size(); ++i) Poke(static_cast<uint16_t>(0x8000 + i), {c.code[i]});
        ResetAt(0x8000);
        Poke(0x0020, {0x00, 0x02});
        Poke(c.target, {0xEE});
        m_cpu->m_a = 0x3C;
        m_cpu->m_x = c.x;
        m_cpu->m_y = c.y;
        RunInstruction();
        EXPECT_EQ(Peek(c.target), c.stored);
        EXPECT_EQ(static_cast<size_t>(m_cpu->m_pc), 0x8000 + c.code.size());
        if (c.code[0] == 0x9B) {
            EXPECT_EQ(m_cpu->m_s, 0x34);
        }
    }

    Poke(0x8000, {0xBB, 0x00, 0x02});  // LAS $0200,Y
    ResetAt(0x8000);
    Poke(0x0200, {0xF5});
    m_cpu->m_s = 0x3F;
    RunInstruction();
    EXPECT_EQ(m_cpu->m_a, 0x35);
    EXPECT_EQ(m_cpu->m_x, 0x35);
    EXPECT_EQ(m_cpu->m_s, 0x35);
}

// A halting opcode stops the CPU where it stands: no instruction and no
// interrupt runs after it, until a reset starts the CPU again.
TEST_F(CpuInstructionTest, HaltingOpcodesStopTheCpuUntilReset) {
    const uint8_t halting[] = {0x02, 0x12, 0x22, 0x32, 0x42, 0x52, 0x62, 0x72, 0x92, 0xB2, 0xD2, 0xF2};
    for (uint8_t opcode : halting) {
        SCOPED_TRACE(testing::Message() << "opcode $" << std::hex << static_cast<int>(opcode));
        Poke(0x8000, {0xEA, opcode, 0xE8, 0xE8});
        ResetAt(0x8000);
        m_cpu->m_p = 0x22;
        RunInstructions(2);
        m_cpu->m_nmiRequest = true;
        m_cpu->m_irqRequest = true;
        for (int i = 0; i < 100000; ++i) m_cpu->Step();
        EXPECT_EQ(m_cpu->m_pc, 0x8001);
        EXPECT_EQ(m_cpu->m_x, 0) << "nothing after it ran";
        EXPECT_EQ(m_cpu->m_s, 0xFF) << "no interrupt was taken";
        ResetAt(0x8002);
        RunInstruction();
        EXPECT_EQ(m_cpu->m_x, 1) << "a reset starts the CPU again";
    }
}

// A write to $4014 stops the CPU for the copy: the DMA unit halts it on the
// next opcode fetch, then needs an alignment cycle when that halt is on a get
// cycle (odd, counted as m_cycleCount counts): 513 or 514 cycles. A
// read-modify-write writes $4014 twice and still makes one copy.
TEST_F(CpuInstructionTest, SpriteDmaStallsTheCpu) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        int cycles;
    };
    // The first instruction starts on cycle 99 (the count of its first
    // cycle is 100): after a 4-cycle store the halt comes on count 104, after
    // a 3-cycle load and the store on 107.
    const std::vector<Case> cases = {
        {"halt on a put cycle", {0x8D, 0x14, 0x40}, 4 + 513},
        {"halt on a get cycle", {0xA5, 0x00, 0x8D, 0x14, 0x40}, 4 + 514},
        {"INC $4014: two writes, one copy", {0xEE, 0x14, 0x40}, 6 + 513},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t i = 0; i < c.code.size(); ++i) Poke(static_cast<uint16_t>(0x8000 + i), {c.code[i]});
        Poke(0x8000 + c.code.size(), {0xE8});
        m_system.Reset();
        m_cpu->m_pc = 0x8000;
        while (m_cpu->m_pc != 0x8000 + c.code.size()) RunInstruction();
        EXPECT_EQ(m_cpu->m_cycleCountdown, c.cycles);
        for (int i = 1; i < c.cycles; ++i) m_cpu->Step();
        EXPECT_EQ(m_cpu->m_x, 0) << "no instruction during the copy";
        m_cpu->Step();
        EXPECT_EQ(m_cpu->m_x, 1);
    }
}

// The reset button stops no clock: the get and put cycles keep their place,
// so a copy from the first instruction after a reset pressed an odd number
// of cycles after power-up halts on the other kind of cycle.
TEST_F(CpuInstructionTest, GetCyclesKeepTheirPlaceThroughTheResetButton) {
    Poke(0xFFFC, {0x00, 0x80});
    Poke(0x8000, {0x8D, 0x14, 0x40});
    for (const int cyclesBeforeReset : {0, 37, 38}) {
        SCOPED_TRACE(cyclesBeforeReset);
        m_system.Reset();
        for (int i = 0; i < cyclesBeforeReset; ++i) m_cpu->Step();
        if (cyclesBeforeReset != 0) m_system.PressReset();
        RunInstruction();
        EXPECT_EQ(m_cpu->m_cycleCountdown, 4 + ((cyclesBeforeReset & 1) != 0 ? 514 : 513));
    }
}

// A sample fetch of the delta-modulation channel halts the CPU on its first
// read from the cycle it comes on (writes run first), waits a cycle and reads
// on the next get cycle (odd counts): 3 cycles from a halt on a get cycle, 4
// from one on a put cycle. Inside a sprite copy, where the CPU is halted
// already, it takes a get cycle from the copy: 2, 1 or 3 at the copy's end.
TEST_F(CpuInstructionTest, SampleFetchTakesTheBusByWhereTheCpuStands) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        int cycle;  // of the instruction (and the copy after it), from 1; its count is 99 + cycle
        int stolen;
    };
    const std::vector<Case> cases = {
        {"LDA abs, operand read on a put cycle", {0xAD, 0x00, 0x60}, 3, 4},
        {"LDA abs, its read on a get cycle", {0xAD, 0x00, 0x60}, 4, 3},
        {"STA abs, its write: halt on the next opcode fetch (put)", {0x8D, 0x00, 0x60}, 4, 4},
        {"INC abs, first of its two writes", {0xEE, 0x00, 0x60}, 5, 4},
        {"INC abs, second write", {0xEE, 0x00, 0x60}, 6, 4},
        {"PHA, its push: halt on the next opcode fetch (get)", {0x48}, 3, 3},
        {"BRK, first of three pushes", {0x00, 0x00}, 3, 3},
        {"BRK, second push", {0x00, 0x00}, 4, 3},
        {"JSR, last cycle (a read, get)", {0x20, 0x00, 0x90}, 6, 3},
        {"STA $4014, its write: the copy's halt", {0x8D, 0x14, 0x40}, 4, 2},
        {"sprite copy, its halt", {0x8D, 0x14, 0x40}, 5, 2},
        {"sprite copy, the middle", {0x8D, 0x14, 0x40}, 4 + 200, 2},
        {"sprite copy, its last read", {0x8D, 0x14, 0x40}, 4 + 512, 1},
        {"sprite copy, its last cycle", {0x8D, 0x14, 0x40}, 4 + 513, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t i = 0; i < c.code.size(); ++i) Poke(static_cast<uint16_t>(0x8000 + i), {c.code[i]});
        ResetAt(0x8000);
        RunInstruction();
        for (int i = 1; i < c.cycle; ++i) m_cpu->Step();
        const int32_t before = m_cpu->m_cycleCountdown;
        EXPECT_EQ(m_cpu->StallForSampleFetch(false), c.stolen);
        EXPECT_EQ(m_cpu->m_cycleCountdown, before + c.stolen) << "the next instruction starts that much later";
    }
}

// Starting a sample on $4015 with the buffer empty fetches its first byte
// during the write itself: the store's write cycle, so 3 cycles. A sample
// that is playing, or a write that stops it, takes nothing.
TEST_F(CpuInstructionTest, StartingASampleFetchesDuringTheWrite) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;  // ends with the STA $4015 whose cycles are counted
        int cycles;
    };
    const std::vector<Case> cases = {
        {"start", {0xA9, 0x10, 0x8D, 0x15, 0x40}, 4 + 3},
        {"start again while the sample plays", {0xA9, 0x10, 0x8D, 0x13, 0x40, 0x8D, 0x15, 0x40, 0x8D, 0x15, 0x40},
         4},
        {"stop", {0xA9, 0x00, 0x8D, 0x15, 0x40}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t i = 0; i < c.code.size(); ++i) Poke(static_cast<uint16_t>(0x8000 + i), {c.code[i]});
        ResetAt(0x8000);
        while (m_cpu->m_pc != 0x8000 + c.code.size()) RunInstruction();
        EXPECT_EQ(m_cpu->m_cycleCountdown, c.cycles);
    }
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
              "1FFE  A5 AD     A:00 X:00 Y:00 P:24 SP:FF\n"
              "1FFF  AD ?? ??  A:00 X:00 Y:00 P:26 SP:FF\n");
    std::fclose(file);
}

// For every opcode that does not jump, the bytes the trace shows are the
// bytes the instruction consumed.
TEST_F(CpuInstructionTest, TraceLengthMatchesExecution) {
    // Jumps, and the halting opcodes, which stay on their own byte.
    const uint8_t controlFlow[] = {0x00, 0x20, 0x40, 0x4C, 0x60, 0x6C, 0x10, 0x30, 0x50, 0x70, 0x90, 0xB0, 0xD0, 0xF0,
                                   0x02, 0x12, 0x22, 0x32, 0x42, 0x52, 0x62, 0x72, 0x92, 0xB2, 0xD2, 0xF2};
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
