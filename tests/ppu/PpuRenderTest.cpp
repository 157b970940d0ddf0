#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ppu/PpuFixture.h"

namespace {

// Every pixel of the last picture whose colour differs from the backdrop.
struct Spot {
    int x, y;
};

class PpuRenderTest : public PpuTest {
protected:
    void SetUp() override {
        PpuTest::SetUp();
        SetDistinctPalette();
        HideSprites();
    }

    std::vector<Spot> NonBackdropPixels() const {
        std::vector<Spot> spots;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 256; ++x)
                if (Pixel(x, y) != Entry(0)) spots.push_back({x, y});
        return spots;
    }

    // Rows of column x that show `colour`, from the last picture.
    std::vector<int> RowsShowing(int x, uint32_t colour) const {
        std::vector<int> rows;
        for (int y = 0; y < 240; ++y)
            if (Pixel(x, y) == colour) rows.push_back(y);
        return rows;
    }

    // Fills the first nametable with a solid tile: an opaque background everywhere.
    void OpaqueBackground() {
        SolidTile(0x0000, 1);
        for (int i = 0; i < 960; ++i) Nametable(static_cast<uint16_t>(0x2000 + i)) = 1;
    }
};

TEST_F(PpuRenderTest, ColourTableHoldsTheConsolePalette) {
    const struct {
        int index;
        uint32_t rgb;
    } cases[] = {{0x00, 0x747474}, {0x01, 0x24188C}, {0x0D, 0x000000}, {0x16, 0xD82800}, {0x22, 0x5C94FC},
                 {0x23, 0xCC88FC}, {0x2C, 0x00E8D8}, {0x2D, 0x787878}, {0x2E, 0x000000}, {0x30, 0xFCFCFC},
                 {0x3C, 0x9CFCF0}, {0x3D, 0xC4C4C4}, {0x3F, 0x000000}};
    for (const auto& c : cases) EXPECT_EQ(COLOUR_TABLE[c.index], c.rgb) << std::hex << c.index;
}

// One opaque pixel in one tile; where it lands shows the scroll, the
// nametable choice and the fetch pipeline end to end.
TEST_F(PpuRenderTest, BackgroundPixelLandsWhereTheScrollPutsIt) {
    struct Case {
        uint16_t tileAddress;  // nametable cell of the marked tile
        uint8_t control;
        uint8_t scrollX, scrollY;
        int x, y;  // where its pixel (2, 3) shows
    };
    const Case cases[] = {
        {0x2021, 0x00, 0, 0, 10, 11},    {0x2021, 0x00, 3, 0, 7, 11},    {0x2021, 0x00, 0, 5, 10, 6},
        {0x2021, 0x00, 7, 7, 3, 4},      {0x2063, 0x00, 13, 9, 13, 18},  {0x2400, 0x00, 250, 0, 8, 3},
        {0x2400, 0x01, 0, 0, 2, 3},      {0x2800, 0x02, 0, 0, 2, 3},     {0x2C3F, 0x03, 0, 0, 250, 11},
        {0x23A0, 0x00, 0, 16, 2, 219},  // row 29, the last of the nametable
        {0x2800, 0x00, 0, 16, 2, 227},  // then row 0 of the one below
        // 240-255 start in the attribute rows 30 and 31, which wrap to row 0
        // of the same nametable: 255 is one line down.
        {0x2021, 0x00, 0, 255, 10, 12}, {0x2021, 0x00, 0, 240, 10, 27}, {0x2000, 0x00, 0, 248, 2, 11},
    };
    Pattern(0x0010 + 3) = 0x20;  // tile 1, row 3: pixel 2 opaque in the low plane
    WriteRegister(0x2001, 0x0A);  // background only, left column shown
    for (const Case& c : cases) {
        Nametable(c.tileAddress) = 1;
        WriteRegister(0x2000, static_cast<uint8_t>(0x80 | c.control));
        WriteRegister(0x2005, c.scrollX);
        WriteRegister(0x2005, c.scrollY);
        RunFrame();
        const std::vector<Spot> spots = NonBackdropPixels();
        ASSERT_EQ(spots.size(), 1u) << std::hex << c.tileAddress << std::dec << " scroll " << int{c.scrollX} << ","
                                    << int{c.scrollY};
        EXPECT_EQ(spots[0].x, c.x) << std::hex << c.tileAddress;
        EXPECT_EQ(spots[0].y, c.y) << std::hex << c.tileAddress;
        EXPECT_EQ(Pixel(spots[0].x, spots[0].y), Entry(1));
        Nametable(c.tileAddress) = 0;
    }
}

