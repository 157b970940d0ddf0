#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "app/BatteryRam.h"
#include "app/MemoryRenderer.h"
#include "cartridge/Cartridge.h"
#include "system/Clock.h"
#include "system/Memory.h"
#include "system/StateStream.h"
#include "system/System.h"

// Our own cartridges for the Bandai FCG / LZ93D50 (16, 159), the Taito
// TC0690 (48) and the Tengen RAMBO-1 (64), in tests/cartridge/roms: each
// steps every bank through every window and mode and takes the board's
// counter interrupts. Each runs twice, the CPU running ahead and tick by
// tick, and the two must agree on every frame: CPU RAM, the interrupt line
// and the board's state, so every request lands on the cycle the tick-by-
// tick loop gives it.

namespace {

struct Console {
    Console() {
        m_system.BuildComponents();
        m_system.ConnectRenderer(&m_video);
        m_system.ConnectSoundRenderer(&m_sound);
    }
    ~Console() { m_system.m_cartridge->Unload(); }
    bool Load(const std::string& path) {
        if (!m_system.m_cartridge->Load(path)) return false;
        m_system.m_tvSystem = TV_NTSC;
        m_system.Reset();
        return true;
    }
    const uint8_t* Ram() { return GetComponentAs<CMemory>(&m_system, SLOT_CPU_RAM)->Data(); }
    std::vector<uint8_t> MapperState() {
        CStateWriter state;
        m_system.GetComponent(SLOT_MAPPER)->SaveState(state);
        return state.Data();
    }
    CSystem m_system;
    CMemoryRenderer m_video;
    CMemorySoundRenderer m_sound;
};

struct Cartridge {
    const char* name;
    const char* path;
    // The result's address: zero page on a board without program RAM, else
    // $6000 with the text from $6004.
    bool zeroPage;
    const char* passedText;
};

TEST(FamicomBoardCartridgeTest, EveryWindowAndCounterAsTheBoardWiresThemTickForTick) {
    const Cartridge cartridges[] = {
        {"Bandai FCG / LZ93D50, mapper 16", VARNIX_BANDAI_ROM, true, nullptr},
        {"Bandai LZ93D50 with the X24C01, mapper 159", VARNIX_BANDAI159_ROM, true, nullptr},
        {"Taito TC0690, mapper 48", VARNIX_TC0690_ROM, false, "TC0690: every bank"},
        {"Tengen RAMBO-1, mapper 64", VARNIX_RAMBO1_ROM, false, "RAMBO-1: every bank"},
    };
    for (const Cartridge& c : cartridges) {
        SCOPED_TRACE(c.name);
        if (std::string(c.path).empty() || !std::filesystem::exists(c.path)) {
            GTEST_SKIP() << "the board test cartridges were not built (no ca65/ld65)";
        }
        Console fast, plain;
        ASSERT_TRUE(fast.Load(c.path) && plain.Load(c.path));
        int frame = 0;
        for (; frame < 120; ++frame) {
            fast.m_system.m_clock->RunFrame();
            plain.m_system.m_clock->RunFrameTickByTick();
            ASSERT_TRUE(std::equal(fast.Ram(), fast.Ram() + 2048, plain.Ram())) << "CPU RAM, frame " << frame;
            ASSERT_EQ(fast.MapperState(), plain.MapperState()) << "the board, frame " << frame;
        }
        if (c.zeroPage) {
            EXPECT_EQ(fast.Ram()[0xF0], 0) << "the failed step";
            EXPECT_EQ(fast.Ram()[0xF3], 0xA5) << "the mark of a run that came to its end";
            continue;
        }
        const uint8_t* result = GetComponentAs<CMemory>(&fast.m_system, SLOT_PRG_RAM)->Data();
        const std::string text(reinterpret_cast<const char*>(result + 4));
        EXPECT_EQ(result[0], 0) << text;
        EXPECT_EQ(text.rfind(c.passedText, 0), 0u) << text;
    }
}

// The Bandai cartridges end by counting their save byte up in the EEPROM,
// as a game keeps its save: two runs on one .sav find 1, then 2.
TEST(FamicomBoardCartridgeTest, TheBandaiCartridgesSaveCountsUpThroughTheSav) {
    for (const char* path : {VARNIX_BANDAI_ROM, VARNIX_BANDAI159_ROM}) {
        SCOPED_TRACE(path);
        if (std::string(path).empty() || !std::filesystem::exists(path)) {
            GTEST_SKIP() << "the board test cartridges were not built (no ca65/ld65)";
        }
        const std::filesystem::path sav = std::filesystem::temp_directory_path() /
                                          ("varnix-bandai-" + std::to_string(getpid()) + ".sav");
        std::filesystem::remove(sav);
        for (int run = 1; run <= 2; ++run) {
            Console console;
            ASSERT_TRUE(console.Load(path));
            CBatteryRam battery;
            battery.Attach(console.m_system, sav.string());
            ASSERT_TRUE(battery.Active());
            for (int frame = 0; frame < 60; ++frame) console.m_system.m_clock->RunFrame();
            EXPECT_EQ(console.Ram()[0xF0], 0) << "the failed step, run " << run;
            EXPECT_EQ(console.Ram()[0xF4], run) << "the save byte read back";
            std::string error;
            ASSERT_TRUE(battery.Detach(error)) << error;
        }
        std::ifstream file(sav, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        std::filesystem::remove(sav);
        ASSERT_EQ(bytes.size(), std::string(path) == VARNIX_BANDAI_ROM ? 256u : 128u);
        EXPECT_EQ(bytes[0x10], 2);
    }
}

}  // namespace
