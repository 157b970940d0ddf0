#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "ppu/PpuFixture.h"

namespace {

using PpuTimingTest = PpuTest;

constexpr int FULL_FRAME = 262 * 341;

TEST_F(PpuTimingTest, VerticalBlankRisesAtTheFrameEndAndFallsAtTheEndOfLine19) {
    for (uint8_t mask : {0x18, 0x00}) {
        SCOPED_TRACE(mask == 0 ? "rendering off" : "rendering on");
        m_system.Reset();
        WriteRegister(0x2000, 0x80);
        WriteRegister(0x2001, mask);
        m_cpu->m_nmiRequest = false;

        const int endFrames = m_video.m_endFrameCount;
        RunTo(261, 340);
        EXPECT_EQ(TestAccess(m_ppu).m_status & 0x80, 0) << "no vertical blank in the first frame after reset";
        EXPECT_FALSE(m_cpu->m_nmiRequest);
        EXPECT_EQ(m_video.m_endFrameCount, endFrames);
        m_ppu->StepDot();
        EXPECT_EQ(TestAccess(m_ppu).m_status & 0x80, 0x80);
        EXPECT_EQ(m_video.m_endFrameCount, endFrames + 1);
        EXPECT_EQ(TestAccess(m_ppu).m_scanline, 0);
        EXPECT_EQ(TestAccess(m_ppu).m_dot, 0);
        // The CPU sees the NMI line two dots after the flag's rise.
        EXPECT_FALSE(m_cpu->m_nmiRequest) << "on the rise";
        m_ppu->StepDot();
        EXPECT_FALSE(m_cpu->m_nmiRequest) << "one dot after the rise";
        m_ppu->StepDot();
        EXPECT_TRUE(m_cpu->m_nmiRequest) << "two dots after the rise";

        // Hit and overflow fall with vertical blank, twenty lines after its
        // rise: at the last dot of line 19, as the pre-render line starts.
        TestAccess(m_ppu).m_status |= 0x60;
        RunTo(19, 330);
        while (TestAccess(m_ppu).m_scanline == 19) {
            ASSERT_EQ(TestAccess(m_ppu).m_status, 0xE0) << "dot " << TestAccess(m_ppu).m_dot;
            m_ppu->StepDot();
        }
        EXPECT_EQ(TestAccess(m_ppu).m_status, 0x00);
        EXPECT_EQ(TestAccess(m_ppu).m_scanline, 20);
        EXPECT_EQ(TestAccess(m_ppu).m_dot, 0);
    }
}

TEST_F(PpuTimingTest, NmiIsRequestedOnlyAtTheStartOfVerticalBlank) {
    WriteRegister(0x2000, 0x80);
    RunFrame();
    StepDots(2);
    ASSERT_TRUE(m_cpu->m_nmiRequest);
    WriteRegister(0x2000, 0x00);
    EXPECT_TRUE(m_cpu->m_nmiRequest) << "clearing the enable bit two dots after the rise does not withdraw a request";

    m_cpu->m_nmiRequest = false;
    ASSERT_EQ(TestAccess(m_ppu).m_status & 0x80, 0x80);
    WriteRegister(0x2000, 0x80);
    EXPECT_TRUE(m_cpu->m_nmiRequest) << "enabling NMI while the flag is up requests one at once";
    m_cpu->m_nmiRequest = false;
    WriteRegister(0x2000, 0x80);
    StepDots(100);
    EXPECT_FALSE(m_cpu->m_nmiRequest) << "writing the bit again while enabled requests none";
    WriteRegister(0x2000, 0x00);
    WriteRegister(0x2000, 0x80);
    EXPECT_TRUE(m_cpu->m_nmiRequest) << "enabling again after disabling requests again";
    m_cpu->m_nmiRequest = false;
    ReadRegister(0x2002);
    WriteRegister(0x2000, 0x00);
    WriteRegister(0x2000, 0x80);
    EXPECT_FALSE(m_cpu->m_nmiRequest) << "with the flag read clear, enabling requests none";

    WriteRegister(0x2000, 0x00);
    RunFrame();
    EXPECT_EQ(TestAccess(m_ppu).m_status & 0x80, 0x80);
    EXPECT_FALSE(m_cpu->m_nmiRequest) << "with NMI disabled only the flag rises";
}

// A $2002 read or an NMI disable races the flag's rise on the dot after
// line 261's dot 340: the PPU stands where the access caught it up to.
TEST_F(PpuTimingTest, StatusReadAndNmiDisableNearTheRiseOfVerticalBlank) {
    enum Access { READ_STATUS, DISABLE_NMI };
    const struct {
        Access access;
        int scanline, dot;  // where the PPU stands at the access
        bool readsSet, flagAfter, nmi;
    } cases[] = {
        {READ_STATUS, 261, 339, false, true, true},   // two dots before: normal
        {READ_STATUS, 261, 340, false, false, false},  // one dot before: no flag, no NMI
        {READ_STATUS, 0, 0, true, false, false},       // on the rise: set, cleared, no NMI
        {READ_STATUS, 0, 1, true, false, false},       // one dot after: the same
        {READ_STATUS, 0, 2, true, false, true},        // two dots after: normal
        {DISABLE_NMI, 261, 340, false, true, false},   // before the rise: no NMI of course
        {DISABLE_NMI, 0, 0, false, true, false},       // the CPU has not seen the line fall
        {DISABLE_NMI, 0, 1, false, true, false},
        {DISABLE_NMI, 0, 2, false, true, true},        // seen: the NMI stands
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.access == READ_STATUS ? "read" : "disable") << " at line " << c.scanline
                                        << " dot " << c.dot);
        m_system.Reset();
        WriteRegister(0x2000, 0x80);
        RunFrame();
        ReadRegister(0x2002);
        m_cpu->m_nmiRequest = false;
        StepDots(10);
        RunTo(c.scanline, c.dot);
        if (c.access == READ_STATUS) {
            EXPECT_EQ((ReadRegister(0x2002) & 0x80) != 0, c.readsSet);
        } else {
            WriteRegister(0x2000, 0x00);
        }
        RunTo(0, 5);
        EXPECT_EQ((TestAccess(m_ppu).m_status & 0x80) != 0, c.flagAfter);
        EXPECT_EQ(m_cpu->m_nmiRequest, c.nmi);
        RunFrame();
        EXPECT_EQ(TestAccess(m_ppu).m_status & 0x80, 0x80) << "the next frame is untouched";
    }
}

