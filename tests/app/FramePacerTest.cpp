/*
 * Drives the frame pacer with a made-up clock, so that nothing really waits and results can be
 * compared to the nanosecond. Each pass reports its time after the swap and gets back how long to
 * sleep; the tests add that to their clock as a real sleep would. The first call sets the start
 * from which later deadlines are counted.
 */
#include <gtest/gtest.h>

#include "app/EmulationPass.h"
#include "app/FramePacer.h"

namespace {

constexpr int64_t MS = 1000000;

TEST(FramePacerTest, SleepsToExactSixtiethsWithoutARetrace) {
    CFramePacer pacer(false);
    int64_t now = 0;
    EXPECT_EQ(pacer.SleepAfterSwap(now), 0) << "the first pass sets the start";
    // Passes that take 5 ms are held to 60 a second: after 60 passes exactly one second has gone.
    for (int pass = 1; pass <= 60; ++pass) {
        // A sixtieth of a second is no whole number of nanoseconds. Adding the rounded 16,666,666
        // sixty times would end 40 ns short of a second, so the exact check below fails if
        // deadlines pile up rounding.
        now += 5 * MS;
        now += pacer.SleepAfterSwap(now);
    }
    EXPECT_EQ(now, CFramePacer::NANOSECONDS_PER_SECOND);
}

TEST(FramePacerTest, StartsOverAfterAStallAndCatchesUpASlightlyLatePass) {
    CFramePacer pacer(false);
    pacer.SleepAfterSwap(0);
    const int64_t period = CFramePacer::NANOSECONDS_PER_SECOND / 60;
    // Half a pass late: no sleep, and the next deadline stays on the grid.
    EXPECT_EQ(pacer.SleepAfterSwap(period + period / 2), 0);
    // The pass came at 24,999,999 ns and the second deadline is 33,333,333, which leaves
    // 8,333,334. Multiplying before dividing matters: twice the rounded period would be 1 ns less.
    EXPECT_EQ(pacer.TimeUntilDue(period + period / 2), 2 * CFramePacer::NANOSECONDS_PER_SECOND / 60 - (period + period / 2));
    // A stall of a second (a modal dialog): no burst of catch-up passes.
    const int64_t after = 2 * CFramePacer::NANOSECONDS_PER_SECOND;
    // Some 117 deadlines have gone by. They are dropped and the count starts again from this
    // moment.
    EXPECT_EQ(pacer.SleepAfterSwap(after), 0);
    EXPECT_EQ(pacer.TimeUntilDue(after), period) << "the next pass comes a sixtieth after the stall";
}

TEST(FramePacerTest, RetraceSwapsPaceThemselvesButASwapThatDoesNotWaitSleeps) {
    CFramePacer pacer(true);
    const int64_t period = CFramePacer::NANOSECONDS_PER_SECOND / 60;
    EXPECT_EQ(pacer.SleepAfterSwap(0), 0);
    EXPECT_EQ(pacer.SleepAfterSwap(period), 0) << "the swap waited for the retrace";
    // The previous swap was 1 ms ago, so the sleep fills up the rest of one period. Without it, a
    // display that ignores the retrace setting would let the emulation run too fast.
    EXPECT_EQ(pacer.SleepAfterSwap(period + MS), period - MS) << "a swap back after 1 ms did not wait";
}

// Before any pass has been shown, one is due at once, whatever the clock says. PassShown sets the
// start without asking for a sleep, and a deadline already past gives 0, not a negative time.
TEST(FramePacerTest, IdleRedrawsFollowTheSameDeadlines) {
    CFramePacer pacer(false);
    EXPECT_EQ(pacer.TimeUntilDue(123), 0);
    pacer.PassShown(0);
    const int64_t period = CFramePacer::NANOSECONDS_PER_SECOND / 60;
    EXPECT_EQ(pacer.TimeUntilDue(4 * MS), period - 4 * MS);
    EXPECT_EQ(pacer.TimeUntilDue(period + 1), 0);
}

}  // namespace

namespace {

// The long runs bring out small errors: an NTSC frame lasts about 16,639,263.49 ns, and dropping
// the fraction would lose 29,523 ns over 60,000 frames.
TEST(FramePacerTest, DeadlinesFollowTheConsolesFramesExactly) {
    const struct {
        const char* name;
        PassPeriod period;
        int frames;
        int64_t nanoseconds;  // what the frames last, to the nanosecond
    } cases[] = {
        // 60.0988 frames a second: 60,000 frames take 998.36 s; 50.0070: 50,000 take 999.86 s.
        {"NTSC", NTSC_FRAME_PERIOD, 60000, 998355809523},
        {"PAL", PAL_FRAME_PERIOD, 50000, 999860441315},
    };
    for (const auto& c : cases) {
        CFramePacer pacer(false, c.period);
        int64_t now = 0;
        pacer.SleepAfterSwap(now);
        for (int frame = 1; frame <= c.frames; ++frame) {
            // Each pass takes 1 ms, well under either period, so the sleep alone decides when the
            // next one starts.
            now += MS;
            now += pacer.SleepAfterSwap(now);
        }
        EXPECT_EQ(now, c.nanoseconds) << c.name;
    }
}

// A small difference is accepted: 59.94 Hz is about 0.26% below the NTSC rate, while 61 Hz, 1.5%
// above it, is not. A multiple such as 120 Hz is refused as well, since each retrace would then
// show a pass, and so is a rate of 0.
TEST(FramePacerTest, TheRetracePacesOnlyAtTheConsolesRate) {
    const struct {
        double displayHertz;
        PassPeriod period;
        bool paces;
    } cases[] = {
        {60.0, NTSC_FRAME_PERIOD, true},       {59.94, NTSC_FRAME_PERIOD, true},  {61.0, NTSC_FRAME_PERIOD, false},
        {75.0, NTSC_FRAME_PERIOD, false},      {120.0, NTSC_FRAME_PERIOD, false}, {0.0, NTSC_FRAME_PERIOD, false},
        {50.0, PAL_FRAME_PERIOD, true},        {60.0, PAL_FRAME_PERIOD, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CFramePacer::RetraceMatches(c.displayHertz, c.period), c.paces)
            << c.displayHertz << " Hz for " << c.period.Hertz() << " frames a second";
}

}  // namespace
