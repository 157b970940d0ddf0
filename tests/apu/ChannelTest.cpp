#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "apu/NoiseWaveChannel.h"
#include "apu/SquareWaveChannel.h"
#include "apu/TriangleWaveChannel.h"

namespace {

// Clocks up to and including the next timer expiry, the cycle on which the
// timer counts down from 1; at most 65536 cycles, the longest a timer runs.
template <typename Channel>
void ExpireTimer(Channel& channel) {
    for (int cycle = 0; cycle < 65536; ++cycle) {
        const bool expires = channel.m_timer == 1;
        channel.ClockTimer();
        if (expires) return;
    }
    FAIL() << "timer never expired";
}

// The console's length table, by register 3 bits 3-7.
constexpr std::array<int, 32> CONSOLE_LENGTHS = {10, 254, 20, 2,  40, 4,  80, 6,  160, 8,  60, 10, 14, 12, 26, 14,
                                                 12, 16,  24, 18, 48, 20, 96, 22, 192, 24, 72, 26, 16, 28, 32, 30};

TEST(ChannelTest, RegisterThreeLoadsTheConsoleLengthOnlyWhileEnabled) {
    CSquareWaveChannel square;
    CTriangleWaveChannel triangle;
    CNoiseWaveChannel noise;
    std::array<CAPUChannel*, 3> channels = {&square, &triangle, &noise};
    const char* names[] = {"square", "triangle", "noise"};
    for (size_t c = 0; c < channels.size(); ++c) {
        CAPUChannel* channel = channels[c];
        channel->m_enabled = true;
        for (int index = 0; index < 32; ++index) {
            channel->WriteRegister3(static_cast<uint8_t>(index << 3 | 5));
            EXPECT_EQ(channel->m_lengthCounter, CONSOLE_LENGTHS[static_cast<size_t>(index)])
                << names[c] << " length index " << index;
        }
        channel->m_enabled = false;
        channel->m_lengthCounter = 33;
        channel->WriteRegister3(0x08);
        EXPECT_EQ(channel->m_lengthCounter, 33) << names[c] << " disabled: register 3 loads nothing";
    }
}

TEST(ChannelTest, LengthCounterCountsDownToZeroUnlessHalted) {
    CSquareWaveChannel square;
    square.m_enabled = true;
    square.WriteRegister0(0x00);
    square.WriteRegister3(0x00);  // index 0: 10
    for (int clock = 1; clock <= 12; ++clock) {
        square.ClockLengthCounter();
        EXPECT_EQ(square.m_lengthCounter, clock < 10 ? 10 - clock : 0) << "after half-frame clock " << clock;
    }
    square.WriteRegister0(0x20);  // halt (and envelope loop)
    square.WriteRegister3(0x00);
    for (int clock = 0; clock < 5; ++clock) square.ClockLengthCounter();
    EXPECT_EQ(square.m_lengthCounter, 10) << "halted";
}

TEST(ChannelTest, RegisterThreeRestartsTheSquareAtFifteenEvenWhenDisabled) {
    CSquareWaveChannel square;
    square.WriteRegister0(0x13);  // constant volume 3
    square.m_sequenceStep = 9;
    square.m_lengthCounter = 4;
    square.WriteRegister3(0xF8);
    EXPECT_EQ(square.m_output, 15) << "output jumps to 15 whatever the volume";
    EXPECT_EQ(square.m_sequenceStep, 0);
    EXPECT_EQ(square.m_envelope.m_envelopeLevel, 15);
    EXPECT_EQ(square.m_lengthCounter, 4) << "disabled channel keeps its length";
}

TEST(ChannelTest, SquareDutySequenceAtPeriod100) {
    CSquareWaveChannel square;
    square.m_enabled = true;
    square.WriteRegister0(0x99);  // duty 1/2 (threshold 8), constant volume 9
    square.WriteRegister2(100);
    square.WriteRegister3(0x08);
    // A fresh timer first counts down from 0 through 65535; afterwards it
    // expires every 100 cycles. Writes never reload it.
    ExpireTimer(square);
    square.WriteRegister3(0x08);
    ASSERT_EQ(square.m_output, 15);
    for (int cycle = 1; cycle <= 3400; ++cycle) {
        square.ClockTimer();
        // 15 from the write to the 8th expiry, then 0 and the volume by turns, 8 expiries each.
        const int expiries = cycle / 100;
        const int expected = expiries < 8 ? 15 : (expiries % 16 < 8 ? 9 : 0);
        ASSERT_EQ(square.m_output, expected) << "cycle " << cycle << ", expiry " << expiries;
    }
}

TEST(ChannelTest, SquareBelowPeriod8IsMutedAndHoldsItsLevel) {
    CSquareWaveChannel square;
    square.m_enabled = true;
    square.WriteRegister0(0x1C);  // duty 1/8, constant volume 12
    square.WriteRegister2(7);
    square.WriteRegister3(0x08);
    EXPECT_TRUE(square.m_muted);
    for (int cycle = 0; cycle < 200000; ++cycle) square.ClockTimer();
    EXPECT_EQ(square.m_output, 15) << "the level at the mute is held";
    EXPECT_EQ(square.m_sequenceStep, 0);

    square.WriteRegister1(0x00);
    EXPECT_TRUE(square.m_muted) << "register 1 cannot unmute";
    square.WriteRegister2(8);
    EXPECT_FALSE(square.m_muted) << "register 2 reaching period 8 unmutes";
    std::vector<int> levels;
    for (int expiry = 0; expiry < 16; ++expiry) {
        ExpireTimer(square);
        levels.push_back(square.m_output);
    }
    const std::vector<int> expected = {15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12};
    EXPECT_EQ(levels, expected);
}

TEST(ChannelTest, SquareMuteFollowsThePeriodInEitherWriteOrder) {
    struct Case {
        const char* name;
        uint8_t register2, register3;
        bool muted;
    };
    // Low byte first, as games write it: $05 alone makes period $005.
    const Case cases[] = {
        {"$105", 0x05, 0x09, false},
        {"$007", 0x07, 0x08, true},
        {"$008", 0x08, 0x08, false},
    };
    for (const Case& c : cases) {
        CSquareWaveChannel square;
        square.m_enabled = true;
        square.WriteRegister0(0x9F);
        square.WriteRegister1(0x00);
        square.WriteRegister2(c.register2);
        square.WriteRegister3(c.register3);
        EXPECT_EQ(square.m_muted, c.muted) << c.name;
        for (int expiry = 0; expiry < 9; ++expiry) ExpireTimer(square);
        EXPECT_EQ(square.m_output, c.muted ? 15 : 0) << c.name << ": the sequence reached its threshold";
    }
}

TEST(ChannelTest, SweepAddsUntilTheTargetOverflowsThenMutes) {
    CSquareWaveChannel square(1);
    square.m_enabled = true;
    square.WriteRegister3(0x0C);  // period $400, length nonzero
    square.WriteRegister2(0x00);
    square.WriteRegister1(0x81);  // enabled, divider period 0, add, shift 1
    square.ClockSweep();
    EXPECT_EQ(square.m_timerPeriod, 0x600);
    EXPECT_FALSE(square.m_muted);
    square.ClockSweep();  // $600 + $300 = $900 needs bit 11
    EXPECT_EQ(square.m_timerPeriod, 0x600);
    EXPECT_TRUE(square.m_muted);
    square.ClockSweep();
    EXPECT_EQ(square.m_sweepCounter, 0) << "a muted channel's divider stands still";
}

TEST(ChannelTest, SweepDividerAndTheConditionsForAChange) {
    struct Case {
        const char* name;
        uint8_t register1;
        uint8_t lengthIndex;
        bool enabled;
        uint16_t period;
        std::vector<uint16_t> periods;  // after each half-frame clock
        bool muted;
    };
    const Case cases[] = {
        {"divider period 2 fires every third clock", 0xA1, 1, true, 0x100, {0x100, 0x100, 0x180, 0x180, 0x180, 0x240},
         false},
        {"disabled sweep still mutes on overflow", 0x01, 1, true, 0x600, {0x600}, true},
        {"shift 0 changes nothing but tests overflow", 0x80, 1, true, 0x400, {0x400}, true},
        {"zero length counter: no change", 0x81, 1, false, 0x100, {0x100, 0x100}, false},
    };
    for (const Case& c : cases) {
        CSquareWaveChannel square(0);
        square.m_enabled = c.enabled;
        square.WriteRegister2(static_cast<uint8_t>(c.period & 0xFF));
        square.WriteRegister3(static_cast<uint8_t>(c.lengthIndex << 3 | c.period >> 8));
        square.WriteRegister1(c.register1);
        std::vector<uint16_t> periods;
        for (size_t i = 0; i < c.periods.size(); ++i) {
            square.ClockSweep();
            periods.push_back(square.m_timerPeriod);
        }
        EXPECT_EQ(periods, c.periods) << c.name;
        EXPECT_EQ(square.m_muted, c.muted) << c.name;
    }
}

TEST(ChannelTest, NegatedSweepSquareOneAddsOneSquareTwoNothing) {
    for (const auto& [adjust, expected] : {std::pair<uint8_t, uint16_t>{1, 0x81}, {0, 0x80}}) {
        CSquareWaveChannel square(adjust);
        square.m_enabled = true;
        square.WriteRegister2(0x00);
        square.WriteRegister3(0x09);  // period $100
        square.WriteRegister1(0x89);  // enabled, divider period 0, negate, shift 1
        square.ClockSweep();
        EXPECT_EQ(square.m_timerPeriod, expected) << "square " << (adjust == 1 ? 1 : 2);
    }
}

TEST(ChannelTest, EnvelopeDecaysAndLoops) {
    struct Case {
        const char* name;
        uint8_t register0;
        std::vector<int> levels;  // after each quarter-frame clock
    };
    const Case cases[] = {
        {"loop, divider period 0", 0x20, {14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14}},
        {"no loop stays at 0", 0x00, {14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0}},
        {"divider period 2", 0x02, {15, 15, 14, 14, 14, 13}},
    };
    for (const Case& c : cases) {
        CSquareWaveChannel square;
        CNoiseWaveChannel noise;
        square.WriteRegister0(c.register0);
        noise.WriteRegister0(c.register0);
        square.WriteRegister3(0x00);
        noise.WriteRegister3(0x00);
        std::vector<int> squareLevels;
        std::vector<int> noiseLevels;
        for (size_t i = 0; i < c.levels.size(); ++i) {
            square.ClockEnvelope();
            noise.ClockEnvelope();
            squareLevels.push_back(square.m_envelope.Volume());
            noiseLevels.push_back(noise.m_envelope.Volume());
        }
        EXPECT_EQ(squareLevels, c.levels) << "square: " << c.name;
        EXPECT_EQ(noiseLevels, c.levels) << "noise: " << c.name;
    }
    CSquareWaveChannel constant;
    constant.WriteRegister0(0x17);
    constant.WriteRegister3(0x00);
    constant.ClockEnvelope();
    EXPECT_EQ(constant.m_envelope.Volume(), 7) << "constant volume ignores the envelope";
}

TEST(ChannelTest, TriangleLinearCounterReload) {
    CTriangleWaveChannel triangle;
    triangle.m_enabled = true;
    triangle.WriteRegister0(0x03);  // control clear, reload 3
    triangle.WriteRegister3(0x08);
    EXPECT_TRUE(triangle.m_linearReloadFlag);
    EXPECT_EQ(triangle.m_linearCounter, 0) << "loaded only at the next quarter-frame clock";
    std::vector<int> counts;
    for (int clock = 0; clock < 5; ++clock) {
        triangle.ClockLinearCounter();
        counts.push_back(triangle.m_linearCounter);
    }
    EXPECT_EQ(counts, (std::vector<int>{3, 2, 1, 0, 0}));
    EXPECT_FALSE(triangle.m_linearReloadFlag);

    triangle.WriteRegister0(0x83);  // control set: the flag stays, reloading every clock
    triangle.WriteRegister3(0x08);
    for (int clock = 0; clock < 3; ++clock) triangle.ClockLinearCounter();
    EXPECT_EQ(triangle.m_linearCounter, 3);
    EXPECT_TRUE(triangle.m_linearReloadFlag);
}

TEST(ChannelTest, TriangleRampAndHold) {
    CTriangleWaveChannel triangle;
    triangle.m_enabled = true;
    triangle.WriteRegister0(0x7F);
    triangle.WriteRegister2(0x10);
    triangle.WriteRegister3(0x08);
    triangle.ClockLinearCounter();
    std::vector<int> levels;
    for (int expiry = 0; expiry < 32; ++expiry) {
        ExpireTimer(triangle);
        levels.push_back(triangle.m_output);
    }
    const std::vector<int> expected = {1,  2,  3,  4,  5,  6,  7, 8, 9, 10, 11, 12, 13, 14, 15, 15,
                                       14, 13, 12, 11, 10, 9, 8, 7, 6, 5,  4,  3,  2,  1,  0,  0};
    EXPECT_EQ(levels, expected);
    for (int expiry = 0; expiry < 5; ++expiry) ExpireTimer(triangle);
    ASSERT_EQ(triangle.m_output, 5);
    triangle.m_linearCounter = 0;
    for (int expiry = 0; expiry < 5; ++expiry) ExpireTimer(triangle);
    EXPECT_EQ(triangle.m_output, 5) << "linear counter 0 holds the level";
    triangle.m_linearCounter = 1;
    triangle.m_lengthCounter = 0;
    for (int expiry = 0; expiry < 5; ++expiry) ExpireTimer(triangle);
    EXPECT_EQ(triangle.m_output, 5) << "length counter 0 holds the level";
}

TEST(ChannelTest, NoiseFirstLevelAfterReset) {
    for (const auto& [register2, firstLoud] : {std::pair<uint8_t, int>{0x00, 27}, {0x80, 17}}) {
        const std::string mode = register2 == 0 ? "long mode" : "short mode";
        CNoiseWaveChannel noise;
        noise.Reset();
        noise.m_enabled = true;
        noise.WriteRegister0(0x1F);
        noise.WriteRegister2(register2);
        noise.WriteRegister3(0x08);
        for (int expiry = 1; expiry < firstLoud; ++expiry) {
            ExpireTimer(noise);
            ASSERT_EQ(noise.m_output, 0) << mode << ", expiry " << expiry;
        }
        ExpireTimer(noise);
        EXPECT_EQ(noise.m_output, 15) << mode << ", expiry " << firstLoud;
    }
}

TEST(ChannelTest, NoiseSequenceLength) {
    for (const auto& [register2, period] : {std::pair<uint8_t, int>{0x00, 32767}, {0x80, 93}}) {
        CNoiseWaveChannel noise;
        noise.Reset();
        noise.m_enabled = true;
        noise.WriteRegister2(register2);
        noise.WriteRegister3(0x08);
        int shifts = 0;
        do {
            ExpireTimer(noise);
            ExpireTimer(noise);
            ++shifts;
        } while ((noise.m_shiftRegister & 0x7FFF) != 1 && shifts < 40000);
        EXPECT_EQ(shifts, period) << (register2 == 0 ? "long mode" : "short mode");
    }
}

TEST(ChannelTest, ResetSilencesButOnlyTheSquareKeepsItsNote) {
    CSquareWaveChannel square;
    CTriangleWaveChannel triangle;
    CNoiseWaveChannel noise;
    for (CAPUChannel* channel : std::array<CAPUChannel*, 3>{&square, &triangle, &noise}) {
        channel->m_enabled = true;
        channel->WriteRegister0(0x1F);
        channel->WriteRegister2(0x40);
        channel->WriteRegister3(0x08);
        channel->m_output = 9;
    }
    triangle.ClockLinearCounter();
    square.m_timer = 33;
    noise.m_shiftRegister = 0x1234;
    noise.m_shiftToggle = true;
    for (CAPUChannel* channel : std::array<CAPUChannel*, 3>{&square, &triangle, &noise}) {
        channel->m_lengthHalt = true;
        channel->Reset();
        EXPECT_EQ(channel->m_output, 0);
        EXPECT_FALSE(channel->m_enabled);
        EXPECT_FALSE(channel->m_lengthHalt);
    }
    EXPECT_EQ(square.m_lengthCounter, 254) << "the square's note runs on";
    EXPECT_EQ(square.m_timer, 33);
    EXPECT_EQ(square.m_timerPeriod, 0x40);
    EXPECT_EQ(triangle.m_lengthCounter, 0);
    EXPECT_EQ(triangle.m_linearCounter, 0);
    EXPECT_EQ(noise.m_lengthCounter, 0);
    EXPECT_EQ(noise.m_shiftRegister, 1);
    EXPECT_FALSE(noise.m_shiftToggle);
}

// A seeded generator, so that a failure replays.
class Script {
public:
    explicit Script(uint32_t seed) : m_state(seed) {}
    uint32_t Next(uint32_t range) {
        m_state = m_state * 1103515245u + 12345u;
        return (m_state >> 8) % range;
    }

private:
    uint32_t m_state;
};

// What the timer's expiries move, per channel kind.
std::vector<int> TimerState(const CSquareWaveChannel& c) { return {c.m_output, c.m_timer, c.m_sequenceStep}; }
std::vector<int> TimerState(const CTriangleWaveChannel& c) { return {c.m_output, c.m_timer, c.m_sequenceStep}; }
std::vector<int> TimerState(const CNoiseWaveChannel& c) {
    return {c.m_output, c.m_timer, c.m_shiftRegister, c.m_shiftToggle};
}

// The frame counter's clocks as the APU gives them.
void ClockQuarterFrame(CSquareWaveChannel& c) { c.ClockEnvelope(); }
void ClockQuarterFrame(CTriangleWaveChannel& c) { c.ClockLinearCounter(); }
void ClockQuarterFrame(CNoiseWaveChannel& c) { c.ClockEnvelope(); }
void ClockHalfFrame(CSquareWaveChannel& c) {
    c.ClockLengthCounter();
    c.ClockSweep();
}
void ClockHalfFrame(CTriangleWaveChannel& c) { c.ClockLengthCounter(); }
void ClockHalfFrame(CNoiseWaveChannel& c) { c.ClockLengthCounter(); }

// A state no register write makes: a step past the sequence, or any shift
// register value, 0 (which stays 0) included.
void PokeStrayState(CSquareWaveChannel& c, uint32_t value) { c.m_sequenceStep = static_cast<uint8_t>(value); }
void PokeStrayState(CTriangleWaveChannel& c, uint32_t value) { c.m_sequenceStep = static_cast<uint8_t>(value); }
void PokeStrayState(CNoiseWaveChannel& c, uint32_t value) { c.m_shiftRegister = static_cast<uint16_t>(value); }

// A channel tied to a cycle count, caught up only at the points the APU
// catches it up, against the same channel clocked cycle by cycle. Random
// register writes, frame-counter clocks, $4015 enables and stray states; the
// states must agree at every catch-up, as they would at a sample.
template <typename Channel>
void ExpectLazyTimerMatchesClockTimer(const char* name, uint32_t seed) {
    Script script(seed);
    uint32_t cycleCount = 0;
    Channel lazy;
    Channel reference;
    lazy.AttachCycleCount(&cycleCount);
    // A short note before any register 0 write: the square starts with threshold 0.
    const auto period = static_cast<uint8_t>(8 + script.Next(40));
    for (Channel* channel : {&lazy, &reference}) {
        channel->Reset();
        channel->m_enabled = true;
        channel->WriteRegister2(period);
        channel->WriteRegister3(0x08);
    }
    int64_t cycles = 0;
    for (int step = 0; step < 20000; ++step) {
        // Mostly the cycles between two samples; now and then long enough for
        // a period-0 timer to wrap, none at all, or exactly up to the next
        // expiry (the catch-up then starts from a freshly reloaded timer).
        const uint32_t kind = script.Next(100);
        uint32_t run = 1 + script.Next(200);
        if (kind < 5) {
            run = script.Next(140000);
        } else if (kind < 10) {
            run = 0;
        } else if (kind < 20) {
            run = reference.m_timer == 0 ? 65536u : reference.m_timer;
        }
        for (uint32_t cycle = 0; cycle < run; ++cycle) reference.ClockTimer();
        cycleCount += run;
        cycles += run;
        const uint32_t event = script.Next(64);
        // Writes catch up by themselves; everything else is caught up first, as the APU does.
        if (event < 16) {
            const uint32_t address = event & 3;
            // Zero and small values often, so that period 0 (65536 cycles),
            // short periods and a muted square come up.
            const uint32_t pick = script.Next(8);
            const auto value = static_cast<uint8_t>(pick == 0 ? 0 : pick < 3 ? script.Next(16) : script.Next(256));
            for (Channel* channel : {&lazy, &reference}) {
                switch (address) {
                    case 0: channel->WriteRegister0(value); break;
                    case 1: channel->WriteRegister1(value); break;
                    case 2: channel->WriteRegister2(value); break;
                    default: channel->WriteRegister3(value); break;
                }
            }
        } else {
            lazy.CatchUp();
            if (event < 20) {
                for (Channel* channel : {&lazy, &reference}) ClockQuarterFrame(*channel);
            } else if (event < 22) {
                for (Channel* channel : {&lazy, &reference}) ClockHalfFrame(*channel);
            } else if (event == 22) {
                const bool enabled = script.Next(4) != 0;
                for (Channel* channel : {&lazy, &reference}) {
                    channel->m_enabled = enabled;
                    if (!enabled) channel->m_lengthCounter = 0;
                }
            } else if (event == 23 && script.Next(8) == 0) {
                const uint32_t stray = script.Next(4) == 0 ? 0 : script.Next(65536);
                for (Channel* channel : {&lazy, &reference}) PokeStrayState(*channel, stray);
            }
        }
        lazy.CatchUp();
        ASSERT_EQ(TimerState(lazy), TimerState(reference)) << name << ", step " << step << ", cycle " << cycles;
    }
}

TEST(ChannelTest, LazyTimerMatchesClockTimerCycleForCycle) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        ExpectLazyTimerMatchesClockTimer<CSquareWaveChannel>("square", seed);
        ExpectLazyTimerMatchesClockTimer<CTriangleWaveChannel>("triangle", seed);
        ExpectLazyTimerMatchesClockTimer<CNoiseWaveChannel>("noise", seed);
    }
}

}  // namespace