// Greyscale keeps a palette byte's brightness bits; emphasis dims the other
// components to three quarters, and all three bits dim every component.
// Both change the picture from the dot after the $2001 write, with
// rendering on and off.
TEST_F(PpuRenderTest, GreyscaleAndEmphasisFromTheNextDot) {
    OpaqueBackground();                           // palette entry 1 everywhere: $01, 24188C
    TestAccess(m_ppu).m_palette[0] = 0x16;        // backdrop D82800
    const struct {
        uint8_t mask;  // $2001 bits 0 and 5-7 (the show bits are added)
        uint32_t background, backdrop;
    } cases[] = {
        {0x00, 0x24188C, 0xD82800},
        {0x01, 0x747474, 0xBCBCBC},  // greyscale: $01 -> $00, $16 -> $10
        {0x20, 0x241269, 0xD81E00},  // red kept
        {0x40, 0x1B1869, 0xA22800},  // green kept
        {0x80, 0x1B128C, 0xA21E00},  // blue kept
        {0xE0, 0x1B1269, 0xA21E00},  // all three: every component dims
        {0x81, 0x575774, 0x8D8DBC},  // greyscale, then blue kept
    };
    for (const auto& c : cases) {
        // Rendering on: from dot 50 of screen row 100.
        WriteRegister(0x2001, 0x0A);
        RunTo(21 + 100, 50);
        WriteRegister(0x2001, static_cast<uint8_t>(0x0A | c.mask));
        RunFrame();
        EXPECT_EQ(Pixel(49, 100), 0x24188Cu) << "mask $" << std::hex << int{c.mask} << ": dot before the write";
        EXPECT_EQ(Pixel(50, 100), c.background) << "mask $" << std::hex << int{c.mask} << ": dot after the write";
        EXPECT_EQ(Pixel(0, 101), c.background) << "mask $" << std::hex << int{c.mask} << ": next line";
        // Rendering off: the backdrop from dot 100 of screen row 50.
        WriteRegister(0x2001, 0x00);
        RunTo(21 + 50, 100);
        WriteRegister(0x2001, c.mask);
        RunFrame();
        EXPECT_EQ(Pixel(99, 50), 0xD82800u) << "mask $" << std::hex << int{c.mask} << ": idle dot before";
        EXPECT_EQ(Pixel(100, 50), c.backdrop) << "mask $" << std::hex << int{c.mask} << ": idle dot after";
        EXPECT_EQ(Pixel(0, 239), c.backdrop) << "mask $" << std::hex << int{c.mask} << ": last row";
    }
}

TEST_F(PpuRenderTest, PalEmphasisSwapsRedAndGreen) {
    m_system.m_tvSystem = TV_PAL;
    m_system.Reset();
    TestAccess(m_ppu).m_palette[0] = 0x16;
    WriteRegister(0x2001, 0x20);
    RunFrame();
    EXPECT_EQ(Pixel(0, 0), 0xA22800u) << "bit 5 keeps green on PAL";
    WriteRegister(0x2001, 0x40);
    RunFrame();
    EXPECT_EQ(Pixel(0, 0), 0xD81E00u) << "bit 6 keeps red on PAL";
}

