#include <gtest/gtest.h>

#include <string>

#include "app/MemoryRenderer.h"
#include "cartridge/Cartridge.h"
#include "support/TestRoms.h"
#include "system/Bus.h"
#include "system/Clock.h"
#include "system/System.h"

namespace {

// The instruction tests for every documented opcode: a 256 KB MMC1
// cartridge with character RAM whose program switches through its sixteen
// program banks and reports through the program RAM at $6000 (status, the
// signature $DE $B0 $61, then text). All sixteen pass.
TEST(MapperCartridgeTest, Mmc1InstructionTestsRunToTheirReport) {
    REQUIRE_TEST_ROM(path, "instr_test-v5/official_only.nes");
    CSystem system;
    system.BuildComponents();
    CMemoryRenderer video;
    CMemorySoundRenderer sound;
    system.ConnectRenderer(&video);
    system.ConnectSoundRenderer(&sound);
    ASSERT_TRUE(system.m_cartridge->Load(path.string()));
    system.m_tvSystem = TV_NTSC;
    system.Reset();

    CBus* cpuBus = GetComponentAs<CBus>(&system, SLOT_CPU_BUS);
    auto finished = [&] {
        return cpuBus->Read(0x6001) == 0xDE && cpuBus->Read(0x6002) == 0xB0 && cpuBus->Read(0x6003) == 0x61 &&
               cpuBus->Read(0x6000) < 0x80;
    };
    constexpr int FRAME_LIMIT = 6000;
    int frames = 0;
    while (!finished() && frames < FRAME_LIMIT) {
        system.m_clock->RunFrame();
        ++frames;
    }
    ASSERT_TRUE(finished()) << "no result after " << frames << " frames";
    std::string text;
    for (uint16_t address = 0x6004; address < 0x8000 && cpuBus->Read(address) != 0; ++address) {
        text.push_back(static_cast<char>(cpuBus->Read(address)));
    }
    EXPECT_EQ(cpuBus->Read(0x6000), 0) << text;
    EXPECT_NE(text.find("All 16 tests passed"), std::string::npos) << text;
}

}  // namespace