// Enabling NMI under the standing flag pulls the line at once, unless the
// flag falls on the very next dot.
TEST_F(PpuTimingTest, NmiEnabledNearTheEndOfVerticalBlank) {
    const struct {
        int scanline, dot;
        bool nmi;
    } cases[] = {{19, 338, true}, {19, 339, true}, {19, 340, false}, {20, 0, false}};
    for (const auto& c : cases) {
        m_system.Reset();
        RunFrame();
        RunTo(c.scanline, c.dot);
        m_cpu->m_nmiRequest = false;
        WriteRegister(0x2000, 0x80);
        EXPECT_EQ(m_cpu->m_nmiRequest, c.nmi) << "line " << c.scanline << " dot " << c.dot;
    }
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
        // 70 lines of vertical blank in place of 20, and no dot skipped.
        {"PAL, both layers", TV_PAL, 0x18, {341 * 312, 341 * 312, 341 * 312}},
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

    // What counts is the mask as it stood at the pre-render line's dot 336:
    // a $2001 write that turns rendering on or off later comes too late
    // for this frame's skip (the PPU stands at `dot` at the write).
    const struct {
        const char* name;
        uint8_t before, after;
        int dot;
        bool skips;
    } writes[] = {
        {"switched on before dot 336", 0x00, 0x08, 336, true},
        {"switched on after dot 336", 0x00, 0x08, 337, false},
        {"switched on at dot 339", 0x00, 0x08, 339, false},
        {"switched off before dot 336", 0x08, 0x00, 336, false},
        {"switched off after dot 336", 0x08, 0x00, 337, true},
        {"switched off at dot 339", 0x08, 0x00, 339, true},
    };
    for (const auto& w : writes) {
        m_system.m_tvSystem = TV_NTSC;
        m_system.Reset();
        WriteRegister(0x2001, w.before);
        RunFrame();
        RunTo(20, w.dot);
        WriteRegister(0x2001, w.after);
        int dots = 0;
        while (TestAccess(m_ppu).m_scanline == 20) {
            m_ppu->StepDot();
            ++dots;
        }
        EXPECT_EQ(dots, 341 - w.dot - (w.skips ? 1 : 0)) << w.name;
    }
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
    TestAccess(m_ppu).m_palette[0] = 0x16;
    WriteRegister(0x2001, 0x08);
    RunTo(21 + 100, 128);
    WriteRegister(0x2001, 0x00);
    RunFrame();
    EXPECT_EQ(Pixel(127, 100), Entry(1)) << "drawn by the rendering step";
    EXPECT_EQ(Pixel(128, 100), Colour(0x16)) << "drawn by the idle step";
}

