#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ppu/PpuFixture.h"

namespace {

using PpuTimingTest = PpuTest;

constexpr int FULL_FRAME = 262 * 341;

TEST_F(PpuTimingTest, VerticalBlankRisesAtTheFrameEndAndFallsAtTheEndOfLine20) {
    for (uint8_t mask : {0x18, 0x00}) {
        SCOPED_TRACE(mask == 0 ? "rendering off" : "rendering on");
        m_system.Reset();
        WriteRegister(0x2001, mask);
        m_cpu->m_nmiRequest = false;

        const int endFrames = m_video.m_endFrameCount;
        RunTo(261, 340);
        EXPECT_EQ(m_ppu->m_status & 0x80, 0) << "no vertical blank in the first frame after reset";
        EXPECT_FALSE(m_cpu->m_nmiRequest);
        EXPECT_EQ(m_video.m_endFrameCount, endFrames);
        m_ppu->StepDot();
        EXPECT_EQ(m_ppu->m_status & 0x80, 0x80);
        EXPECT_TRUE(m_cpu->m_nmiRequest);
        EXPECT_EQ(m_video.m_endFrameCount, endFrames + 1);
        EXPECT_EQ(m_ppu->m_scanline, 0);
        EXPECT_EQ(m_ppu->m_dot, 0);

        // Hit and overflow fall with vertical blank, at the pre-render line's
        // last dot (339 in this second frame when rendering on NTSC).
        m_ppu->m_status |= 0x60;
        RunTo(20, 339);
        while (m_ppu->m_scanline == 20) {
            ASSERT_EQ(m_ppu->m_status, 0xE0) << "dot " << m_ppu->m_dot;
            m_ppu->StepDot();
        }
        EXPECT_EQ(m_ppu->m_status, 0x00);
        EXPECT_EQ(m_ppu->m_scanline, 21);
        EXPECT_EQ(m_ppu->m_dot, 0);
    }
}

TEST_F(PpuTimingTest, NmiIsRequestedOnlyAtTheStartOfVerticalBlank) {
    RunFrame();
    ASSERT_TRUE(m_cpu->m_nmiRequest);
    WriteRegister(0x2000, 0x00);
    EXPECT_TRUE(m_cpu->m_nmiRequest) << "clearing the enable bit does not withdraw a request";

    m_cpu->m_nmiRequest = false;
    ASSERT_EQ(m_ppu->m_status & 0x80, 0x80);
    WriteRegister(0x2000, 0x80);
    StepDots(100);
    EXPECT_FALSE(m_cpu->m_nmiRequest) << "enabling NMI while the flag is up requests none";

    WriteRegister(0x2000, 0x00);
    RunFrame();
    EXPECT_EQ(m_ppu->m_status & 0x80, 0x80);
    EXPECT_FALSE(m_cpu->m_nmiRequest) << "with NMI disabled only the flag rises";
}

TEST_F(PpuTimingTest, OnlyNtscWithRenderingSkipsADotEverySecondFrame) {
    struct Case {
        const char* name;
        int tvSystem;
        uint8_t mask;
        std::vector<int> frameLengths;
    };
    const Case cases[] = {
        {"NTSC, both layers", TV_NTSC, 0x18, {FULL_FRAME, FULL_FRAME - 1, FULL_FRAME, FULL_FRAME - 1}},
        {"NTSC, background only", TV_NTSC, 0x08, {FULL_FRAME, FULL_FRAME - 1, FULL_FRAME}},
        {"NTSC, sprites only", TV_NTSC, 0x10, {FULL_FRAME, FULL_FRAME - 1, FULL_FRAME}},
        {"NTSC, rendering off", TV_NTSC, 0x00, {FULL_FRAME, FULL_FRAME, FULL_FRAME}},
        {"PAL, both layers", TV_PAL, 0x18, {FULL_FRAME, FULL_FRAME, FULL_FRAME}},
        {"no TV system chosen", 0, 0x18, {FULL_FRAME, FULL_FRAME, FULL_FRAME}},
    };
    for (const Case& c : cases) {
        m_system.m_tvSystem = c.tvSystem;
        m_system.Reset();
        WriteRegister(0x2001, c.mask);
        for (size_t frame = 0; frame < c.frameLengths.size(); ++frame) {
            EXPECT_EQ(RunFrame(), c.frameLengths[frame]) << c.name << ", frame " << frame;
        }
    }

    // What counts is the mask at dot 339 of the pre-render line.
    m_system.m_tvSystem = TV_NTSC;
    m_system.Reset();
    WriteRegister(0x2001, 0x00);
    RunFrame();
    RunTo(20, 339);
    WriteRegister(0x2001, 0x08);
    m_ppu->StepDot();
    EXPECT_EQ(m_ppu->m_scanline, 21) << "rendering switched on just before dot 339 shortens the line";
    m_system.Reset();
    RunFrame();
    RunTo(20, 339);
    WriteRegister(0x2001, 0x00);
    m_ppu->StepDot();
    EXPECT_EQ(m_ppu->m_dot, 340) << "rendering switched off at dot 339 keeps the full line";
}

TEST_F(PpuTimingTest, RenderingOffReadsNothingAndShowsPaletteEntryZero) {
    RecordingBus& bus = RecordBus();
    SetDistinctPalette();
    SolidTile(0x0000, 0);  // would show everywhere if the background were drawn
    WriteRegister(0x2001, 0x00);
    RunFrame();
    EXPECT_TRUE(bus.m_reads.empty()) << bus.m_reads.size() << " reads, the first at line "
                                     << (bus.m_reads.empty() ? 0 : bus.m_reads[0].scanline);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 256; ++x) ASSERT_EQ(Pixel(x, y), Entry(0)) << x << "," << y;

