/*
 * Checks the PPU's register interface: what writes to $2000-$2007 change inside the PPU, what
 * reads give back, and what a reset or a loaded state does to it. The tests drive the registers
 * through the CPU bus and then look at, or plant, internal fields through TestAccess. State
 * carries over from one access to the next, above all the write toggle shared by $2005 and $2006,
 * the $2007 read buffer and the I/O latch, so the order of accesses inside a test matters. The
 * last test saves a state with one altered field and expects the load to refuse it.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "ppu/PpuFixture.h"
#include "system/StateStream.h"

namespace {

using PpuRegisterTest = PpuTest;

// The 14-bit address the five current fields stand for.
uint16_t AddressOfFields(CPPU* ppu) {
    const CPPUTestAccess state = TestAccess(ppu);
    // Fine Y has three bits but the address has room for two, hence the mask. For $2108 the fields
    // are fine Y 2, coarse Y 8 and coarse X 8: $2000 + $0100 + $0008.
    return static_cast<uint16_t>((state.m_fineY & 3) << 12 | state.m_nametableY << 11 | state.m_nametableX << 10 |
                                 state.m_coarseY << 5 | state.m_coarseX);
}

// No NMI and no rendering until the program writes $2000 and $2001.
TEST_F(PpuRegisterTest, ResetGivesPowerUpStateAndKeepsMemories) {
    EXPECT_EQ(ReadRegister(0x2000), 0x00);
    EXPECT_EQ(ReadRegister(0x2001), 0x00);
    EXPECT_EQ(ReadRegister(0x2002), 0x00);
    EXPECT_FALSE(TestAccess(m_ppu).m_nmiEnabled);
    EXPECT_FALSE(TestAccess(m_ppu).m_showBackground || TestAccess(m_ppu).m_showSprites);
    // The clip flags are the inverse of $2001's bits 1 and 2, so a mask of zero means both are
    // set.
    EXPECT_TRUE(TestAccess(m_ppu).m_clipBackground && TestAccess(m_ppu).m_clipSprites);
    EXPECT_TRUE(TestAccess(m_ppu).m_isNtsc);
    EXPECT_EQ(TestAccess(m_ppu).m_vramAddress, 0);
    EXPECT_FALSE(TestAccess(m_ppu).m_writeToggle);
    EXPECT_EQ(TestAccess(m_ppu).m_scanline, 0);
    EXPECT_EQ(TestAccess(m_ppu).m_dot, 0);
    EXPECT_NE(TestAccess(m_ppu).m_frameBuffer, nullptr) << "the reset re-initialises the output, which lends a buffer";
    EXPECT_GE(TestAccess(m_ppu).m_framePitch, 256);

    // Mid-frame state that a reset must undo, and memories it must keep.
    StepDots(5000);
    WriteRegister(0x2000, 0x3F);
    WriteRegister(0x2001, 0x06);
    WriteRegister(0x2005, 0x55);
    // Clears the write toggle that the single $2005 write left set; otherwise the first $2006
    // write below would count as the second of a pair.
    ReadRegister(0x2002);
    WriteRegister(0x2003, 0x10);
    WriteRegister(0x2004, 0xAB);
    SetAddress(0x3F03);
    WriteRegister(0x2007, 0x2C);
    SetAddress(0x2103);
    WriteRegister(0x2007, 0x2C);
    // The address has moved on after the write, so it is set again; the read then loads the buffer
    // with the $2C just stored, and its own return value is of no interest.
    SetAddress(0x2103);
    ReadRegister(0x2007);
    TestAccess(m_ppu).m_status = 0xE0;
    // Set before the reset, which takes up the TV system: the same call must clear the registers
    // and change the timing.
    m_system.m_tvSystem = TV_PAL;
    m_system.Reset();

    EXPECT_EQ(ReadRegister(0x2000), 0x00);
    EXPECT_EQ(ReadRegister(0x2001), 0x00);
    EXPECT_EQ(ReadRegister(0x2002), 0x00);
    EXPECT_EQ(TestAccess(m_ppu).m_fineX, 0);
    EXPECT_EQ(TestAccess(m_ppu).m_tempCoarseX, 0);
    EXPECT_EQ(TestAccess(m_ppu).m_vramAddress, 0);
    EXPECT_EQ(TestAccess(m_ppu).m_oamAddress, 0);
    EXPECT_FALSE(TestAccess(m_ppu).m_isNtsc);
    EXPECT_EQ(TestAccess(m_ppu).m_scanline, CPPU::PAL_FIRST_VBLANK_LINE) << "PAL's first line of vertical blank";
    EXPECT_EQ(TestAccess(m_ppu).m_dot, 0);
    EXPECT_EQ(TestAccess(m_ppu).m_oam[0x10], 0xAB) << "OAM survives a reset";
    EXPECT_EQ(TestAccess(m_ppu).m_palette[3], 0x2C) << "palette RAM survives a reset";
    EXPECT_EQ(TestAccess(m_ppu).m_readBuffer, 0x2C) << "the read buffer survives a reset";
}

// The I/O latch: every register write fills it; a read drives the bits its
// register defines (refreshing them in the latch) and answers the rest from it.
TEST_F(PpuRegisterTest, UndrivenBitsReadTheIoLatch) {
    // The cases below write $D5 to $2003, which is also the OAM address, so this is the byte that
    // the $2004 row reads. The $2A and $99 stored next serve the $2007 checks at the end.
    TestAccess(m_ppu).m_oam[0xD5] = 0x3C;
    SetAddress(0x3F00);
    WriteRegister(0x2007, 0x2A);
    SetAddress(0x2100);
    WriteRegister(0x2007, 0x99);
    const struct {
        const char* name;
        uint16_t address;
        uint8_t expected;  // after a write of $D5 to $2003, with $2002's flags clear
        uint8_t latchAfter;
    } cases[] = {
        {"$2000 is write-only", 0x2000, 0xD5, 0xD5},  {"$2001", 0x2001, 0xD5, 0xD5},
        {"$2003", 0x2003, 0xD5, 0xD5},                {"$2005", 0x2005, 0xD5, 0xD5},
        {"$2006", 0x2006, 0xD5, 0xD5},                {"$2002 drives bits 7-5", 0x2002, 0x15, 0x15},
        {"$2004 drives all eight", 0x2004, 0x3C, 0x3C}, {"a mirror of $2000", 0x3FF8, 0xD5, 0xD5},
    };
    for (const auto& c : cases) {
        // Restores both the latch and the OAM address for each row, since the row before may have
        // changed the latch. With the flags clear, $2002 gives $D5 & $1F = $15.
        WriteRegister(0x2003, 0xD5);
        EXPECT_EQ(ReadRegister(c.address), c.expected) << c.name;
        // $2000 drives no bits itself, so reading it shows the latch as the previous read left it.
        EXPECT_EQ(ReadRegister(0x2000), c.latchAfter) << c.name << ": the latch after the read";
    }
    // $2007: a nametable byte drives all eight bits, a palette entry six.
    SetAddress(0x2100);
    // Fills the buffer with $99, so that the next read has a known byte to return.
    ReadRegister(0x2007);
    WriteRegister(0x2003, 0xFF);
    EXPECT_EQ(ReadRegister(0x2007), 0x99) << "buffered nametable byte";
    EXPECT_EQ(ReadRegister(0x2000), 0x99);
    WriteRegister(0x2003, 0xC0);
    SetAddress(0x3F00);
    // Has to follow SetAddress, whose second write leaves $00 in the latch. The read then joins
    // $C0 from the latch with the entry's $2A to give $EA.
    WriteRegister(0x2003, 0xC0);
    EXPECT_EQ(ReadRegister(0x2007), 0xEA) << "palette entry $2A under latch bits 7-6";
    EXPECT_EQ(ReadRegister(0x2000), 0xEA) << "the entry's six bits refreshed the latch";
}

TEST_F(PpuRegisterTest, IoLatchBitsDecayUnlessRefreshed) {
    // Each bit ages by itself: one refreshed 20 frames ago must still be there, one 40 frames old
    // must be gone.
    WriteRegister(0x2003, 0xFF);
    for (int frame = 0; frame < 20; ++frame) RunFrame();
    TestAccess(m_ppu).m_status = 0xE0;
    ReadRegister(0x2002);  // refreshes bits 7-5 with 1s
    TestAccess(m_ppu).m_status = 0;
    for (int frame = 0; frame < 20; ++frame) RunFrame();
    // This read must not refresh what it returns: if it did, bits 7-5 would be only 20 frames old
    // at the next check and still be set.
    EXPECT_EQ(ReadRegister(0x2000), 0xE0) << "after 40 frames only the bits refreshed at frame 20 remain";
    for (int frame = 0; frame < 20; ++frame) RunFrame();
    EXPECT_EQ(ReadRegister(0x2000), 0x00) << "after 40 frames more all have decayed";
    WriteRegister(0x2001, 0x00);
    WriteRegister(0x2006, 0x5A);
    EXPECT_EQ(ReadRegister(0x2001), 0x5A) << "a write refreshes every bit";
}

TEST_F(PpuRegisterTest, StatusReadBetweenPairWritesRestartsThePair) {
    WriteRegister(0x2005, 0x7D);
    EXPECT_EQ(ReadRegister(0x2002) & 0x1F, 0x1D) << "bits 4-0 come from the I/O latch: the last write";
    // $5E gives fine X 6 and coarse X 11. Taken as a second write it would have set the vertical
    // scroll instead, which the zero coarse Y rules out.
    WriteRegister(0x2005, 0x5E);  // a first write again: horizontal scroll
    EXPECT_EQ(TestAccess(m_ppu).m_fineX, 6);
    EXPECT_EQ(TestAccess(m_ppu).m_tempCoarseX, 11);
    EXPECT_EQ(TestAccess(m_ppu).m_tempCoarseY, 0);
    EXPECT_TRUE(TestAccess(m_ppu).m_writeToggle);

    ReadRegister(0x2002);
    WriteRegister(0x2006, 0x21);
    ReadRegister(0x2002);
    // Had the toggle stayed set, this would have completed the pair and made the current address
    // $2108. As a first write it only supplies the high byte of the $0840 reached below.
    WriteRegister(0x2006, 0x08);  // a first write again: nametable Y = 1, no copy
    EXPECT_TRUE(TestAccess(m_ppu).m_writeToggle);
    EXPECT_EQ(TestAccess(m_ppu).m_vramAddress, 0);
    WriteRegister(0x2006, 0x40);
    EXPECT_EQ(TestAccess(m_ppu).m_vramAddress, 0x0840);
}

TEST_F(PpuRegisterTest, ScrollPairsFillTheTemporaryAddress) {
    // The low three bits are the fine part and the upper five the coarse part: $7D is 15 * 8 + 5
    // across, $5E is 11 * 8 + 6 down.
    WriteRegister(0x2005, 0x7D);
    WriteRegister(0x2005, 0x5E);
    EXPECT_EQ(TestAccess(m_ppu).m_fineX, 5);
    EXPECT_EQ(TestAccess(m_ppu).m_tempCoarseX, 15);
    EXPECT_EQ(TestAccess(m_ppu).m_tempCoarseY, 11);
    EXPECT_EQ(TestAccess(m_ppu).m_tempFineY, 6);
    EXPECT_FALSE(TestAccess(m_ppu).m_writeToggle);
    EXPECT_EQ(TestAccess(m_ppu).m_vramAddress, 0) << "scroll writes leave the current address alone";

    // Every vertical value counts: 240-255 give coarse Y 30 and 31.
    const struct {
        uint8_t vertical;
        int coarseY, fineY;
    } verticals[] = {{0xEF, 29, 7}, {0xF0, 30, 0}, {0xF7, 30, 7}, {0xF8, 31, 0}, {0xFF, 31, 7}};
    for (const auto& v : verticals) {
        // A horizontal value that differs from the first pair's, so that coarse X 1 shows this
        // write was taken as the first of its pair.
        WriteRegister(0x2005, 0x08);
        WriteRegister(0x2005, v.vertical);
        EXPECT_EQ(TestAccess(m_ppu).m_tempCoarseX, 1) << int{v.vertical};
        EXPECT_EQ(TestAccess(m_ppu).m_tempCoarseY, v.coarseY) << int{v.vertical};
        EXPECT_EQ(TestAccess(m_ppu).m_tempFineY, v.fineY) << int{v.vertical};
        EXPECT_FALSE(TestAccess(m_ppu).m_writeToggle) << "the pair is complete: " << int{v.vertical};
    }
}

TEST_F(PpuRegisterTest, AddressPairsSetTheCurrentAddressAndItsFields) {
    struct Case {
        uint8_t high, low;
        uint16_t address;
    };
    const Case cases[] = {
        {0x21, 0x08, 0x2108}, {0x3F, 0x10, 0x3F10}, {0x23, 0xC0, 0x23C0},
        {0xFF, 0xFF, 0x3FFF},  // bits 6-7 of the first byte are dropped
        {0x40, 0x00, 0x0000}, {0x1A, 0x55, 0x1A55},
    };
    // Both halves of the pair are needed: the first sets the fine X that must outlive the $2006
    // writes, and the second leaves the toggle clear for the loop.
    WriteRegister(0x2005, 0x05);
    WriteRegister(0x2005, 0x07);  // fine Y 7: bit 2 must not survive a $2006 pair
    for (const Case& c : cases) {
        WriteRegister(0x2006, c.high);
        WriteRegister(0x2006, c.low);
        EXPECT_EQ(TestAccess(m_ppu).m_vramAddress, c.address) << std::hex << c.address;
        // The PPU holds the address twice, as one number and as separate fields, and the two have
        // to agree after every change.
        EXPECT_EQ(AddressOfFields(m_ppu), c.address) << std::hex << c.address;
        EXPECT_EQ(TestAccess(m_ppu).m_fineY, (c.address >> 12) & 3) << "fine Y bit 2 is cleared: " << std::hex << c.address;
        EXPECT_EQ(TestAccess(m_ppu).m_fineX, 5) << "$2006 leaves fine X alone";
        EXPECT_FALSE(TestAccess(m_ppu).m_writeToggle);
    }
}

TEST_F(PpuRegisterTest, DataPortReadsAreBufferedAndWritesReachTheBus) {
    SetAddress(0x2123);
    WriteRegister(0x2007, 0x5A);
    // Goes to $2124 without a new address because the increment is 1 after a reset.
    WriteRegister(0x2007, 0x5B);
    EXPECT_EQ(Nametable(0x2123), 0x5A);
    EXPECT_EQ(Nametable(0x2124), 0x5B);
    SetAddress(0x0456);
    WriteRegister(0x2007, 0x99);
    EXPECT_EQ(Pattern(0x0456), 0x99);

    SetAddress(0x2123);
    // Writes do not load the buffer, so it still holds its initial zero here. Each read returns
    // the byte fetched by the read before it.
    const uint8_t stale = ReadRegister(0x2007);
    EXPECT_EQ(stale, 0x00) << "the first read returns the buffer filled before";
    EXPECT_EQ(ReadRegister(0x2007), 0x5A);
    EXPECT_EQ(ReadRegister(0x2007), 0x5B);

    // Palette reads answer at once; the buffer takes the nametable byte
    // underneath ($2F01 under $3F01, $2F02 under $3F02).
    SetAddress(0x3F01);
    WriteRegister(0x2007, 0x2A);
    WriteRegister(0x2007, 0xED);
    // Stored straight into the nametable RAM, so neither the VRAM address nor the read buffer
    // changes.
    Nametable(0x2F01) = 0x71;
    Nametable(0x2F02) = 0x72;
    SetAddress(0x2123);
    ReadRegister(0x2007);  // buffer = $5A
    SetAddress(0x3F01);
    EXPECT_EQ(ReadRegister(0x2007), 0x2A) << "palette entry 1, not the old buffer";
    EXPECT_EQ(TestAccess(m_ppu).m_readBuffer, 0x71) << "the buffer holds the nametable byte at $2F01";
    // The mask drops bits 7-6, which come from the latch and not from the stored $ED.
    EXPECT_EQ(ReadRegister(0x2007) & 0x3F, 0x2D) << "entry 2's six bits";
    SetAddress(0x2000);
    EXPECT_EQ(ReadRegister(0x2007), 0x72) << "the next read out of the buffer gives $2F02's byte";
    WriteRegister(0x2001, 0x01);
    SetAddress(0x3F01);
    EXPECT_EQ(ReadRegister(0x2007) & 0x3F, 0x20) << "greyscale masks the entry with $30";
}

TEST_F(PpuRegisterTest, PaletteAddressesReachTheirEntriesAndNotTheBus) {
    struct Case {
        uint16_t address;
        int entry;
    };
    // The entry is the low five bits of the address, except that 16, 20, 24 and 28 fold onto 0, 4,
    // 8 and 12: $3F3C gives 28 and so entry 12.
    const Case cases[] = {{0x3F00, 0}, {0x3F05, 5}, {0x3F10, 0}, {0x3F14, 4}, {0x3F18, 8},
                          {0x3F1C, 12}, {0x3F1D, 29}, {0x3FE1, 1}, {0x3F3C, 12}, {0x3FFF, 31}};
    // Every row stores a different value, $C1 upwards, so a stale entry cannot match; the two top
    // bits show that the whole byte is kept.
    uint8_t value = 0xC0;
    for (const Case& c : cases) {
        SetAddress(c.address);
        WriteRegister(0x2007, ++value);
        EXPECT_EQ(TestAccess(m_ppu).m_palette[c.entry], value) << std::hex << c.address << ": bytes are stored whole";
        EXPECT_EQ(Nametable(c.address), 0) << std::hex << c.address << ": nothing reaches the nametable RAM";
        SetAddress(c.address);
        EXPECT_EQ(ReadRegister(0x2007) & 0x3F, value & 0x3F) << std::hex << c.address;
    }
    // Folding happens on the write as well, so the array slots of the four mirrored entries stay
    // untouched.
    for (int unused : {16, 20, 24, 28}) EXPECT_EQ(TestAccess(m_ppu).m_palette[unused], 0) << unused;
}

TEST_F(PpuRegisterTest, DataAccessAdvancesTheAddressAndItsFieldsTogether) {
    struct Case {
        uint16_t start;
        bool increment32;
        uint16_t after;
    };
    // The carry runs through the field borders like a plain addition: from $23FF, coarse X and
    // coarse Y are both 31 and one step flips nametable X. Results past $3FFF drop bit 14, so
    // $3FE5 + 32 gives $0005.
    const Case cases[] = {
        {0x3FFF, false, 0x0000}, {0x3FE5, true, 0x0005}, {0x23FF, false, 0x2400}, {0x201F, false, 0x2020},
        {0x2000, true, 0x2020},  {0x23E0, true, 0x2400}, {0x1FFF, false, 0x2000}, {0x0FE0, true, 0x1000},
    };
    for (const Case& c : cases) {
        // Reads and writes have to advance alike, so each start address is tried with both.
        for (bool isWrite : {false, true}) {
            WriteRegister(0x2000, c.increment32 ? 0x04 : 0x00);
            SetAddress(c.start);
            if (isWrite) {
                WriteRegister(0x2007, 0);
            } else {
                ReadRegister(0x2007);
            }
            EXPECT_EQ(TestAccess(m_ppu).m_vramAddress, c.after) << std::hex << c.start << (isWrite ? " write" : " read");
            EXPECT_EQ(AddressOfFields(m_ppu), c.after) << std::hex << c.start << (isWrite ? " write" : " read");
        }
    }

    // Past $3FFF the fine-Y field keeps counting in its third bit, which the
    // 14-bit address does not show.
    WriteRegister(0x2000, 0x00);
    // Fine Y starts at 3 here and the carry out of the lower fields makes it 4, while the address
    // shows 0. A comparison with AddressOfFields alone would miss this, as it masks that bit.
    SetAddress(0x3FFF);
    ReadRegister(0x2007);
    EXPECT_EQ(TestAccess(m_ppu).m_fineY, 4);
    ReadRegister(0x2007);
    EXPECT_EQ(TestAccess(m_ppu).m_vramAddress, 0x0001);
}

TEST_F(PpuRegisterTest, VerticalStepWrapsRowsInsideTheNametable) {
    struct Case {
        uint16_t start;  // fine Y 3, so the fifth step moves to the next tile row
        uint16_t after;
        const char* name;
    };
    const Case cases[] = {
        {0x3125, 0x0145, "row 9 to row 10"},
        {0x33A5, 0x0805, "row 29 wraps to row 0 of the nametable below"},
        {0x3BA5, 0x0005, "and from the bottom one back to the top"},
        {0x33C5, 0x03E5, "row 30, set through $2006, runs on to 31"},
        {0x3BE5, 0x0805, "row 31 wraps to 0 without leaving its nametable"},
    };
    for (const Case& c : cases) {
        SetAddress(c.start);
        // Fine Y goes 4, 5, 6, 7 and back to 0, where the row moves on: $3125 is row 9, column 5,
        // and ends at $0145, row 10 with fine Y 0. Only the step out of row 29 switches the
        // nametable.
        for (int step = 0; step < 5; ++step) TestAccess(m_ppu).IncrementY();
        EXPECT_EQ(TestAccess(m_ppu).m_vramAddress, c.after) << c.name;
        EXPECT_EQ(AddressOfFields(m_ppu), c.after) << c.name;
    }
}

TEST_F(PpuRegisterTest, OamPortReadsStayWritesAdvanceAndWrap) {
    WriteRegister(0x2003, 0xFE);
    for (uint8_t value : {0x41, 0x22, 0x33}) WriteRegister(0x2004, value);
    EXPECT_EQ(TestAccess(m_ppu).m_oam[0xFE], 0x41);
    EXPECT_EQ(TestAccess(m_ppu).m_oam[0xFF], 0x22);
    EXPECT_EQ(TestAccess(m_ppu).m_oam[0x00], 0x33) << "the address wraps from 255 to 0";
    EXPECT_EQ(TestAccess(m_ppu).m_oamAddress, 1);
    // Planted directly, as a write through $2004 would move the address off entry 1.
    TestAccess(m_ppu).m_oam[1] = 0x44;
    EXPECT_EQ(ReadRegister(0x2004), 0x44);
    EXPECT_EQ(ReadRegister(0x2004), 0x44);
    EXPECT_EQ(TestAccess(m_ppu).m_oamAddress, 1) << "reads do not advance";
}

TEST_F(PpuRegisterTest, ControlAndMaskDecodeTheirBits) {
    // Every bit except bit 7 is set, so each decoded field must leave its reset value while the
    // NMI stays off.
    WriteRegister(0x2000, 0x3F);
    EXPECT_FALSE(TestAccess(m_ppu).m_nmiEnabled);
    EXPECT_TRUE(TestAccess(m_ppu).m_spriteSize16);
    EXPECT_EQ(TestAccess(m_ppu).m_backgroundTable, 0x1000);
    EXPECT_EQ(TestAccess(m_ppu).m_spriteTable, 0x1000);
    EXPECT_TRUE(TestAccess(m_ppu).m_increment32);
    EXPECT_EQ(TestAccess(m_ppu).m_tempNametableX, 1);
    EXPECT_EQ(TestAccess(m_ppu).m_tempNametableY, 1);
    EXPECT_EQ(TestAccess(m_ppu).m_vramAddress, 0) << "the current address is not touched";
    EXPECT_EQ(ReadRegister(0x2000), 0x3F);

    // Bits 3 and 4 are the only ones clear, so both layers stay hidden while the column bits turn
    // the two clip flags off.
    WriteRegister(0x2001, 0xE7);  // emphasis, greyscale and both column flags
    EXPECT_FALSE(TestAccess(m_ppu).m_showBackground);
    EXPECT_FALSE(TestAccess(m_ppu).m_showSprites);
    EXPECT_FALSE(TestAccess(m_ppu).m_clipBackground);
    EXPECT_FALSE(TestAccess(m_ppu).m_clipSprites);
    EXPECT_EQ(ReadRegister(0x2001), 0xE7) << "bits without effect still read back";
}

}  // namespace

namespace {

// A state with a register field past its bits is refused, whatever its
// checksum: each row changes one field of the PPU before the state is taken,
// and the state is then offered back to it.
TEST_F(PpuTest, StateFieldsPastTheirBitsAreRefused) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas cannot capture; the check below also compares
        // it to recognise the first row.
        void (*change)(CPPUTestAccess&);
    };
    // The unchanged row must stay first, because the expected result is tied to cases[0]. It
    // proves that a state from SaveState loads at all, without which the refusals would mean
    // nothing. Several later rows derive their value from the current register byte, so the field
    // contradicts it whatever that byte is.
    const Case cases[] = {
        {"nothing changed: the state loads", [](CPPUTestAccess&) {}},
        {"attribute latch of 255", [](CPPUTestAccess& p) { p.m_attributeLatch = 255; }},
        {"next attribute of 4", [](CPPUTestAccess& p) { p.m_nextAttribute = 4; }},
        {"coarse X of 32", [](CPPUTestAccess& p) { p.m_coarseX = 32; }},
        {"fine Y of 8", [](CPPUTestAccess& p) { p.m_fineY = 8; }},
        {"pattern table at $0800", [](CPPUTestAccess& p) { p.m_backgroundTable = 0x0800; }},
        {"NMI enabled with $2000's bit 7 clear", [](CPPUTestAccess& p) { p.m_nmiEnabled = !(p.m_control & 0x80); }},
        {"sprites at $1000 with $2000's bit 3 clear",
         [](CPPUTestAccess& p) { p.m_spriteTable = (p.m_control & 0x08) ? 0 : 0x1000; }},
        {"background shown against $2001's bit 3",
         [](CPPUTestAccess& p) { p.m_showBackground = !(p.m_mask & 0x08); }},
        {"sprites clipped against $2001's bit 2", [](CPPUTestAccess& p) { p.m_clipSprites = (p.m_mask & 0x04) != 0; }},
        {"$2002 with bit 0", [](CPPUTestAccess& p) { p.m_status |= 0x01; }},
    };
    for (const Case& c : cases) {
        CStateWriter good;
        // Taken before the change, which is made to the PPU itself, so that the row can be undone
        // afterwards.
        m_ppu->SaveState(good);
        CPPUTestAccess access = TestAccess(m_ppu);
        c.change(access);
        CStateWriter writer;
        // SaveState writes the altered field out as it stands, so the state is well formed apart
        // from that one value.
        m_ppu->SaveState(writer);
        CStateReader reader(writer.Data().data(), writer.Data().size());
        EXPECT_EQ(m_ppu->LoadState(reader), c.change == cases[0].change) << c.name;
        CStateReader restore(good.Data().data(), good.Data().size());
        // An assertion and not an expectation: if the good state does not load, the following rows
        // would start from a PPU that still carries this row's change.
        ASSERT_TRUE(m_ppu->LoadState(restore)) << c.name;
    }
}

}  // namespace
