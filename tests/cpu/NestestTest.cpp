#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "cpu/CpuFixture.h"
#include "support/TestRoms.h"

namespace {

using NestestTest = CpuFixture;

// nestest's automatic mode: started at $C000 it runs the documented-opcode
// tests first and keeps the number of the first failure in $02 (0 = all
// passed), then goes on to the undocumented opcodes, reported in $03. Those
// are no-ops on this CPU, so the run stops at the first one fetched.
TEST_F(NestestTest, DocumentedOpcodesPass) {
    REQUIRE_TEST_ROM(path, "nestest/nestest.nes");
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    constexpr size_t HEADER_SIZE = 16;
    constexpr size_t PRG_BANK_SIZE = 0x4000;
    ASSERT_GE(image.size(), HEADER_SIZE);
    ASSERT_TRUE(image[0] == 'N' && image[1] == 'E' && image[2] == 'S' && image[3] == 0x1A) << "not an iNES image";
    ASSERT_EQ(image[4], 1) << "nestest has one 16 KB program bank";
    const size_t prgStart = HEADER_SIZE + ((image[6] & 0x04) != 0 ? 512 : 0);
    ASSERT_GE(image.size(), prgStart + PRG_BANK_SIZE);
    // The one bank answers at $8000 and again at $C000.
    for (size_t i = 0; i < PRG_BANK_SIZE; ++i) {
        m_rom.Data()[i] = image[prgStart + i];
        m_rom.Data()[PRG_BANK_SIZE + i] = image[prgStart + i];
    }

    m_system.Reset();
    m_cpu->m_pc = 0xC000;
    m_cpu->m_p = 0x24;
    m_cpu->m_s = 0xFD;

    constexpr int INSTRUCTION_LIMIT = 100000;
    int instructions = 0;
    while (!IsUndocumented(Peek(m_cpu->m_pc)) && instructions < INSTRUCTION_LIMIT) {
        RunInstruction();
        ++instructions;
    }
    ASSERT_LT(instructions, INSTRUCTION_LIMIT) << "never reached the undocumented section";
    const int documentedResult = Peek(0x0002);
    const int undocumentedResult = Peek(0x0003);
    RecordProperty("instructions", instructions);
    RecordProperty("result02", documentedResult);
    RecordProperty("result03", undocumentedResult);
    std::printf("nestest: stopped at $%04X after %d instructions; $02 = $%02X, $03 = $%02X\n", m_cpu->m_pc,
                instructions, documentedResult, undocumentedResult);
    EXPECT_EQ(documentedResult, 0x00) << "number of the first failing documented test";
}

}  // namespace