    // Switching rendering off mid-line fills the rest of it with the backdrop.
    m_ppu->m_palette[0] = 0x16;
    WriteRegister(0x2001, 0x08);
    RunTo(21 + 100, 128);
    WriteRegister(0x2001, 0x00);
    RunFrame();
    EXPECT_EQ(Pixel(127, 100), Entry(1)) << "drawn by the rendering step";
    EXPECT_EQ(Pixel(128, 100), Colour(0x16)) << "drawn by the idle step";
}

// What a mapper watching the PPU bus sees: the reads of the lines of one
// frame, tile fetches every eighth dot and sprite fetches every fourth.
TEST_F(PpuTimingTest, BusTrafficOfTheLinesOfAFrame) {
    RecordingBus& bus = RecordBus();
    WriteRegister(0x2000, 0x08);  // background $0000, sprites $1000
    WriteRegister(0x2001, 0x18);
    HideSprites();
    SetSprite(5, 99, 0x42, 0x00, 30);  // found on row 100 (d = 1), drawn on row 101
    Nametable(0x2000 + 12 * 32 + 3) = 0x21;
    RunFrame();

    for (int line = 0; line < 20; ++line) EXPECT_TRUE(bus.ReadsOnLine(line).empty()) << "vblank line " << line;
    EXPECT_TRUE(bus.ReadsOnLine(261).empty()) << "post-render line";
    const std::vector<BusRead> preRender = bus.ReadsOnLine(20);
    ASSERT_EQ(preRender.size(), 8u);
    EXPECT_EQ(preRender[0].dot, 320);
    EXPECT_EQ(preRender[4].dot, 328);

    const int row = 100;
    const std::vector<BusRead> reads = bus.ReadsOnLine(21 + row);
    ASSERT_EQ(reads.size(), 200u) << "34 tile fetches and 16 sprite fetches of four reads";
    int a12Reads = 0;
    for (size_t i = 0; i < reads.size(); ++i) {
        const int fetch = static_cast<int>(i / 4);
        const int expectedDot = fetch < 32 ? fetch * 8 : fetch < 48 ? 256 + (fetch - 32) * 4 : 320 + (fetch - 48) * 8;
        EXPECT_EQ(reads[i].dot, expectedDot) << "read " << i;
        if (reads[i].address & 0x1000) {
            ++a12Reads;
            EXPECT_GE(reads[i].dot, 256) << "only sprite fetches reach $1000-$1FFF here";
            EXPECT_LE(reads[i].dot, 316);
        }
    }
    EXPECT_EQ(a12Reads, 32) << "two pattern reads in $1000-$1FFF for each of the 16 sprite fetches";

    // Tile fetches: nametable, attribute, then both planes of the pattern.
    // Row 100 is coarse Y 12, fine Y 4; tiles 0 and 1 came on the line before.
    const int coarseY = row / 8, fineY = row % 8;
    for (int fetch = 0; fetch < 32; ++fetch) {
        const int column = fetch + 2;
        const uint16_t base = column < 32 ? 0x2000 : 0x2400;
        const int coarseX = column % 32;
        const uint8_t tile = column == 3 ? 0x21 : 0x00;
        EXPECT_EQ(reads[fetch * 4 + 0].address, base | coarseY << 5 | coarseX) << "tile " << column;
        EXPECT_EQ(reads[fetch * 4 + 1].address, base | 0x3C0 | (coarseY >> 2) << 3 | coarseX >> 2) << "tile " << column;
        EXPECT_EQ(reads[fetch * 4 + 2].address, tile << 4 | fineY) << "tile " << column;
        EXPECT_EQ(reads[fetch * 4 + 3].address, tile << 4 | 8 | fineY) << "tile " << column;
    }
    // Sprite fetches: two reads at the current nametable base (the line's
    // 33 coarse-X steps have moved it on to $2400), then the pattern row of
    // a found sprite or two reads at the sprite table for an empty slot.
    for (int slot = 0; slot < 16; ++slot) {
        const BusRead* fetch = &reads[static_cast<size_t>((32 + slot) * 4)];
        EXPECT_EQ(fetch[0].address, 0x2400) << "slot " << slot;
        EXPECT_EQ(fetch[1].address, 0x2400) << "slot " << slot;
        const uint16_t pattern = slot == 0 ? 0x1000 | 0x42 << 4 | 1 : 0x1000;
        EXPECT_EQ(fetch[2].address, pattern) << "slot " << slot;
        EXPECT_EQ(fetch[3].address, slot == 0 ? pattern | 8 : pattern) << "slot " << slot;
    }
    // The next line's first two tiles, after the vertical step of dot 319.
    EXPECT_EQ(reads[192].address, 0x2000 | 12 << 5 | 0);
    EXPECT_EQ(reads[196].address, 0x2000 | 12 << 5 | 1);
    EXPECT_EQ(reads[194].address, fineY + 1);
}

}  // namespace