// With rendering on, the temporary address reaches the current one in two
// parts: the horizontal bits at dot 257 of every rendered line, the vertical
// bits on dots 280-304 of the pre-render line.
TEST_F(PpuTimingTest, TemporaryAddressIsCopiedAtTheConsolesDots) {
    WriteRegister(0x2001, 0x18);
    RunFrame();
    // A scroll written on the pre-render line up to dot 304 still starts
    // the frame: coarse Y 9, fine Y 5 (Y = 77), coarse X 3 (X = 24).
    const struct {
        int dot;
        bool vertical, horizontal;
    } preRenderCases[] = {{100, true, true}, {257, true, true}, {258, true, false}, {279, true, false},
                          {304, true, false}, {305, false, false}};
    for (const auto& c : preRenderCases) {
        WriteRegister(0x2005, 0);
        WriteRegister(0x2005, 0);
        RunTo(20, c.dot);
        WriteRegister(0x2005, 24);
        WriteRegister(0x2005, 77);
        RunTo(21, 0);
        EXPECT_EQ(TestAccess(m_ppu).m_coarseY == 9 && TestAccess(m_ppu).m_fineY == 5, c.vertical)
            << "written at dot " << c.dot;
        // Two tiles of the first line are fetched on dots 320-335.
        EXPECT_EQ(TestAccess(m_ppu).m_coarseX == 3 + 2, c.horizontal) << "written at dot " << c.dot;
        RunFrame();
    }
    // On a visible line a horizontal scroll written after dot 257 waits for
    // the next line's copy.
    const struct {
        int dot;
        bool nextLine;
    } lineCases[] = {{256, true}, {257, true}, {258, false}, {300, false}};
    for (const auto& c : lineCases) {
        WriteRegister(0x2005, 0);
        WriteRegister(0x2005, 0);
        RunTo(21 + 10, c.dot);
        WriteRegister(0x2005, 80);  // coarse X 10
        WriteRegister(0x2005, 0);
        RunTo(21 + 11, 0);
        EXPECT_EQ(TestAccess(m_ppu).m_coarseX, c.nextLine ? 12 : 2) << "written at dot " << c.dot;
        RunTo(21 + 12, 0);
        EXPECT_EQ(TestAccess(m_ppu).m_coarseX, 12) << "the line after, written at dot " << c.dot;
        RunFrame();
    }
}

