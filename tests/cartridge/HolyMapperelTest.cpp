// Holy Mapperel, a cartridge-board test by others, in one image per board
// and memory size. It finds the board by how it answers, checks every bank
// window and mode, and shows the result once it is done, with rendering
// turned on: in zero page, $15 holds the mapper number of the board it found
// and $1F-$20 the detailed result (program RAM, program ROM, interrupt,
// character memory, a nibble each; 0 means all well).
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "app/Log.h"
#include "app/MemoryRenderer.h"
#include "cartridge/Cartridge.h"
#include "ppu/PPU.h"
#include "ppu/PpuTestAccess.h"
#include "support/TestRoms.h"
#include "system/Bus.h"
#include "system/Clock.h"
#include "system/System.h"

namespace {

constexpr int REFUSED = -1;
// The result screen never comes: the test stops before it.
constexpr int NO_RESULT = -1;

struct HolyMapperelCase {
    const char* image;
    int board;   // the mapper number it should find; REFUSED when Varnix has no such board
    int result;  // $1F << 8 | $20 as it stands: 0, or the fault left, NO_RESULT
    const char* reason;  // why the result is not 0
};

void PrintTo(const HolyMapperelCase& c, std::ostream* out) { *out << c.image; }


const HolyMapperelCase CASES[] = {
    {"M0_P32K_C8K_V.nes", 0, 0, ""},
    {"M0_P32K_CR32K_V.nes", 0, 0, ""},
    {"M0_P32K_CR8K_V.nes", 0, 0, ""},
    {"M1_P128K_C128K.nes", 1, 0, ""},
    {"M1_P128K_C128K_S8K.nes", 1, 0, ""},
    {"M1_P128K_C128K_W8K.nes", 1, 0, ""},
    {"M1_P128K_C32K.nes", 1, 0, ""},
    {"M1_P128K_C32K_S8K.nes", 1, 0, ""},
    {"M1_P128K_C32K_W8K.nes", 1, 0, ""},
    {"M1_P128K_CR8K.nes", 1, 0, ""},
    {"M1_P512K_CR8K_S32K.nes", 1, 0, ""},
    {"M1_P512K_CR8K_S8K.nes", 1, 0, ""},
    {"M2_P128K_CR8K_V.nes", 2, 0, ""},
    {"M3_P32K_C32K_H.nes", 3, 0, ""},
    {"M4_P128K_CR32K.nes", 4, 0, ""},
    {"M4_P128K_CR8K.nes", 4, 0, ""},
    {"M4_P1M_CR32K.nes", 4, 0, ""},
    {"M4_P256K_C256K.nes", 4, 0, ""},
    {"M4_P256K_CR32K.nes", 4, 0, ""},
    {"M7_P128K_CR8K.nes", 7, 0, ""},
    {"M9_P128K_C64K.nes", 9, 0, ""},
    {"M10_P128K_C64K_S8K.nes", 10, 0, ""},
    {"M10_P128K_C64K_W8K.nes", 10, 0, ""},
    {"M11_P64K_C64K_V.nes", 11, 0, ""},
    {"M11_P64K_CR32K_V.nes", 11, 0, ""},
    {"M28_P1M_CR32K.nes", 28, 0, ""},
    {"M28_P512K_CR32K.nes", 28, 0, ""},
    {"M34_P128K_CR8K_H.nes", 34, 0, ""},
    {"M66_P64K_C16K_V.nes", 66, 0, ""},
    {"M69_P128K_C64K_S8K.nes", 69, 0, ""},
    {"M69_P128K_C64K_W8K.nes", 69, 0, ""},
    {"M78.3_P128K_C64K.nes", 78, 0, ""},
    {"M78.3_P128K_CR32K.nes", 78, 0, ""},
    {"M118_P128K_C64K.nes", 118, 0, ""},
    {"M180_P128K_CR8K_H.nes", 180, 0, ""},
};

class HolyMapperelTest : public testing::TestWithParam<HolyMapperelCase> {};

TEST_P(HolyMapperelTest, FindsItsBoardAndReportsThroughZeroPage) {
    const HolyMapperelCase& c = GetParam();
    REQUIRE_TEST_ROM(path, std::string("holy-mapperel/") + c.image);
    CSystem system;
    system.BuildComponents();
    CMemoryRenderer video;
    CMemorySoundRenderer sound;
    system.ConnectRenderer(&video);
    system.ConnectSoundRenderer(&sound);
    SetLogStream(nullptr);
    const bool loaded = system.m_cartridge->Load(path.string());
    if (c.board == REFUSED) {
        EXPECT_FALSE(loaded) << c.reason;
        return;
    }
    ASSERT_TRUE(loaded) << system.m_cartridge->m_refusal;
    system.m_tvSystem = system.m_cartridge->m_isPal == 1 ? TV_PAL : TV_NTSC;
    system.Reset();

    // The longest run, the character RAM test of the 1 MB images, shows its
    // result after about 400 frames.
    constexpr int FRAME_LIMIT = 1500;
    constexpr int FRAMES_AFTER_RESULT = 30;
    auto* ppu = GetComponentAs<CPPU>(&system, SLOT_PPU);
    int shownAt = -1;
    for (int frame = 0; frame < FRAME_LIMIT && (shownAt < 0 || frame < shownAt + FRAMES_AFTER_RESULT); ++frame) {
        system.m_clock->RunFrame();
        if (shownAt < 0 && (CPPUTestAccess(*ppu).m_mask & 0x08) != 0) shownAt = frame;
    }
    CBus* cpuBus = GetComponentAs<CBus>(&system, SLOT_CPU_BUS);
    const int board = cpuBus->Read(0x15);
    const int result = cpuBus->Read(0x1F) << 8 | cpuBus->Read(0x20);
    const std::string why = *c.reason != 0 ? std::string(" (expected because: ") + c.reason + ")" : "";
    EXPECT_EQ(board, c.board) << "the board the test found" << why;
    if (c.result == NO_RESULT) {
        EXPECT_LT(shownAt, 0) << "a result after frame " << shownAt << ": $" << std::hex << result << why;
        return;
    }
    ASSERT_GE(shownAt, 0) << "no result in " << FRAME_LIMIT << " frames" << why;
    EXPECT_EQ(result, c.result) << std::hex << "result $" << result << why;
}

std::string CaseName(const testing::TestParamInfo<HolyMapperelCase>& info) {
    std::string name = std::filesystem::path(info.param.image).stem().string();
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Images, HolyMapperelTest, testing::ValuesIn(CASES), CaseName);

TEST(HolyMapperelTableTest, EveryImageHasARow) {
    const std::filesystem::path folder = TestRomsDirectory() / "holy-mapperel";
    if (!std::filesystem::exists(folder)) GTEST_SKIP() << folder << " not found";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".nes") continue;
        bool listed = false;
        for (const HolyMapperelCase& c : CASES) listed = listed || entry.path().filename() == c.image;
        EXPECT_TRUE(listed) << entry.path().filename() << " has no row";
    }
}

}  // namespace