TEST_F(PpuRenderTest, AttributeQuadrantsChooseTheBackgroundPalette) {
    SolidTile(0x0000, 1);
    // Pattern 3 in tile 2: both planes set.
    for (int row = 0; row < 8; ++row) Pattern(static_cast<uint16_t>(0x0020 + row)) = Pattern(0x0028 + row) = 0xFF;
    Nametable(0x2000 + 0 * 32 + 0) = 1;  // top left of the 32x32 block: attribute bits 0-1
    Nametable(0x2000 + 0 * 32 + 1) = 1;
    Nametable(0x2000 + 0 * 32 + 2) = 1;  // top right: bits 2-3
    Nametable(0x2000 + 2 * 32 + 0) = 1;  // bottom left: bits 4-5
    Nametable(0x2000 + 3 * 32 + 3) = 2;  // bottom right: bits 6-7
    Nametable(0x2000 + 0 * 32 + 4) = 1;  // the next block's own byte
    Nametable(0x23C0) = 0xE4;            // 3, 2, 1, 0 from bottom right to top left
    Nametable(0x23C1) = 0x02;
    WriteRegister(0x2001, 0x0A);
    for (int scrollX : {0, 5}) {
        WriteRegister(0x2005, static_cast<uint8_t>(scrollX));
        WriteRegister(0x2005, 0);
        RunFrame();
        const int left = -scrollX;  // screen column of the nametable's column 0
        EXPECT_EQ(Pixel(left + 12, 4), Entry(0 * 4 + 1)) << "scroll " << scrollX;
        EXPECT_EQ(Pixel(left + 15, 4), Entry(0 * 4 + 1)) << "last column of the quadrant, scroll " << scrollX;
        EXPECT_EQ(Pixel(left + 16, 4), Entry(1 * 4 + 1)) << "first column of the next, scroll " << scrollX;
        EXPECT_EQ(Pixel(left + 20, 4), Entry(1 * 4 + 1)) << "scroll " << scrollX;
        EXPECT_EQ(Pixel(left + 8, 20), Entry(0)) << "pattern 0 shows the backdrop whatever the palette";
        EXPECT_EQ(Pixel(left + 7, 20), Entry(2 * 4 + 1)) << "scroll " << scrollX;
        EXPECT_EQ(Pixel(left + 24, 28), Entry(3 * 4 + 3)) << "scroll " << scrollX;
        EXPECT_EQ(Pixel(left + 31, 28), Entry(3 * 4 + 3)) << "scroll " << scrollX;
        EXPECT_EQ(Pixel(left + 32, 4), Entry(2 * 4 + 1)) << "scroll " << scrollX;
    }
}

TEST_F(PpuRenderTest, LeftColumnClippingHidesEachLayer) {
    OpaqueBackground();
    SolidTile(0x0000, 2);
    SetSprite(0, 49, 2, 0x01, 0);  // rows 50-57, columns 0-7, palette 5
    struct Case {
        uint8_t mask;
        uint32_t atColumn3, atColumn8;
    };
    const Case cases[] = {
        {0x1E, Entry(21), Entry(21)},  // nothing clipped: the sprite shows
        {0x1A, Entry(1), Entry(21)},   // sprites clipped: background in columns 0-7
        {0x1C, Entry(21), Entry(21)},  // background clipped: the sprite still shows
        {0x18, Entry(0), Entry(21)},   // both clipped: backdrop
        {0x0A, Entry(1), Entry(1)},    // sprites hidden
    };
    SetSprite(1, 49, 2, 0x01, 8);  // continues the sprite into column 8
    for (const Case& c : cases) {
        WriteRegister(0x2001, c.mask);
        RunFrame();
        EXPECT_EQ(Pixel(3, 53), c.atColumn3) << "mask " << std::hex << int{c.mask};
        EXPECT_EQ(Pixel(8, 53), c.atColumn8) << "mask " << std::hex << int{c.mask};
        EXPECT_EQ(Pixel(3, 40), TestAccess(m_ppu).m_clipBackground ? Entry(0) : Entry(1)) << "mask " << std::hex << int{c.mask};
    }
}

TEST_F(PpuRenderTest, SpriteCoversTheLinesBelowItsY) {
    struct Case {
        bool size16;
        int y;
        int firstRow, lastRow;  // -1: never shown
    };
    const Case cases[] = {{false, 0, 1, 8},      {true, 0, 1, 16},     {false, 100, 101, 108},
                          {true, 223, 224, 239}, {false, 238, 239, 239}, {false, 239, -1, -1}, {true, 255, -1, -1}};
    SolidTile(0x0000, 2);
    SolidTile(0x0000, 3);
    WriteRegister(0x2001, 0x14);
    for (const Case& c : cases) {
        WriteRegister(0x2000, c.size16 ? 0xA0 : 0x80);
        SetSprite(0, c.y, 2, 0x00, 100);
        RunFrame();
        const std::vector<int> rows = RowsShowing(100, Entry(17));
        if (c.firstRow < 0) {
            EXPECT_TRUE(rows.empty()) << "Y " << c.y;
            continue;
        }
        ASSERT_FALSE(rows.empty()) << "Y " << c.y;
        EXPECT_EQ(rows.front(), c.firstRow) << "Y " << c.y << (c.size16 ? " 8x16" : " 8x8");
        EXPECT_EQ(rows.back(), c.lastRow) << "Y " << c.y << (c.size16 ? " 8x16" : " 8x8");
        EXPECT_EQ(static_cast<int>(rows.size()), c.lastRow - c.firstRow + 1) << "Y " << c.y;
    }
}