// What a mapper watching the PPU bus sees: the reads of the lines of one
// frame, tile fetches every eighth dot and sprite fetches every fourth. A
// fetch whose reads a counter of A12 rises may time (the pre-render line's
// tiles, the first sprite fetch, the next line's two tiles) makes them on
// the fifth of its console's eight dots, where the pattern reads start.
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
    const auto expectedDotOn = [](bool preRenderLine, size_t read) {
        const int fetch = static_cast<int>(read / 4);
        if (read >= 200) return 336;
        if (fetch < 32) return fetch * 8 + (preRenderLine ? 5 : 0);
        // The first two sprite fetches on 261 and 262, the rest from 264.
        if (fetch < 34) return 261 + (fetch - 32);
        return fetch < 48 ? 256 + (fetch - 32) * 4 : 325 + (fetch - 48) * 8;
    };
    const auto expectedDot = [&](size_t read) { return expectedDotOn(false, read); };
    // The pre-render line fetches as a visible line does (a mapper counting
    // A12 rises sees it), from the address as it stands, with every
    // sprite slot empty; nothing of it is drawn.
    const std::vector<BusRead> preRender = bus.ReadsOnLine(20);
    ASSERT_EQ(preRender.size(), 202u);
    for (size_t i = 0; i < preRender.size(); ++i) {
        EXPECT_EQ(preRender[i].dot, expectedDotOn(true, i)) << "pre-render read " << i;
    }
    EXPECT_EQ(preRender[4].address, 0x2001) << "the second tile of the line";
    EXPECT_EQ(preRender[130].address, 0x1000) << "an empty sprite slot";

    const int row = 100;
    const std::vector<BusRead> reads = bus.ReadsOnLine(21 + row);
    ASSERT_EQ(reads.size(), 202u) << "34 tile fetches and 16 sprite fetches of four reads, two line-end reads";
    int a12Reads = 0;
    for (size_t i = 0; i < reads.size(); ++i) {
        EXPECT_EQ(reads[i].dot, expectedDot(i)) << "read " << i;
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
    // 33 coarse-X steps have moved it on to $2400, and the horizontal copy
    // at dot 257, before the first fetch, brings it back to $2000), then the
    // pattern row of a found sprite or two reads at the sprite table for an
    // empty slot.
    for (int slot = 0; slot < 16; ++slot) {
        const BusRead* fetch = &reads[static_cast<size_t>((32 + slot) * 4)];
        const uint16_t nametable = 0x2000;
        EXPECT_EQ(fetch[0].address, nametable) << "slot " << slot;
        EXPECT_EQ(fetch[1].address, nametable) << "slot " << slot;
        const uint16_t pattern = slot == 0 ? 0x1000 | 0x42 << 4 | 1 : 0x1000;
        EXPECT_EQ(fetch[2].address, pattern) << "slot " << slot;
        EXPECT_EQ(fetch[3].address, slot == 0 ? pattern | 8 : pattern) << "slot " << slot;
    }
    // The next line's first two tiles, after the vertical step of dot 256.
    EXPECT_EQ(reads[192].address, 0x2000 | 12 << 5 | 0);
    EXPECT_EQ(reads[196].address, 0x2000 | 12 << 5 | 1);
    EXPECT_EQ(reads[194].address, fineY + 1);
    // Two more reads of the third tile's nametable byte (dots 337 and 339),
    // the byte the next line's first fetch reads again: the MMC5 finds line
    // starts by the three.
    EXPECT_EQ(reads[200].address, 0x2000 | 12 << 5 | 2);
    EXPECT_EQ(reads[201].address, 0x2000 | 12 << 5 | 2);
    EXPECT_EQ(bus.ReadsOnLine(21 + row + 1)[0].address, 0x2000 | 12 << 5 | 2);
}

