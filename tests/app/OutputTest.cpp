/*
 * Checks the outputs that keep picture, sound and log text in memory instead of sending them to a
 * device. The picture test follows one buffer from its loan to the PPU, through a drawn frame, to
 * the finished picture. The sound test edits a stream from its end, and the log test captures
 * lines in a string.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "app/Log.h"
#include "app/MemoryRenderer.h"
#include "ppu/PPU.h"
#include "ppu/PpuTestAccess.h"
#include "system/System.h"

namespace {

TEST(MemoryRendererTest, LendsBufferOnInitializeAndEndFrameWithBlackBottomRows) {
    CSystem system;
    system.BuildComponents();
    CMemoryRenderer video;
    auto* ppu = GetComponentAs<CPPU>(&system, SLOT_PPU);
    video.Initialize();
    EXPECT_EQ(TestAccess(ppu).m_frameBuffer, nullptr) << "nothing is lent before a system is connected";

    system.ConnectRenderer(&video);
    video.Initialize();
    ASSERT_NE(TestAccess(ppu).m_frameBuffer, nullptr);
    EXPECT_GE(TestAccess(ppu).m_framePitch, 256);
    uint32_t* first = TestAccess(ppu).m_frameBuffer;
    video.Initialize();
    EXPECT_EQ(TestAccess(ppu).m_frameBuffer, first) << "a second Initialize leaves one lent buffer";

    // Rows in the lent buffer are m_framePitch pixels apart, which may be more than 256, while the
    // finished picture is read below with exactly 256 per row.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 256; ++x) first[y * TestAccess(ppu).m_framePitch + x] = 0x00123456;
    video.EndFrame();
    EXPECT_NE(TestAccess(ppu).m_frameBuffer, first) << "a fresh buffer is lent after a frame end";
    const uint32_t* finished = video.FinishedPicture();
    EXPECT_EQ(finished[0], 0x00123456u);
    EXPECT_EQ(finished[239 * 256 + 255], 0x00123456u);
    for (int y = 240; y < 256; ++y) EXPECT_EQ(finished[y * 256], 0u) << "row " << y;
    video.Present();
    video.Present();
    EXPECT_EQ(video.FinishedPicture()[0], 0x00123456u) << "Present without a frame shows the same picture";
}

TEST(MemorySoundRendererTest, WriteAppendsAndRewindTakesBackFromTheEnd) {
    CMemorySoundRenderer sound;
    ASSERT_TRUE(sound.Initialize());
    const int16_t first[] = {1, 2, 3, 4, 5};
    sound.Write(first, 5);
    // Rewind counts samples from the end: taking 2 from 1, 2, 3, 4, 5 leaves 1, 2, 3, and the next
    // write lands behind the 3.
    sound.Rewind(2);
    const int16_t second[] = {-9};
    sound.Write(second, 1);
    EXPECT_EQ(sound.Stream(), (std::vector<int16_t>{1, 2, 3, -9}));
    sound.Rewind(100);
    EXPECT_TRUE(sound.Stream().empty()) << "rewinding more than was written stops at the start";
    sound.SetVolume(100);
    EXPECT_EQ(sound.m_volume, 100);
}

TEST(LogTest, LineFormatsFlushAndTruncation) {
    std::ostringstream out;
    SetLogStream(&out);
    WriteLoadingLine("roms/game.nes");
    WriteLogLine(4, "- Mapper-ID is %d");
    WriteLogLine(0, "Main loop left (Code %d). Quitting...");
    EXPECT_EQ(out.str(),
              "Loading cartridge \"roms/game.nes\"...\n- Mapper-ID is 4\nMain loop left (Code 0). Quitting...\n");

    out.str("");
    // The opening text takes 19 of the 511 characters, which leaves room for 492 of the 2000 x's.
    WriteLoadingLine(std::string(2000, 'x'));
    const std::string line = out.str();
    EXPECT_EQ(line.size(), static_cast<size_t>(LOG_LINE_CHARACTERS - 1 + 1)) << "511 characters and the line end";
    EXPECT_EQ(line.substr(0, 19), "Loading cartridge \"");
    // The log was given a pointer to the local stream, so it has to be detached before `out` goes
    // away.
    SetLogStream(nullptr);
}

}  // namespace