TEST_F(PpuRenderTest, NinthSpriteOnALineSetsOverflowAndIsNotDrawn) {
    SolidTile(0x0000, 2);
    WriteRegister(0x2001, 0x14);
    for (int count : {7, 8, 9}) {
        HideSprites();
        for (int i = 0; i < count; ++i) SetSprite(10 + i, 50, 2, 0x00, 20 * i);
        RunTo(21 + 50, 257);
        EXPECT_EQ(TestAccess(m_ppu).m_nextSpriteCount, count < 8 ? count : 8) << count << " sprites";
        EXPECT_EQ((TestAccess(m_ppu).m_status & 0x20) != 0, count >= 9) << count << " sprites";
        RunFrame();
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(Pixel(20 * i + 3, 55), i < 8 ? Entry(17) : Entry(0)) << "sprite " << i << " of " << count;
        }
        RunTo(21, 0);
        EXPECT_EQ(TestAccess(m_ppu).m_status & 0x20, 0) << "the flag falls before the pre-render line";
    }
}

// After the eighth sprite the evaluation steps the byte within the entry
// along with the entry whenever it finds nothing, and so takes tile,
// attribute or X bytes for Y: false positives and false negatives. The flag
// rises on the dot of the read that finds one in range.
TEST_F(PpuRenderTest, OverflowFlagAsTheConsolesEvaluationSetsIt) {
    WriteRegister(0x2001, 0x18);
    struct Entry9 {
        int entry;
        uint8_t y, tile, attributes, x;
    };
    const struct {
        const char* name;
        std::vector<Entry9> after;  // entries from 8 on that are not hidden
        bool overflow;
        int dot;  // the read's dot, when it sets the flag
    } cases[] = {
        {"a ninth right after the eighth", {{8, 50, 0, 0, 0}}, true, 65 + 8 * 8},
        {"a ninth after one miss is read at its tile byte", {{9, 50, 0xF0, 0, 0}}, false, 0},
        {"no ninth, but a tile byte in range", {{9, 0xF0, 45, 0, 0}}, true, 65 + 8 * 8 + 2},
        {"after two misses a ninth's attribute byte is read", {{10, 50, 0xF0, 0xE0, 0}}, false, 0},
        {"after two misses an attribute in range", {{10, 0xF0, 0xF0, 45, 0}}, true, 65 + 8 * 8 + 4},
        {"after four misses the Y byte again", {{12, 48, 0xF0, 0, 0}}, true, 65 + 8 * 8 + 8},
    };
    for (const auto& c : cases) {
        HideSprites();
        for (int i = 0; i < 8; ++i) SetSprite(i, 50, 0, 0, 20 * i);
        for (const Entry9& e : c.after) SetSprite(e.entry, e.y, e.tile, e.attributes, e.x);
        RunTo(21 + 50, 0);
        TestAccess(m_ppu).m_status = 0;
        if (c.overflow) {
            RunTo(21 + 50, c.dot);
            EXPECT_EQ(ReadRegister(0x2002) & 0x20, 0) << c.name << ": not before the read";
            RunTo(21 + 50, c.dot + 1);
            EXPECT_EQ(ReadRegister(0x2002) & 0x20, 0x20) << c.name << ": at the read";
        } else {
            RunTo(21 + 50, 300);
            EXPECT_EQ(ReadRegister(0x2002) & 0x20, 0) << c.name;
        }
        RunFrame();
    }
}