// What a board watching the reads (the MMC5, which banks sprite and
// background patterns apart) is told: the background's fetches from the
// pre-render line's dot 0 and each line's dot 320, the sprites' from dot
// 256, none from the end of the last visible line and while rendering is
// off; switched on mid-line, the fetches the next dot makes. $2000's
// sprite height whenever it changes.
TEST_F(PpuTimingTest, WatchingBoardIsToldWhatTheReadsAreFor) {
    RecordingBus& bus = RecordBus();
    m_ppuBus->WatchVideoReads(&bus);
    WriteRegister(0x2001, 0x18);
    RunFrame();
    bus.m_shown.clear();
    RunFrame();
    using R = VideoReads;
    std::vector<BusShown> expected = {{20, 0, R::BACKGROUND, -1}, {20, 256, R::SPRITES, -1}, {20, 320, R::BACKGROUND, -1}};
    for (int line = 21; line <= 260; ++line) {
        expected.push_back({line, 256, R::SPRITES, -1});
        expected.push_back({line, 320, R::BACKGROUND, -1});
    }
    expected.push_back({260, 340, R::NONE, -1});
    ASSERT_EQ(bus.m_shown.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(bus.m_shown[i] == expected[i])
            << "told " << i << ": line " << bus.m_shown[i].scanline << " dot " << bus.m_shown[i].dot;
    }

    struct Case {
        const char* name;
        uint8_t control, mask;  // before the write
        int scanline, dot;
        uint16_t address;
        uint8_t value;
        bool told;
        BusShown shown;
    };
    const Case cases[] = {
        {"off mid-line", 0x00, 0x18, 71, 100, 0x2001, 0x00, true, {71, 100, R::NONE, -1}},
        {"on among the sprite fetches", 0x00, 0x00, 71, 270, 0x2001, 0x10, true, {71, 270, R::SPRITES, -1}},
        {"on among the background's", 0x00, 0x00, 71, 320, 0x2001, 0x08, true, {71, 320, R::BACKGROUND, -1}},
        {"on in vertical blank: told at the pre-render line", 0x00, 0x00, 5, 10, 0x2001, 0x18, false, {}},
        {"one layer to both", 0x00, 0x10, 71, 100, 0x2001, 0x18, false, {}},
        {"8x16 sprites", 0x00, 0x18, 81, 5, 0x2000, 0x20, true, {81, 5, R::NONE, 1}},
        {"another table, same height", 0x20, 0x18, 81, 5, 0x2000, 0x28, false, {}},
        {"8x8 again", 0x20, 0x18, 81, 5, 0x2000, 0x08, true, {81, 5, R::NONE, 0}},
    };
    for (const Case& c : cases) {
        WriteRegister(0x2000, c.control);
        WriteRegister(0x2001, c.mask);
        RunTo(c.scanline, c.dot);
        bus.m_shown.clear();
        WriteRegister(c.address, c.value);
        if (!c.told) {
            EXPECT_TRUE(bus.m_shown.empty()) << c.name;
        } else {
            ASSERT_EQ(bus.m_shown.size(), 1u) << c.name;
            EXPECT_TRUE(bus.m_shown[0] == c.shown) << c.name << ": line " << bus.m_shown[0].scanline << " dot "
                                                  << bus.m_shown[0].dot;
        }
        RunFrame();
    }
}

}  // namespace

// Two consoles with the same busy scene: one steps dot by dot, the other in
// runs of varied length, both given the same register writes at the same
// dots. Runs must change nothing: bus reads (with their dots), pictures,
// flags, the VRAM address and the background pipeline agree throughout.
class SteppedConsole {
public:
    SteppedConsole() {
        m_system.BuildComponents();
        m_system.ConnectRenderer(&m_video);
        m_system.ConnectSoundRenderer(&m_sound);
        m_system.m_tvSystem = TV_NTSC;
        m_ppu = GetComponentAs<CPPU>(&m_system, SLOT_PPU);
        m_cpuBus = GetComponentAs<CBus>(&m_system, SLOT_CPU_BUS);
        auto* ppuBus = GetComponentAs<CBus>(&m_system, SLOT_PPU_BUS);
        auto* nametables = GetComponentAs<CMemory>(&m_system, SLOT_NAMETABLE_RAM);
        m_pattern.m_bankShift = 13;
        m_pattern.m_offsetMask = 0x1FFF;
        m_recorder.m_ppu = m_ppu;
        m_recorder.m_nametables = nametables;
        ppuBus->MapRange(&m_recorder, 0, 0x3FFF, MAP_READ | MAP_WRITE, 0x0000, 0x3FFF);
        ppuBus->WatchVideoReads(&m_recorder);
        m_system.Reset();
        for (uint32_t i = 0; i < m_pattern.m_size; ++i) m_pattern.Data()[i] = static_cast<uint8_t>(i * 37 + 11);
        for (uint32_t i = 0; i < nametables->m_size; ++i) nametables->Data()[i] = static_cast<uint8_t>(i * 13);
        for (int i = 0; i < 256; ++i) TestAccess(m_ppu).m_oam[i] = static_cast<uint8_t>(i * 53 + 7);
        for (int i = 0; i < 32; ++i) TestAccess(m_ppu).m_palette[i] = static_cast<uint8_t>(i * 3 + 1);
        // Sprite 0 over the busy background, so that it hits.
        TestAccess(m_ppu).m_oam[0] = 30;
        TestAccess(m_ppu).m_oam[3] = 100;
    }

