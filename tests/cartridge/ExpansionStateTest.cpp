#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/EmulationPass.h"
#include "app/Log.h"
#include "app/MemoryRenderer.h"
#include "app/SaveState.h"
#include "apu/PerformanceCounter.h"
#include "cartridge/CartridgeFixture.h"
#include "cpu/Cpu6502.h"
#include "support/TestRoms.h"
#include "system/Bus.h"
#include "system/Clock.h"
#include "system/Memory.h"
#include "system/System.h"

namespace {

// A program in the last 8 KB bank (fixed at $E000 on each board): CLI and
// a loop; each counter interrupt acknowledges, counts in zero page $10 and
// writes the count into a sound register, so that the sound changes with
// every request.
struct Program {
    int mapper;
    std::vector<uint8_t> handler;
};

std::vector<uint8_t> Image(const Program& program) {
    ImageHeader header = WithMapper(ImageHeader{}, program.mapper);
    header.prgRomBanks = 2;
    header.chrRomBanks = 1;
    std::vector<uint8_t> image = MakeImage(header);
    const size_t last = INES_HEADER_BYTES + 2 * PRG_ROM_BANK_BYTES - 0x2000;  // CPU $E000
    const std::vector<uint8_t> main = {0x58, 0x4C, 0x01, 0xE0};          // CLI; JMP $E001
    std::copy(main.begin(), main.end(), image.begin() + static_cast<long>(last));
    std::copy(program.handler.begin(), program.handler.end(), image.begin() + static_cast<long>(last + 0x10));
    image[last + 0x20] = 0x40;  // NMI: RTI
    const uint8_t vectors[6] = {0x20, 0xE0, 0x00, 0xE0, 0x10, 0xE0};
    std::memcpy(image.data() + last + 0x1FFA, vectors, sizeof vectors);
    return image;
}

struct Case {
    const char* name;
    Program program;
    // Bus writes before the program runs: sound set up, counter started.
    std::vector<std::pair<uint16_t, uint8_t>> setup;
};

// Each board with a program whose interrupts change the sound.
std::vector<Case> Cases() {
    return {
        {"FME-7 with the 5B",
         {69,
          {0x48, 0xA9, 0x0D, 0x8D, 0x00, 0x80, 0xA9, 0x81, 0x8D, 0x00, 0xA0,  // acknowledge, count on
           0xE6, 0x10, 0xA9, 0x00, 0x8D, 0x00, 0xC0, 0xA5, 0x10, 0x8D, 0x00, 0xE0,  // tone A period = count
           0x68, 0x40}},
         {{0xC000, 1}, {0xE000, 1}, {0xC000, 2}, {0xE000, 0x50}, {0xC000, 6}, {0xE000, 3}, {0xC000, 7}, {0xE000, 0x34},
          {0xC000, 8}, {0xE000, 0x0F}, {0xC000, 9}, {0xE000, 0x1C}, {0xC000, 10}, {0xE000, 0x10}, {0xC000, 11},
          {0xE000, 0x40}, {0xC000, 13}, {0xE000, 0x0E}, {0x8000, 0x0E}, {0xA000, 0x00}, {0x8000, 0x0F},
          {0xA000, 0x30}, {0x8000, 0x0D}, {0xA000, 0x81}}},
        {"VRC7",
         {85,
          {0x48, 0x8D, 0x10, 0xF0,                                        // acknowledge, the enable restored
           0xE6, 0x10, 0xA9, 0x10, 0x8D, 0x10, 0x90, 0xA5, 0x10, 0x8D, 0x30, 0x90,  // channel 1's frequency = count
           0x68, 0x40}},
         {{0x9010, 0x00}, {0x9030, 0x21}, {0x9010, 0x01}, {0x9030, 0x21}, {0x9010, 0x02}, {0x9030, 0x3F},
          {0x9010, 0x03}, {0x9030, 0x00}, {0x9010, 0x04}, {0x9030, 0x00}, {0x9010, 0x05}, {0x9030, 0xF0},
          {0x9010, 0x06}, {0x9030, 0x0F}, {0x9010, 0x07}, {0x9030, 0x06}, {0x9010, 0x30}, {0x9030, 0x00},
          {0x9010, 0x10}, {0x9030, 0x22}, {0x9010, 0x20}, {0x9030, 0x19}, {0x9010, 0x33}, {0x9030, 0x32},
          {0x9010, 0x13}, {0x9030, 0xAC}, {0x9010, 0x23}, {0x9030, 0x1C}, {0xE010, 0xF0}, {0xF000, 0x03}}},
        {"Namco 163",
         {19,
          {0x48, 0xA9, 0x00, 0x8D, 0x00, 0x50, 0xA9, 0xF0, 0x8D, 0x00, 0x58,  // count again from $7000
           0xE6, 0x10, 0xA9, 0x78, 0x8D, 0x00, 0xF8, 0xA5, 0x10, 0x8D, 0x00, 0x48,  // channel 8's frequency = count
           0x68, 0x40}},
         {{0xF800, 0x80}, {0x4800, 0x10}, {0x4800, 0x32}, {0x4800, 0x54}, {0x4800, 0x76}, {0x4800, 0x98},
          {0x4800, 0xBA}, {0x4800, 0xDC}, {0x4800, 0xFE}, {0xF800, 0xF0}, {0x4800, 0x40}, {0x4800, 0},
          {0x4800, 0x02}, {0x4800, 0}, {0x4800, 0xF0}, {0x4800, 0}, {0x4800, 0}, {0x4800, 0x0F},
          {0xF800, 0xF8}, {0x4800, 0x00}, {0x4800, 0}, {0x4800, 0x01}, {0x4800, 0}, {0x4800, 0xF0}, {0x4800, 0},
          {0x4800, 0x00}, {0x4800, 0x1C}, {0x5000, 0x00}, {0x5800, 0xF0}}},
        {"VRC6a",
         {24,
          {0x48, 0x8D, 0x02, 0xF0,                                  // acknowledge, the enable restored
           0xE6, 0x10, 0xA5, 0x10, 0x8D, 0x01, 0x90, 0x8D, 0x00, 0xB0,  // square 1's period and the saw's rate = count
           0x68, 0x40}},
         {{0x9000, 0x5F}, {0x9001, 0x40}, {0x9002, 0x80}, {0xA000, 0x3A}, {0xA001, 0x90}, {0xA002, 0x81},
          {0xB000, 0x20}, {0xB001, 0x80}, {0xB002, 0x80}, {0xF000, 0xC0}, {0xF001, 0x03}}},
    };
}

class CMachine {
public:
    explicit CMachine(const std::string& path) {
        m_system.BuildComponents();
        m_system.ConnectRenderer(&m_video);
        m_system.ConnectSoundRenderer(&m_sound);
        m_system.m_performanceCounter = &m_counter;
        m_loaded = m_system.m_cartridge->Load(path);
        m_system.Reset();
    }
    ~CMachine() {
        m_system.m_cartridge->Unload();
        m_system.DestroyComponents();
    }
    void Pass() {
        m_counter.AdvanceSeconds(1, 60);
        RunEmulationPass(m_system);
    }
    CBus* Bus() { return GetComponentAs<CBus>(&m_system, SLOT_CPU_BUS); }