// The search two entries a word finds what a plain entry-by-entry look at
// the Y bytes finds, for every row, both heights and any stretch of entries.
TEST_F(PpuRenderTest, SpriteSearchMatchesThePlainScan) {
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };
    for (int round = 0; round < 20; ++round) {
        for (uint8_t& byte : TestAccess(m_ppu).m_oam) byte = next();
        // Y bytes near the rows, above them and past the screen.
        for (int entry = 0; entry < 64; entry += 3) TestAccess(m_ppu).m_oam[entry * 4] = static_cast<uint8_t>(0xF0 + (next() & 15));
        for (int row = 0; row < 240; ++row) {
            for (unsigned height : {8u, 16u}) {
                for (const auto& [first, last] : {std::pair{0, 64}, {1, 64}, {5, 6}, {62, 64}, {63, 64}, {10, 37}}) {
                    int expected = first;
                    while (expected < last && static_cast<unsigned>(row - TestAccess(m_ppu).m_oam[expected * 4]) >= height)
                        ++expected;
                    ASSERT_EQ(TestAccess(m_ppu).FirstSpriteInRange(row, first, last, height), expected)
                        << "round " << round << ", row " << row << ", height " << height << ", entries " << first
                        << "-" << last;
                }
            }
        }
    }
}

// $2004 reads on a rendered line give what the sprite circuit reads.
TEST_F(PpuRenderTest, OamReadsDuringRenderingSeeTheEvaluation) {
    HideSprites();
    SetSprite(3, 50, 0x21, 0x01, 0x33);
    TestAccess(m_ppu).m_oam[0x40] = 0x77;
    WriteRegister(0x2003, 0x40);
    WriteRegister(0x2001, 0x18);
    const struct {
        int dot;
        uint8_t value;
    } cases[] = {
        {30, 0xFF},         // secondary OAM being cleared
        {65, 0xF0},         // entry 0's Y, read next
        {71, 50},           // entry 3's Y (entries 0-2 took two dots each)
        {73, 0xF0},         // entry 3 copied (eight dots): entry 4's Y next
        {257, 50},          // the fetch of slot 0: Y, tile, attributes, then X
        {258, 0x21},
        {259, 0x01},
        {260, 0x33},
        {263, 0x33},
        {266, 0xFF},        // slot 1 is empty
        {330, 50},          // secondary OAM's first byte
    };
    for (const auto& c : cases) {
        RunTo(21 + 50, c.dot);
        EXPECT_EQ(ReadRegister(0x2004), c.value) << "dot " << c.dot;
    }
    WriteRegister(0x2001, 0x00);
    EXPECT_EQ(ReadRegister(0x2004), 0x77) << "with rendering off, the byte at the OAM address";
}

TEST_F(PpuRenderTest, SpritePriorityOverTheBackground) {
    SolidTile(0x0000, 2);
    SolidTile(0x0000, 1);
    struct Case {
        const char* name;
        bool opaqueBackground;
        int firstAttributes;  // sprite 0: palette 0
        bool second;          // sprite 1 at the same place: in front, palette 1
        uint32_t shown;
    };
    const Case cases[] = {
        {"behind sprite over background, in-front sprite after it", true, 0x20, true, Entry(21)},
        {"behind sprite over background alone", true, 0x20, false, Entry(1)},
        {"behind sprite over backdrop", false, 0x20, true, Entry(17)},
        {"in-front sprite first", true, 0x00, true, Entry(17)},
    };
    WriteRegister(0x2001, 0x1E);
    for (const Case& c : cases) {
        for (int i = 0; i < 960; ++i) Nametable(static_cast<uint16_t>(0x2000 + i)) = c.opaqueBackground ? 1 : 0;
        HideSprites();
        SetSprite(3, 80, 2, c.firstAttributes, 60);
        if (c.second) SetSprite(4, 80, 2, 0x01, 60);
        RunFrame();
        EXPECT_EQ(Pixel(64, 84), c.shown) << c.name;
    }
}

