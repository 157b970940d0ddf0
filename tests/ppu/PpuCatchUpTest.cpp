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

TEST_F(PpuCatchUpTest, PaletteWritesWithRenderingOffChangeTheBackdropFromTheirDot) {
    // Rendering off, the CPU running ahead: each $2007 write lands on the
    // dot of its cycle (3 dots a cycle, as above), the address stepping on
    // by one. Only entry 0 and its mirror $3F10 are the backdrop; writes to
    // the other entries, however many dots and lines they come after,
    // change no pixel.
    struct Write {
        int32_t cycle;
        uint16_t address;  // set through $2006 first; 0: the address as it stands
        uint8_t value;
    };
    const Write writes[] = {
        {5, 0x3F0E, 0x01}, {20, 0, 0x16},  {40, 0, 0x2A},  {50, 0, 0x30},
        {70, 0x3F00, 0x21}, {75, 0, 0x05}, {300, 0, 0x06}, {700, 0, 0x07},
    };
    CTimeline& timeline = m_system.m_timeline;
    WriteRegister(0x2001, 0x00);
    TestAccess(m_ppu).m_palette[0] = 0x0F;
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
        uint8_t backdrop;
    };
    const Span spans[] = {
        {9, 0, 119, 0x0F}, {9, 120, 209, 0x2A}, {9, 210, 255, 0x21}, {10, 0, 255, 0x21}, {12, 0, 255, 0x21},
    };
    for (const Span& span : spans) {
        for (int x = span.first; x <= span.last; ++x) {
            ASSERT_EQ(Pixel(x, span.row), Colour(span.backdrop))
                << "row " << span.row << ", x " << x << ", backdrop $" << std::hex << +span.backdrop;
        }
    }
    EXPECT_EQ(TestAccess(m_ppu).m_palette[0x0F], 0x16);
    EXPECT_EQ(TestAccess(m_ppu).m_palette[0x03], 0x07);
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
