#include <limits>

#include "ppu/PpuFixture.h"
#include "system/Clock.h"

namespace {

class PpuCatchUpTest : public PpuTest {};

TEST_F(PpuCatchUpTest, RegisterAccessBringsThePpuUpToTheCpusCycle) {
    // The clock runs the CPU ahead through a slice; a PPU register access
    // must first run every dot due by the CPU's current cycle (3 per cycle
    // on NTSC, the first dot on tick 4 and the first cycle on tick 12).
    struct Case {
        const char* name;
        bool write;
        uint16_t address;
    };
    const Case cases[] = {
        {"$2002 read", false, 0x2002}, {"$2007 read", false, 0x2007},
        {"$2000 write", true, 0x2000}, {"$2005 write", true, 0x2005}, {"$4014 write", true, 0x4014},
    };
    CTimeline& timeline = m_system.m_timeline;
    for (const Case& c : cases) {
        RunTo(30, 100);
        timeline.StartSlice(CClock::NTSC_TICKS_PER_FRAME, CClock::NTSC_PPU_DIVIDER, CClock::NTSC_CPU_DIVIDER);
        timeline.m_cycle = 200;
        if (c.write) {
            WriteRegister(c.address, c.address == 0x2000 ? 0x80 : 0x00);
        } else {
            ReadRegister(c.address);
        }
        EXPECT_EQ(TestAccess(m_ppu).m_scanline, 32) << c.name;
        EXPECT_EQ(TestAccess(m_ppu).m_dot, 100 + 600 - 2 * 341) << c.name;
        // Caught up already: a second access runs nothing more.
        ReadRegister(0x2002);
        EXPECT_EQ(TestAccess(m_ppu).m_dot, 100 + 600 - 2 * 341) << c.name;
        // The controller and sound registers do not concern the PPU.
        timeline.m_cycle = 300;
        ReadRegister(0x4016);
        WriteRegister(0x4015, 0x0F);
        EXPECT_EQ(TestAccess(m_ppu).m_dot, 100 + 600 - 2 * 341) << c.name;
        int32_t ppuCountdown = 0, cpuCountdown = 0;
        timeline.EndSlice(ppuCountdown, cpuCountdown);
    }
}

TEST_F(PpuCatchUpTest, WithRenderingOffTheDotsShowTheEntryTheAddressPointsAt) {
    // Rendering off, the CPU running ahead: each $2006 pair and $2007 write
    // lands on the dot of its cycle (3 dots a cycle, as above). While the
    // VRAM address points into the palette the dots show the entry it
    // points at ($3F10 is entry 0 again), else entry 0, the backdrop; a
    // write stores into the entry shown, then the address steps on to the
    // next one.
    struct Write {
        int32_t cycle;
        uint16_t address;  // set through $2006 first; 0: the address as it stands
        uint8_t value;
    };
    const Write writes[] = {
        {40, 0x3F0E, 0x30},  // [$0E] = $30, then [$0F] shows from x 120
        {70, 0, 0x2A},       // [$0F] = $2A, then $3F10: entry 0 from x 210
        {80, 0, 0x16},       // entry 0 = $16 through $3F10, then [$11] from x 240
        {147, 0x3F00, 0x21}, // entry 0 = $21, then [$01] from row 10's x 100
        {180, 0x23C0, 0x00}, // a nametable byte: entry 0 again from x 199
    };
    CTimeline& timeline = m_system.m_timeline;
    WriteRegister(0x2001, 0x00);
    for (int entry = 0; entry < 32; ++entry) TestAccess(m_ppu).m_palette[entry] = static_cast<uint8_t>(entry + 1);
    SetAddress(0x2000);
    RunTo(30, 0);
    timeline.StartSlice(CClock::NTSC_TICKS_PER_FRAME, CClock::NTSC_PPU_DIVIDER, CClock::NTSC_CPU_DIVIDER);
    for (const Write& w : writes) {
        timeline.m_cycle = w.cycle;
        if (w.address != 0) SetAddress(w.address);
        WriteRegister(0x2007, w.value);
    }
    // The rest of the slice, through the end of the frame.
    timeline.ReachSliceEnd();
    ReadRegister(0x2002);
    int32_t ppuCountdown = 0, cpuCountdown = 0;
    timeline.EndSlice(ppuCountdown, cpuCountdown);

    struct Span {
        int row;
        int first;
        int last;
        uint8_t colour;
    };
    const Span spans[] = {
        {9, 0, 119, 0x01},   {9, 120, 209, 0x10},  {9, 210, 239, 0x01}, {9, 240, 255, 0x12},
        {10, 0, 99, 0x12},   {10, 100, 198, 0x02}, {10, 199, 255, 0x21}, {12, 0, 255, 0x21},
    };
    for (const Span& span : spans) {
        for (int x = span.first; x <= span.last; ++x) {
            ASSERT_EQ(Pixel(x, span.row), Colour(span.colour))
                << "row " << span.row << ", x " << x << ", colour $" << std::hex << +span.colour;
        }
    }
    EXPECT_EQ(TestAccess(m_ppu).m_palette[0x0E], 0x30);
    EXPECT_EQ(TestAccess(m_ppu).m_palette[0x0F], 0x2A);
    EXPECT_EQ(TestAccess(m_ppu).m_palette[0x00], 0x21);
}

TEST_F(PpuCatchUpTest, DotsBeforeNmiNeverOverstatesTheDistanceToVerticalBlank) {
    // From spots across the frame, with rendering on (odd frames lose a dot
    // on NTSC) and off, the bound is at most the real distance and at most
    // one below it.
    WriteRegister(0x2000, 0x80);
    for (const uint8_t mask : {uint8_t{0x18}, uint8_t{0x00}}) {
        WriteRegister(0x2001, mask);
        for (const int start : {0, 1, 5000, 6840, 6841, 7160, 30000, 89000, 89340}) {
            for (int frame = 0; frame < 2; ++frame) {
                RunFrame();
                StepDots(start);
                const int32_t bound = m_ppu->DotsBeforeNmi();
                m_cpu->m_nmiRequest = false;
                int32_t dots = 0;
                while (!m_cpu->m_nmiRequest && dots < 2 * DOTS_PER_FRAME) {
                    m_ppu->StepDot();
                    ++dots;
                }
                EXPECT_LE(bound, dots) << "mask " << int{mask} << ", start " << start << ", frame " << frame;
                EXPECT_GE(bound, dots - 1) << "mask " << int{mask} << ", start " << start << ", frame " << frame;
            }
        }
    }
    WriteRegister(0x2000, 0x00);
    EXPECT_EQ(m_ppu->DotsBeforeNmi(), std::numeric_limits<int32_t>::max()) << "no NMI while it is disabled";
}

}  // namespace
