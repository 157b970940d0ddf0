#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "cartridge/Cartridge.h"
#include "cpu/CpuFixture.h"
#include "support/TestRoms.h"

namespace {

using NestestTest = CpuFixture;

// One line of nestest.log: the state before an instruction and the cycles
// run before it (counted from 7, where the reference's reset left it).
struct TraceLine {
    uint16_t pc = 0;
    uint8_t a = 0, x = 0, y = 0, p = 0, s = 0;
    long cycles = 0;
};

bool ParseTraceLine(const std::string& line, TraceLine& out) {
    unsigned pc = 0, a = 0, x = 0, y = 0, p = 0, s = 0;
    long cycles = 0;
    if (std::sscanf(line.c_str(), "%4x", &pc) != 1) return false;
    const size_t registers = line.find("A:");
    const size_t cycleField = line.find("CYC:");
    if (registers == std::string::npos || cycleField == std::string::npos) return false;
    if (std::sscanf(line.c_str() + registers, "A:%2x X:%2x Y:%2x P:%2x SP:%2x", &a, &x, &y, &p, &s) != 5) return false;
    if (std::sscanf(line.c_str() + cycleField, "CYC:%ld", &cycles) != 1) return false;
    out = {static_cast<uint16_t>(pc), static_cast<uint8_t>(a), static_cast<uint8_t>(x), static_cast<uint8_t>(y),
           static_cast<uint8_t>(p),   static_cast<uint8_t>(s), cycles};
    return true;
}

// nestest's automatic mode: started at $C000 it runs the documented-opcode
// tests and then the undocumented ones, keeping the number of the first
// failure in $02 and $03 (0 = all passed). Every instruction of the run
// matches the reference trace in PC, registers, status, stack pointer and
// cycles.
TEST_F(NestestTest, MatchesTheReferenceTrace) {
    REQUIRE_TEST_ROM(path, "nestest/nestest.nes");
    REQUIRE_TEST_ROM(logPath, "nestest/nestest.log");
    // Loaded as a cartridge, so that its one 16 KB bank answers at $C000 and
    // again at $8000 as on the console.
    ASSERT_TRUE(m_system.m_cartridge->Load(path.string()));
    ASSERT_EQ(m_system.m_cartridge->m_prgRomBanks, 1) << "nestest has one 16 KB program bank";
    m_system.m_tvSystem = TV_NTSC;
    std::vector<TraceLine> reference;
    std::ifstream log(logPath);
    for (std::string line; std::getline(log, line);) {
        TraceLine parsed;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        ASSERT_TRUE(ParseTraceLine(line, parsed)) << "unreadable reference line: " << line;
        reference.push_back(parsed);
    }
    ASSERT_GT(reference.size(), 8000u);

    m_system.Reset();
    m_cpu->m_pc = 0xC000;
    m_cpu->m_p = 0x24;
    m_cpu->m_s = 0xFD;
    long cycles = reference.front().cycles;
    for (size_t i = 0; i < reference.size(); ++i) {
        const TraceLine& want = reference[i];
        const TraceLine have{m_cpu->m_pc, m_cpu->m_a, m_cpu->m_x, m_cpu->m_y, m_cpu->m_p, m_cpu->m_s, cycles};
        const bool same = have.pc == want.pc && have.a == want.a && have.x == want.x && have.y == want.y &&
                          have.p == want.p && have.s == want.s && have.cycles == want.cycles;
        ASSERT_TRUE(same) << "line " << i + 1 << std::hex << std::uppercase << ": have PC " << have.pc << " A "
                          << +have.a << " X " << +have.x << " Y " << +have.y << " P " << +have.p << " SP " << +have.s
                          << std::dec << " CYC " << have.cycles << ", want PC " << std::hex << want.pc << " A "
                          << +want.a << " X " << +want.x << " Y " << +want.y << " P " << +want.p << " SP "
                          << +want.s << std::dec << " CYC " << want.cycles;
        RunInstruction();
        cycles += m_cpu->m_cycleCountdown;
    }
    EXPECT_EQ(Peek(0x0002), 0x00) << "number of the first failing documented test";
    EXPECT_EQ(Peek(0x0003), 0x00) << "number of the first failing undocumented test";
}

}  // namespace