TEST_F(PpuRenderTest, SpriteZeroHitNeedsBothLayersOpaqueAndUnclipped) {
    OpaqueBackground();
    SolidTile(0x0000, 2);
    struct Case {
        int x;
        uint8_t mask;
        int attributes;
        bool hit;
    };
    const Case cases[] = {
        {255, 0x1E, 0x00, false},  // never at the last column
        {254, 0x1E, 0x00, true},  {100, 0x1E, 0x20, true},  // behind the background still hits
        {0, 0x1E, 0x00, true},    {0, 0x18, 0x00, false},   {0, 0x1A, 0x00, false},
        {0, 0x1C, 0x00, false},   {100, 0x0A, 0x00, false},  // sprites hidden
        {100, 0x14, 0x00, false},                            // background hidden: transparent
    };
    for (const Case& c : cases) {
        SetSprite(0, 30, 2, c.attributes, c.x);
        WriteRegister(0x2001, c.mask);
        RunTo(21 + 31, c.x);
        EXPECT_EQ(TestAccess(m_ppu).m_status & 0x40, 0) << "x " << c.x << " mask " << std::hex << int{c.mask};
        RunTo(21 + 31, c.x + 1 > 255 ? 256 : c.x + 1);
        EXPECT_EQ((TestAccess(m_ppu).m_status & 0x40) != 0, c.hit) << "x " << c.x << " mask " << std::hex << int{c.mask};
        RunTo(21 + 40, 0);
        EXPECT_EQ((TestAccess(m_ppu).m_status & 0x40) != 0, c.hit) << "the flag stays up: x " << c.x;
        RunFrame();
    }
}

TEST_F(PpuRenderTest, SpriteZeroOverTransparentBackgroundOrPixelsDoesNotHit) {
    SolidTile(0x0000, 1);
    Nametable(0x2000 + 4 * 32 + 12) = 1;  // one opaque tile: rows 32-39, columns 96-103
    Pattern(0x0020 + 5) = 0x81;           // sprite tile 2: only row 5, pixels 0 and 7
    WriteRegister(0x2001, 0x1E);
    SetSprite(0, 20, 2, 0x00, 200);  // row 26: nothing under it
    RunFrame();
    RunFrame();
    EXPECT_EQ(TestAccess(m_ppu).m_status & 0x40, 0);
    SetSprite(0, 30, 2, 0x00, 104);  // row 36, columns 104 and 111: right of the tile
    RunTo(21 + 100, 0);
    EXPECT_EQ(TestAccess(m_ppu).m_status & 0x40, 0);
    RunFrame();
    SetSprite(0, 30, 2, 0x00, 96);  // column 96 over the tile, 103 over it too
    RunTo(21 + 100, 0);
    EXPECT_EQ(TestAccess(m_ppu).m_status & 0x40, 0x40);
}

TEST_F(PpuRenderTest, EightBySixteenSpritesPickTilesByRowAndFlip) {
    RecordingBus& bus = RecordBus();
    struct Case {
        uint8_t tile, attributes, control;
        uint16_t rowAddresses[4];  // pattern address fetched for sprite rows 0, 7, 8, 15
    };
    const Case cases[] = {
        {0x05, 0x00, 0xA0, {0x1040, 0x1047, 0x1050, 0x1057}},  // odd tile: table $1000, pair 4-5
        {0x05, 0x80, 0xA0, {0x1057, 0x1050, 0x1047, 0x1040}},  // vertical flip: row 15 of the pair first
        {0x04, 0x80, 0xA8, {0x0057, 0x0050, 0x0047, 0x0040}},  // even tile: $0000 whatever $2000 bit 3 says
    };
    WriteRegister(0x2001, 0x14);
    for (const Case& c : cases) {
        WriteRegister(0x2000, c.control);
        SetSprite(0, 40, c.tile, c.attributes, 0);
        bus.m_reads.clear();
        RunFrame();
        const int rowsOfCase[4] = {0, 7, 8, 15};
        for (int i = 0; i < 4; ++i) {
            // The sprite is found on row 40 + r and its row fetched at dot 256 of that line.
            const std::vector<BusRead> reads = bus.ReadsOnLine(21 + 40 + rowsOfCase[i]);
            ASSERT_EQ(reads.size(), 202u);
            EXPECT_EQ(reads[130].address, c.rowAddresses[i])
                << "tile " << int{c.tile} << " attributes " << std::hex << int{c.attributes} << " row " << std::dec
                << rowsOfCase[i];
            EXPECT_EQ(reads[131].address, c.rowAddresses[i] | 8);
            EXPECT_EQ(reads[134].address, 0x1000) << "an empty slot holds the odd tile $FF: table $1000";
        }
    }
}