    CSystem m_system;
    CMemoryRenderer m_video;
    CMemorySoundRenderer m_sound;
    CVirtualCounter m_counter;
    bool m_loaded = false;
};

class ExpansionStateTest : public CartridgeFixture {};

// Each board's counter interrupts a running program that changes its sound;
// a state saved mid-tune and loaded into a machine that was elsewhere gives
// the same sound from there on, sample for sample.
TEST_F(ExpansionStateTest, ALoadedStateGivesTheSameSound) {
    const std::vector<Case> cases = Cases();
    SetLogStream(nullptr);
    for (const Case& c : cases) {
        const std::string path = WriteFile(std::string(c.name) + ".nes", Image(c.program));
        CMachine original(path);
        ASSERT_TRUE(original.m_loaded) << c.name;
        for (const auto& [address, value] : c.setup) original.Bus()->Write(address, value);
        for (int pass = 0; pass < 50; ++pass) original.Pass();
        ASSERT_GT(original.Bus()->Read(0x10), 0)
            << c.name << ": the interrupts came";
        const std::vector<uint8_t> state = EncodeState(original.m_system);
        const size_t soundAtSave = original.m_sound.Stream().size();

        CMachine restored(path);
        for (int pass = 0; pass < 23; ++pass) restored.Pass();
        ASSERT_EQ(DecodeState(restored.m_system, state.data(), state.size()), StateRefusal::None) << c.name;
        EXPECT_EQ(EncodeState(restored.m_system), state) << c.name << ": the loaded machine saves the same state";
        const size_t soundAtLoad = restored.m_sound.Stream().size();
        for (int pass = 0; pass < 100; ++pass) {
            original.Pass();
            restored.Pass();
        }
        const std::vector<int16_t>& a = original.m_sound.Stream();
        const std::vector<int16_t>& b = restored.m_sound.Stream();
        ASSERT_EQ(a.size() - soundAtSave, b.size() - soundAtLoad) << c.name;
        EXPECT_TRUE(std::equal(a.begin() + static_cast<std::ptrdiff_t>(soundAtSave), a.end(),
                               b.begin() + static_cast<std::ptrdiff_t>(soundAtLoad)))
            << c.name << ": the sound of the 100 passes";
        int16_t low = 0, high = 0;
        for (size_t i = soundAtSave; i < a.size(); ++i) {
            low = std::min(low, a[i]);
            high = std::max(high, a[i]);
        }
        EXPECT_GT(high - low, 1000) << c.name << ": something was playing";
    }
}

}  // namespace

