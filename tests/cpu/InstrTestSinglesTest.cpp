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

// The instruction-test singles are plain 32 KB cartridges that report on
// the CPU alone: $6000 holds the status (0 = passed, $80 = running), $6001-
// $6003 the signature $DE $B0 $61, and $6004 on the text, one failing
// opcode per line ("4B ASR #n").
class InstrTestSingles : public CpuFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(InstrTestSingles, PassesWithoutFailingOpcodes) {
    const char* single = GetParam();
    REQUIRE_TEST_ROM(path, std::string("instr_test-v5/rom_singles/") + single);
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
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // A failing-opcode line starts with the opcode in hex and a space.
        const bool failingOpcode = line.size() >= 3 && line[2] == ' ' &&
                                   std::isxdigit(static_cast<unsigned char>(line[0])) &&
                                   std::isxdigit(static_cast<unsigned char>(line[1]));
        EXPECT_FALSE(failingOpcode) << line;
    }
    EXPECT_EQ(result[0], 0) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Cartridges, InstrTestSingles,
    ::testing::Values("01-basics.nes", "02-implied.nes", "03-immediate.nes", "04-zero_page.nes", "05-zp_xy.nes",
                      "06-absolute.nes", "07-abs_xy.nes", "08-ind_x.nes", "09-ind_y.nes", "10-branches.nes",
                      "11-stack.nes", "12-jmp_jsr.nes", "13-rts.nes", "14-rti.nes", "15-brk.nes", "16-special.nes"),
    [](const ::testing::TestParamInfo<const char*>& param) {
        std::string name = param.param;
        name = name.substr(0, name.find('.'));
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

}  // namespace
