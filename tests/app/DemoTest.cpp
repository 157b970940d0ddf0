#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "app/CommandLine.h"
#include "app/EmulationPass.h"
#include "app/Headless.h"
#include "app/Log.h"
#include "app/MemoryRenderer.h"
#include "apu/APU.h"
#include "apu/Channel.h"
#include "apu/PerformanceCounter.h"
#include "cartridge/Cartridge.h"
#include "system/Controller.h"
#include "system/System.h"

namespace {

constexpr uint32_t BLOCK_SHADOW = 0x0070EC;  // colour $11: the title blocks' shadow, in no star
constexpr uint32_t BALL_YELLOW = 0xF0BC3C;  // colour $28
constexpr uint32_t BALL_GREEN = 0x4CDC48;   // colour $2A: the ball with A held

// The demo cartridge assembled from demo/varnix_demo.s, run without a window
// the way the desktop's main loop runs it.
class DemoTest : public ::testing::Test {
protected:
    void SetUp() override { Load(VARNIX_DEMO_ROM); }

    void Load(const std::string& rom) {
        if (rom.empty() || !std::filesystem::exists(rom)) GTEST_SKIP() << "the demo cartridges were not built (no ca65/ld65)";
        m_rom = rom;
        m_system.BuildComponents();
        m_system.ConnectRenderer(&m_video);
        m_system.ConnectSoundRenderer(&m_sound);
        m_system.m_performanceCounter = &m_counter;
        ASSERT_TRUE(m_system.m_cartridge->Load(rom));
        m_system.m_tvSystem = m_system.m_cartridge->m_isPal == 1 ? TV_PAL : TV_NTSC;
        m_system.Reset();
        m_pad = GetComponentAs<CController>(&m_system, SLOT_CONTROLLER1);
    }

    void RunPasses(int passes, int heldButton = -1) {
        for (int b = 0; b < BUTTON_COUNT; ++b) m_pad->m_buttons[b] = b == heldButton ? 1 : 0;
        for (int pass = 0; pass < passes; ++pass) {
            m_counter.AdvanceSeconds(1, 60);
            RunEmulationPass(m_system);
        }
    }

