#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cpu/CpuFixture.h"
#include "support/TestRoms.h"

namespace {

// Stands in for the PPU and APU registers: the cartridges' start-up code
// waits for vertical blank by polling $2002, so bit 7 always reads set;
// their text output to the PPU is dropped.
class RegisterStub : public CBusComponent {
public:
    uint8_t Read(CBus*, uint16_t address) override { return address == 0x2002 ? 0x80 : 0x00; }
    void Write(CBus*, uint16_t, uint8_t) override {}
};

struct SingleCase {
    const char* file;
    // Failing lines the cartridge is expected to print besides undocumented
    // opcodes (those are no-ops on this CPU and always fail).
    const char* documentedFailures;
    bool passes;
};

void PrintTo(const SingleCase& c, std::ostream* out) { *out << c.file; }

// The instruction-test singles are plain 32 KB cartridges that report on
// the CPU alone: $6000 holds the status (0 = passed, $80 = running), $6001-
// $6003 the signature $DE $B0 $61, and $6004 on the text, one failing
// opcode per line ("4B ASR #n").
class InstrTestSingles : public CpuFixture, public ::testing::WithParamInterface<SingleCase> {};

TEST_P(InstrTestSingles, ReportsOnlyExpectedFailures) {
    const SingleCase& single = GetParam();
    REQUIRE_TEST_ROM(path, std::string("instr_test-v5/rom_singles/") + single.file);
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GE(image.size(), 16u + 0x8000u);
    ASSERT_EQ(image[4], 2) << "a 32 KB program";
    for (size_t i = 0; i < 0x8000; ++i) m_rom.Data()[i] = image[16 + i];

    RegisterStub registers;
    CMemory programRam(0x2000);
    programRam.m_bankShift = 13;
    programRam.m_offsetMask = 0x1FFF;
    m_bus->MapRange(&registers, 0, 0xFFFF, MAP_READ | MAP_WRITE, 0x2000, 0x4FFF);
    m_bus->MapRange(&programRam, 0, 0x1FFF, MAP_READ | MAP_WRITE, 0x6000, 0x7FFF);
    m_system.Reset();

    const uint8_t* result = programRam.Data();
    auto finished = [&] { return result[1] == 0xDE && result[2] == 0xB0 && result[3] == 0x61 && result[0] < 0x80; };
    constexpr long INSTRUCTION_LIMIT = 20'000'000;
    long instructions = 0;
    while (!finished() && instructions < INSTRUCTION_LIMIT) {
        RunInstruction();
        ++instructions;
    }
    ASSERT_TRUE(finished()) << "no result after " << instructions << " instructions";

    std::string text;
    for (size_t i = 4; i < programRam.m_size && result[i] != 0; ++i) text.push_back(static_cast<char>(result[i]));
    std::string documented;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // A failing-opcode line starts with the opcode in hex and a space.
        if (line.size() < 3 || line[2] != ' ' || !std::isxdigit(static_cast<unsigned char>(line[0])) ||
            !std::isxdigit(static_cast<unsigned char>(line[1]))) {
            continue;
        }
        const auto opcode = static_cast<uint8_t>(std::stoi(line.substr(0, 2), nullptr, 16));
        if (!IsUndocumented(opcode)) documented += line + "\n";
    }
    EXPECT_EQ(documented, single.documentedFailures) << text;
    EXPECT_EQ(result[0] == 0, single.passes) << text;
}

// 15-brk fails on D: BRK clears D here as interrupt entry does, where the
// NMOS 6502 leaves it as it was.
INSTANTIATE_TEST_SUITE_P(
    Cartridges, InstrTestSingles,
    ::testing::Values(SingleCase{"01-basics.nes", "", true}, SingleCase{"02-implied.nes", "", true},
                      SingleCase{"03-immediate.nes", "", false}, SingleCase{"04-zero_page.nes", "", false},
                      SingleCase{"05-zp_xy.nes", "", false}, SingleCase{"06-absolute.nes", "", false},
                      SingleCase{"07-abs_xy.nes", "", false}, SingleCase{"08-ind_x.nes", "", false},
                      SingleCase{"09-ind_y.nes", "", false}, SingleCase{"10-branches.nes", "", true},
                      SingleCase{"11-stack.nes", "", true}, SingleCase{"12-jmp_jsr.nes", "", true},
                      SingleCase{"13-rts.nes", "", true}, SingleCase{"14-rti.nes", "", true},
                      SingleCase{"15-brk.nes", "00 BRK\n", false}, SingleCase{"16-special.nes", "", true}),
    [](const ::testing::TestParamInfo<SingleCase>& param) {
        std::string name = param.param.file;
        name = name.substr(0, name.find('.'));
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

}  // namespace