namespace {

// The CPU running ahead of the other units must not show: the same program
// in the tick-by-tick loop gives the same cycles, memory and sound, and so
// does Holy Mapperel's test of the FME-7.
TEST_F(ExpansionStateTest, RunFrameMatchesTheTickByTickLoop) {
    SetLogStream(nullptr);
    std::vector<std::pair<std::string, std::vector<std::pair<uint16_t, uint8_t>>>> runs;
    for (const Case& c : Cases()) runs.emplace_back(WriteFile(std::string(c.name) + ".nes", Image(c.program)), c.setup);
    const std::filesystem::path holy = TestRomsDirectory() / "holy-mapperel/M69_P128K_C64K_W8K.nes";
    if (std::filesystem::exists(holy)) runs.emplace_back(holy.string(), std::vector<std::pair<uint16_t, uint8_t>>{});
    for (const auto& [path, setup] : runs) {
        CMachine fast(path), plain(path);
        ASSERT_TRUE(fast.m_loaded && plain.m_loaded) << path;
        for (CMachine* machine : {&fast, &plain}) {
            for (const auto& [address, value] : setup) machine->Bus()->Write(address, value);
        }
        auto* fastCpu = GetComponentAs<C6502>(&fast.m_system, SLOT_CPU);
        auto* plainCpu = GetComponentAs<C6502>(&plain.m_system, SLOT_CPU);
        const uint8_t* fastRam = GetComponentAs<CMemory>(&fast.m_system, SLOT_CPU_RAM)->Data();
        const uint8_t* plainRam = GetComponentAs<CMemory>(&plain.m_system, SLOT_CPU_RAM)->Data();
        for (int frame = 0; frame < 120; ++frame) {
            fast.m_system.m_clock->RunFrame();
            plain.m_system.m_clock->RunFrameTickByTick();
            ASSERT_EQ(fastCpu->m_pc, plainCpu->m_pc) << path << ", frame " << frame;
            ASSERT_EQ(fastCpu->m_cycleCountdown, plainCpu->m_cycleCountdown) << path << ", frame " << frame;
            ASSERT_TRUE(std::equal(fastRam, fastRam + 2048, plainRam)) << path << ", CPU RAM, frame " << frame;
            ASSERT_EQ(fast.m_sound.Stream(), plain.m_sound.Stream()) << path << ", frame " << frame;
        }
    }
}

}  // namespace
