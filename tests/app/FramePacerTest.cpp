#include <gtest/gtest.h>

#include "app/FramePacer.h"

namespace {

constexpr int64_t MS = 1000000;

TEST(FramePacerTest, SleepsToExactSixtiethsWithoutARetrace) {
    CFramePacer pacer(false);
    int64_t now = 0;
    EXPECT_EQ(pacer.SleepAfterSwap(now), 0) << "the first pass sets the start";
    // Passes that take 5 ms are held to 60 a second: after 60 passes exactly one second has gone.
    for (int pass = 1; pass <= 60; ++pass) {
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
    EXPECT_EQ(pacer.TimeUntilDue(period + period / 2), 2 * CFramePacer::NANOSECONDS_PER_SECOND / 60 - (period + period / 2));
    // A stall of a second (a modal dialog): no burst of catch-up passes.
    const int64_t after = 2 * CFramePacer::NANOSECONDS_PER_SECOND;
    EXPECT_EQ(pacer.SleepAfterSwap(after), 0);
    EXPECT_EQ(pacer.TimeUntilDue(after), period) << "the next pass comes a sixtieth after the stall";
}

TEST(FramePacerTest, RetraceSwapsPaceThemselvesButASwapThatDoesNotWaitSleeps) {
    CFramePacer pacer(true);
    const int64_t period = CFramePacer::NANOSECONDS_PER_SECOND / 60;
    EXPECT_EQ(pacer.SleepAfterSwap(0), 0);
    EXPECT_EQ(pacer.SleepAfterSwap(period), 0) << "the swap waited for the retrace";
    EXPECT_EQ(pacer.SleepAfterSwap(period + MS), period - MS) << "a swap back after 1 ms did not wait";
}

TEST(FramePacerTest, IdleRedrawsFollowTheSameDeadlines) {
    CFramePacer pacer(false);
    EXPECT_EQ(pacer.TimeUntilDue(123), 0);
    pacer.PassShown(0);
    const int64_t period = CFramePacer::NANOSECONDS_PER_SECOND / 60;
    EXPECT_EQ(pacer.TimeUntilDue(4 * MS), period - 4 * MS);
    EXPECT_EQ(pacer.TimeUntilDue(period + 1), 0);
}

}  // namespace