    struct Box {
        int left = 256, top = 240, right = -1, bottom = -1;
        bool Empty() const { return right < 0; }
    };
    // Where pixels of `colour` are in the last finished picture, within rows [top, bottom).
    Box Find(uint32_t colour, int top = 0, int bottom = 240) const {
        Box box;
        const uint32_t* picture = m_video.FinishedPicture();
        for (int y = top; y < bottom; ++y) {
            for (int x = 0; x < 256; ++x) {
                if (picture[y * CMemoryRenderer::WIDTH + x] != colour) continue;
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
        }
        return box;
    }

    std::string m_rom;
    CSystem m_system;
    CMemoryRenderer m_video;
    CMemorySoundRenderer m_sound;
    CVirtualCounter m_counter;
    CController* m_pad = nullptr;
};

TEST_F(DemoTest, TitleScrollsOnePixelAFrame) {
    RunPasses(60);
    // The title covers nametable rows 11-17: picture rows 88-143.
    const Box first = Find(BLOCK_SHADOW, 88, 144);
    ASSERT_FALSE(first.Empty()) << "the title shows";
    EXPECT_EQ(first.top, 89) << "the shadow starts on a block's second row";
    EXPECT_EQ(first.bottom, 143);
    EXPECT_TRUE(Find(BLOCK_SHADOW, 0, 88).Empty()) << "no block above the title";
    RunPasses(30);
    const Box later = Find(BLOCK_SHADOW, 88, 144);
    // 30 passes are 30.05 PPU frames.
    EXPECT_NEAR(first.left - later.left, 30, 1) << "the title moves left";
}

TEST_F(DemoTest, JoypadMovesTheBallAndAChangesItsColour) {
    RunPasses(10);
    const Box start = Find(BALL_YELLOW);
    ASSERT_FALSE(start.Empty()) << "the ball shows";
    EXPECT_EQ(start.right - start.left, 11) << "12 pixels of yellow inside the 16-pixel ball";
    struct Case {
        int button;
        int dx, dy;
    };
    const Case cases[] = {
        {BUTTON_RIGHT, 1, 0}, {BUTTON_LEFT, -1, 0}, {BUTTON_UP, 0, -1}, {BUTTON_DOWN, 0, 1}, {BUTTON_START, 0, 0}};
    for (const Case& c : cases) {
        const Box before = Find(BALL_YELLOW);
        RunPasses(20, c.button);
        RunPasses(2);  // the last move reaches a finished picture
        const Box after = Find(BALL_YELLOW);
        EXPECT_NEAR(after.left - before.left, 20 * c.dx, 1) << "button " << c.button;
        EXPECT_NEAR(after.top - before.top, 20 * c.dy, 1) << "button " << c.button;
    }
    RunPasses(3, BUTTON_A);
    EXPECT_TRUE(Find(BALL_YELLOW).Empty());
    EXPECT_FALSE(Find(BALL_GREEN).Empty()) << "A turns the ball green";
}

TEST_F(DemoTest, TunePlaysOnBothSquaresAndTheTriangle) {
    std::set<int> sounding;
    for (int pass = 0; pass < 120; ++pass) {
        RunPasses(1);
        for (int channel = 0; channel < 4; ++channel)
            if (m_system.m_apu->m_channels[channel]->m_lengthCounter != 0) sounding.insert(channel);
    }
    EXPECT_EQ(sounding, (std::set<int>{0, 1, 2})) << "squares and triangle, no noise";
    const auto& stream = m_sound.Stream();
    ASSERT_GT(stream.size(), 22050u * 19 / 10) << "two seconds of sound";
    EXPECT_GT(std::set<uint8_t>(stream.begin(), stream.end()).size(), 20u) << "a tune, not a tone or silence";
}

// The exact picture and sound of a scripted run. A change to any part of the
// emulation that alters them shows here; after a deliberate change take the
// new values from
//   varnix --headless --frames 240 --press "60:right 120:a+down 180:" --hash build/demo/varnix_demo.nes
TEST_F(DemoTest, GoldenPictureAndSound) {
    HeadlessOptions options;
    options.rom = m_rom;
    options.frames = 240;
    options.hash = true;
    std::string error;
    ASSERT_TRUE(ParsePressScript("60:right 120:a+down 180:", options.presses, error)) << error;
    std::ostringstream out;
    std::ostringstream err;
    SetLogStream(nullptr);
    ASSERT_EQ(RunHeadless(options, out, err), 0) << err.str();
    EXPECT_EQ(out.str(), "picture d77b89f487a2a4d9 audio 76d5047d5f052624\n");
}

// The sample tune of demo/varnix_samples.s: the delta-modulation channel
// alone, its two samples in two MMC3 banks at $C000.
class SampleTuneTest : public DemoTest {
protected:
    void SetUp() override { Load(VARNIX_SAMPLES_ROM); }
};

constexpr uint32_t VIOLET = 0xCC88FC;      // colour $23: the bass plays
constexpr uint32_t LIGHT_GREY = 0xC4C4C4;  // colour $3D: the drum plays
constexpr uint32_t DARK_GREY = 0x787878;   // colour $2D: the drum's end interrupt came

TEST_F(SampleTuneTest, BassAndDrumFromTheirBanksWithTheDrumsEndInterrupt) {
    std::set<uint32_t> backdrops;
    std::set<uint8_t> levels;
    for (int pass = 0; pass < 300; ++pass) {
        RunPasses(1);
        backdrops.insert(m_video.FinishedPicture()[120 * CMemoryRenderer::WIDTH + 128]);
        levels.insert(m_system.m_apu->m_dmc.GetOutput());
    }
    EXPECT_TRUE(backdrops.count(VIOLET) && backdrops.count(LIGHT_GREY) && backdrops.count(DARK_GREY))
        << "bass, drum and the drum's end interrupt all came";
    EXPECT_GT(levels.size(), 20u) << "the level moves";
    const auto& stream = m_sound.Stream();
    ASSERT_GT(stream.size(), 22050u * 4);
    const auto [low, high] = std::minmax_element(stream.begin(), stream.end());
    EXPECT_GT(*high - *low, 100) << "the samples swing over most of the channel's range";
    EXPECT_GT(std::set<uint8_t>(stream.begin(), stream.end()).size(), 40u) << "a tune, not a tone or silence";
}

}  // namespace