TEST_F(PpuRenderTest, HorizontalFlipMirrorsTheColumns) {
    Pattern(0x0020 + 0) = 0x80;  // tile 2, row 0: leftmost pixel, colour 1
    Pattern(0x0028 + 0) = 0x01;  // and rightmost pixel, colour 2
    WriteRegister(0x2001, 0x14);
    for (int attributes : {0x00, 0x40}) {
        SetSprite(0, 59, 2, attributes, 40);
        RunFrame();
        const bool flipped = attributes != 0;
        EXPECT_EQ(Pixel(40, 60), flipped ? Entry(18) : Entry(17)) << attributes;
        EXPECT_EQ(Pixel(47, 60), flipped ? Entry(17) : Entry(18)) << attributes;
        EXPECT_EQ(Pixel(41, 60), Entry(0)) << attributes;
    }
}

TEST_F(PpuRenderTest, OneLayerShownKeepsTheOtherLayersWork) {
    RecordingBus& bus = RecordBus();
    OpaqueBackground();
    SolidTile(0x0000, 2);
    for (int i = 0; i < 9; ++i) SetSprite(i, 70, 2, 0x00, 30 * i);

    // Background only: sprites are still found and fetched and overflow
    // still rises for the ninth, but nothing of them is drawn and sprite 0
    // cannot hit.
    WriteRegister(0x2001, 0x0A);
    RunTo(21 + 70, 257);
    EXPECT_EQ(TestAccess(m_ppu).m_status & 0x20, 0x20);
    RunTo(21 + 71, 0);
    EXPECT_EQ(TestAccess(m_ppu).m_lineSpriteCount, 8);
    const std::vector<BusRead> reads = bus.ReadsOnLine(21 + 70);
    ASSERT_EQ(reads.size(), 202u);
    EXPECT_EQ(reads[130].address, 0x0020) << "sprite 0's row 0 is read";
    RunFrame();
    EXPECT_EQ(TestAccess(m_ppu).m_status & 0x40, 0);
    EXPECT_EQ(Pixel(3, 73), Entry(1));

    // Sprites only: the background is fetched but counts as transparent, so
    // a sprite behind it shows and sprite 0 does not hit.
    SetSprite(0, 70, 2, 0x20, 0);
    WriteRegister(0x2001, 0x14 | 0x02);
    bus.m_reads.clear();
    RunFrame();
    EXPECT_EQ(bus.ReadsOnLine(21 + 10).size(), 202u) << "tile fetches go on";
    EXPECT_EQ(Pixel(3, 73), Entry(17));
    EXPECT_EQ(Pixel(3, 40), Entry(0));
    EXPECT_EQ(TestAccess(m_ppu).m_status & 0x40, 0);
}

TEST_F(PpuRenderTest, PaletteBytesOfSixtyFourOrMoreUseTheirLowSixBits) {
    OpaqueBackground();
    TestAccess(m_ppu).m_palette[1] = 0xD6;
    TestAccess(m_ppu).m_palette[0] = 0x41;
    WriteRegister(0x2001, 0x08);  // background clipped: backdrop in columns 0-7
    RunFrame();
    EXPECT_EQ(Pixel(100, 100), COLOUR_TABLE[0x16]);
    EXPECT_EQ(Pixel(3, 100), COLOUR_TABLE[0x01]);
    WriteRegister(0x2001, 0x00);
    TestAccess(m_ppu).m_palette[0] = 0xFF;
    RunFrame();
    EXPECT_EQ(Pixel(100, 100), COLOUR_TABLE[0x3F]);
}

TEST_F(PpuRenderTest, WithoutALentBufferPixelsGoNowhere) {
    // An output that could not lend a buffer: whatever it holds stays untouched.
    class NoBufferRenderer : public CMemoryRenderer {
    public:
        void EndFrame() override {
            CMemoryRenderer::EndFrame();
            m_connectedPpu->LendFrameBuffer(nullptr, 0);
        }
    } video;
    m_system.ConnectRenderer(&video);
    m_system.Reset();
    m_ppu->LendFrameBuffer(nullptr, 0);
    OpaqueBackground();
    for (uint8_t mask : {0x1E, 0x00}) {
        WriteRegister(0x2001, mask);
        for (int frame = 0; frame < 2; ++frame) {
            RunFrame();
            EXPECT_EQ(TestAccess(m_ppu).m_frameBuffer, nullptr);
        }
    }
    EXPECT_EQ(video.m_endFrameCount, 4);
    EXPECT_EQ(video.FinishedPicture()[100 * 256 + 100], 0u) << "nothing was drawn into the output's memory";
    m_system.ConnectRenderer(&m_video);
}

}  // namespace