    CSystem m_system;
    CMemoryRenderer m_video;
    CMemorySoundRenderer m_sound;
    CMemory m_pattern{0x2000};
    RecordingBus m_recorder{nullptr, &m_pattern, nullptr};
    CPPU* m_ppu = nullptr;
    CBus* m_cpuBus = nullptr;
};

TEST(PpuRunTest, RunsOfDotsMatchSingleDots) {
    struct Write {
        int dot;  // counted from the start
        uint16_t address;
        uint8_t value;
    };
    constexpr int FRAME = 262 * 341;
    const Write writes[] = {
        {10, 0x2001, 0x18},                         // both layers, left column clipped
        {FRAME / 3, 0x2005, 0x03},                  // a fine X scroll for the next frame
        {FRAME / 3 + 1, 0x2005, 0x05},              //
        {FRAME + 21 * 341 + 100, 0x2001, 0x1E},     // mid-line: left column shown
        {FRAME + 40 * 341 + 7, 0x2001, 0x00},       // rendering off mid-line
        {FRAME + 41 * 341 + 200, 0x2001, 0x0A},     // background only
        {FRAME + 45 * 341 + 131, 0x2005, 0x06},     // fine X changes mid-line
        {FRAME + 45 * 341 + 132, 0x2005, 0x00},     //
        {FRAME + 50 * 341 + 77, 0x2001, 0x00},      // off and on again between load dots:
        {FRAME + 50 * 341 + 150, 0x2001, 0x1E},     // bits stay behind in the shift registers
        {FRAME + 55 * 341 + 90, 0x2006, 0x3F},      // a palette write mid-line
        {FRAME + 55 * 341 + 91, 0x2006, 0x01},      //
        {FRAME + 55 * 341 + 92, 0x2007, 0x2A},      //
        {FRAME + 60 * 341 + 300, 0x2001, 0x14},     // sprites only, clipped
        {FRAME + 80 * 341 + 5, 0x2001, 0x1E},       //
        {FRAME + 120 * 341 + 33, 0x2000, 0x38},     // 8x16 sprites, other tables
        {2 * FRAME + 10 * 341, 0x2006, 0x21},       // an address write in vertical blank
        {2 * FRAME + 10 * 341 + 1, 0x2006, 0x47},   //
        {2 * FRAME + 20 * 341 + 338, 0x2001, 0x00}, // off just before the pre-render line's end
        {2 * FRAME + 20 * 341 + 339, 0x2001, 0x18}, // and on again at dot 339
        {3 * FRAME, 0x2001, 0x00},                  //
        {3 * FRAME + 30 * 341, 0x2001, 0x18},       //
    };
    constexpr int TOTAL = 5 * FRAME;
    const int runLengths[] = {1, 2, 3, 5, 8, 13, 21, 64, 100, 341, 1000, 7};

    SteppedConsole single;
    SteppedConsole runs;
    int dot = 0;
    size_t next = 0;
    size_t runIndex = 0;
    int singleFrames = 0;
    bool hit = false;
    while (dot < TOTAL) {
        while (next < std::size(writes) && writes[next].dot == dot) {
            single.m_cpuBus->Write(writes[next].address, writes[next].value);
            runs.m_cpuBus->Write(writes[next].address, writes[next].value);
            ++next;
        }
        int run = runLengths[runIndex++ % std::size(runLengths)];
        const int limit = next < std::size(writes) ? writes[next].dot : TOTAL;
        if (run > limit - dot) run = limit - dot;
        for (int i = 0; i < run; ++i) single.m_ppu->StepDot();
        runs.m_ppu->StepDots(run);
        dot += run;

        ASSERT_EQ(TestAccess(runs.m_ppu).m_scanline, TestAccess(single.m_ppu).m_scanline) << "dot " << dot;
        ASSERT_EQ(TestAccess(runs.m_ppu).m_dot, TestAccess(single.m_ppu).m_dot) << "dot " << dot;
        ASSERT_EQ(TestAccess(runs.m_ppu).m_status, TestAccess(single.m_ppu).m_status) << "dot " << dot;
        hit = hit || (TestAccess(single.m_ppu).m_status & 0x40) != 0;
        ASSERT_EQ(TestAccess(runs.m_ppu).m_vramAddress, TestAccess(single.m_ppu).m_vramAddress) << "dot " << dot;
        ASSERT_EQ(TestAccess(runs.m_ppu).m_patternShiftLow, TestAccess(single.m_ppu).m_patternShiftLow) << "dot " << dot;
        ASSERT_EQ(TestAccess(runs.m_ppu).m_patternShiftHigh, TestAccess(single.m_ppu).m_patternShiftHigh) << "dot " << dot;
        ASSERT_EQ(TestAccess(runs.m_ppu).m_attributeShift, TestAccess(single.m_ppu).m_attributeShift) << "dot " << dot;
        ASSERT_EQ(TestAccess(runs.m_ppu).m_attributeLatch, TestAccess(single.m_ppu).m_attributeLatch) << "dot " << dot;
        ASSERT_EQ(TestAccess(runs.m_ppu).m_nextTileLow, TestAccess(single.m_ppu).m_nextTileLow) << "dot " << dot;
        ASSERT_EQ(TestAccess(runs.m_ppu).m_nextTileHigh, TestAccess(single.m_ppu).m_nextTileHigh) << "dot " << dot;
        ASSERT_EQ(TestAccess(runs.m_ppu).m_nextAttribute, TestAccess(single.m_ppu).m_nextAttribute) << "dot " << dot;
        ASSERT_EQ(runs.m_recorder.m_reads.size(), single.m_recorder.m_reads.size()) << "dot " << dot;
        ASSERT_EQ(runs.m_video.m_endFrameCount, single.m_video.m_endFrameCount) << "dot " << dot;
        if (single.m_video.m_endFrameCount != singleFrames) {
            singleFrames = single.m_video.m_endFrameCount;
            ASSERT_TRUE(std::equal(single.m_video.FinishedPicture(), single.m_video.FinishedPicture() + 256 * 240,
                                   runs.m_video.FinishedPicture()))
                << "picture of frame " << singleFrames;
        }
    }
    EXPECT_EQ(singleFrames, 5);
    EXPECT_TRUE(hit) << "the scene makes sprite 0 hit";
    EXPECT_GT(single.m_recorder.m_shown.size(), 5u * 240 * 2);
    ASSERT_EQ(runs.m_recorder.m_shown.size(), single.m_recorder.m_shown.size()) << "what a watching board is told";
    for (size_t i = 0; i < single.m_recorder.m_shown.size(); ++i) {
        const BusShown& a = runs.m_recorder.m_shown[i];
        const BusShown& b = single.m_recorder.m_shown[i];
        ASSERT_TRUE(a == b) << "told " << i << " at line " << b.scanline << " dot " << b.dot << ", in runs at line "
                            << a.scanline << " dot " << a.dot;
    }
    const auto& expected = single.m_recorder.m_reads;
    const auto& actual = runs.m_recorder.m_reads;
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(actual[i].address, expected[i].address) << "read " << i;
        ASSERT_EQ(actual[i].scanline, expected[i].scanline) << "read " << i;
        ASSERT_EQ(actual[i].dot, expected[i].dot) << "read " << i;
    }
}
