/*
 * Checks the square, triangle and noise channels of the console's sound unit on their own, by
 * writing registers, giving clocks by hand and reading the public state back. The early tests
 * compare single rules with worked tables: length loading, duty, sweep, envelope, linear counter,
 * noise sequence and reset. Most set m_enabled before writing register 3, because a disabled
 * channel loads no length from it. The last test runs a seeded random script on two copies of a
 * channel, one clocked every cycle and one caught up from a shared cycle count, and demands equal
 * state after each step.
 */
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
            // The index goes in bits 3-7 and the low three bits are a fixed 5, so the length must
            // come from the upper bits alone. Index 31 gives 253, still within a byte.
            channel->WriteRegister3(static_cast<uint8_t>(index << 3 | 5));
            EXPECT_EQ(channel->m_lengthCounter, CONSOLE_LENGTHS[static_cast<size_t>(index)])
                << names[c] << " length index " << index;
        }
        channel->m_enabled = false;
        // 33 is not in the table, so any load would show; the write below carries index 1, which
        // would give 254.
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
    // Twelve clocks for a length of 10: the last two check that the counter stays at 0 and does
    // not wrap below it.
    for (int clock = 1; clock <= 12; ++clock) {
        square.ClockLengthCounter();
        EXPECT_EQ(square.m_lengthCounter, clock < 10 ? 10 - clock : 0) << "after half-frame clock " << clock;
    }
    square.WriteRegister0(0x20);  // halt (and envelope loop)
    // Register 3 is written again because the loop above ran the counter down to 0; without a
    // fresh 10 the halt would have nothing to hold.
    square.WriteRegister3(0x00);
    for (int clock = 0; clock < 5; ++clock) square.ClockLengthCounter();
    EXPECT_EQ(square.m_lengthCounter, 10) << "halted";
}

// Output levels at the end of each of `cycles` cycles.
template <typename Channel>
std::vector<int> Levels(Channel& channel, int cycles) {
    // Each level is read after its clock, so element 0 is the output after one cycle, not the
    // output the channel had on entry. The channel keeps the state it reaches, so consecutive
    // calls continue one another.
    std::vector<int> levels;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        channel.ClockTimer();
        levels.push_back(channel.m_output);
    }
    return levels;
}

TEST(ChannelTest, SquarePlaysItsDutyFromTheWriteAtCpuOverSixteenPeriodPlusOne) {
    struct Case {
        uint8_t register0;
        std::vector<int> steps;  // the level of each of 8 steps after the register 3 write
    };
    // Bits 6-7 of register 0 choose the duty and the low five bits, $1A, set a constant volume of
    // 10. $9A, for example, is duty 2, with four low steps and then four at 10.
    const Case cases[] = {
        {0x1A, {0, 0, 0, 0, 0, 0, 0, 10}},   // 12.5%
        {0x5A, {0, 0, 0, 0, 0, 0, 10, 10}},  // 25%
        {0x9A, {0, 0, 0, 0, 10, 10, 10, 10}},
        {0xDA, {10, 10, 10, 10, 10, 10, 0, 0}},  // 25% inverted
    };
    for (const Case& c : cases) {
        CSquareWaveChannel square;
        square.m_enabled = true;
        square.WriteRegister0(c.register0);
        square.WriteRegister2(0x20);
        square.WriteRegister3(0x08);
        // The write leaves the timer as it was; line the steps up with it.
        while (square.m_countdown != 1) square.ClockTimer();
        // With the countdown at 1 this clock expires the timer and reloads it with 2 * ($20 + 1) =
        // 66. The register 3 write that follows restarts the duty without touching the timer, so
        // step 0 begins with a full countdown.
        square.ClockTimer();
        square.WriteRegister3(0x08);
        // Period $020: a step every 66 cycles, so 3389.7 Hz at the NTSC clock.
        std::vector<int> steps;
        const std::vector<int> levels = Levels(square, 16 * 66);
        // The 66th clock after the write starts step 1 and is stored at index 65, so index 64 is
        // the last one in step 0. Sampling at 66 n + 64 therefore reads each step just before it
        // ends.
        for (int step = 0; step < 16; ++step) steps.push_back(levels[static_cast<size_t>(step * 66 + 64)]);
        std::vector<int> expected = c.steps;
        expected.insert(expected.end(), c.steps.begin(), c.steps.end());
        EXPECT_EQ(steps, expected) << "register 0 $" << std::hex << int{c.register0};
        // Step n covers the cycles after 66 n - 1 clocks up to 66 n + 65.
        for (int step = 0; step < 16; ++step) {
            // Only 65 of the 66 indices are compared: index 66 n + 65 already holds the level of
            // step n + 1.
            for (int cycle = 0; cycle < 65; ++cycle) {
                ASSERT_EQ(levels[static_cast<size_t>(step * 66 + cycle)], steps[static_cast<size_t>(step)])
                    << "a level holds for the whole step: step " << step << " cycle " << cycle;
            }
        }
    }
}

TEST(ChannelTest, SquareSilenceRules) {
    struct Case {
        const char* name;
        uint8_t register1;
        uint16_t period;
        bool silent;
    };
    // Without negation the target is the period plus the period shifted right. At shift 0 that
    // doubles it: $600 becomes $C00, above the limit of $7FF. At shift 1, $500 becomes $780 and
    // still fits. The target mutes even though none of these register 1 values enables the sweep.
    const Case cases[] = {
        {"period 7", 0x00, 0x007, true},
        {"period 8", 0x00, 0x008, false},
        {"target $600 + $600 past 11 bits mutes, sweep disabled", 0x00, 0x600, true},
        {"shift 1: $500 + $280 fits", 0x01, 0x500, false},
        {"shift 1: $600 + $300 does not", 0x01, 0x600, true},
        {"negated sweep never overflows", 0x08, 0x7FF, false},
    };
    for (const Case& c : cases) {
        CSquareWaveChannel square;
        square.m_enabled = true;
        square.WriteRegister0(0xDF);  // inverted 25%: loud from the write
        square.WriteRegister1(c.register1);
        square.WriteRegister2(static_cast<uint8_t>(c.period & 0xFF));
        // The shift binds tighter than the or, so this joins length index 1 with the top three
        // period bits; $7FF gives $0F here and $FF in register 2.
        square.WriteRegister3(static_cast<uint8_t>(0x08 | c.period >> 8));
        // No clock has run since the writes, so the writes themselves must bring m_output up to
        // date. Silence must also be reported as NO_CHANGE, since a muted square has no next edge.
        EXPECT_EQ(square.m_output, c.silent ? 0 : 15) << c.name;
        EXPECT_EQ(square.CyclesBeforeChange() == CAPUChannel::NO_CHANGE, c.silent) << c.name;
    }
    CSquareWaveChannel square;
    square.m_enabled = true;
    square.WriteRegister0(0xDF);
    square.WriteRegister2(0x40);
    square.WriteRegister3(0x00);  // length 10
    for (int clock = 0; clock < 10; ++clock) square.ClockLengthCounter();
    // The length clocks are followed by an explicit refresh, as the APU does after frame clocks;
    // m_output is then 0 without one timer clock.
    square.RefreshOutput();
    EXPECT_EQ(square.m_output, 0) << "a spent length counter silences the square at once";
}

TEST(ChannelTest, SweepDividerAndTheConditionsForAChange) {
    struct Case {
        const char* name;
        uint8_t register1;
        bool enabled;
        uint16_t period;
        std::vector<uint16_t> periods;  // after each half-frame clock
    };
    // Each move adds the period shifted right by one: $100 + $80 = $180, then $180 + $C0 = $240,
    // then $240 + $120 = $360. In the second case $798 + $3CC = $B64 does not fit in 11 bits, so
    // the period stays at $798.
    const Case cases[] = {
        // The divider starts at 0, so the first clock moves the period and
        // reloads it; then it counts 2, 1, 0.
        {"divider period 2 fires every third clock", 0xA1, true, 0x100,
         {0x180, 0x180, 0x180, 0x240, 0x240, 0x240, 0x360}},
        {"divider period 0 fires every clock; the target past 11 bits mutes and holds", 0x81, true, 0x100,
         {0x180, 0x240, 0x360, 0x510, 0x798, 0x798}},
        {"shift 0 changes nothing", 0x80, true, 0x100, {0x100, 0x100}},
        {"zero length counter: the sweep still runs", 0x81, false, 0x100, {0x180, 0x240}},
    };
    for (const Case& c : cases) {
        CSquareWaveChannel square;
        // With this false, register 3 loads no length but still sets the upper period bits, so the
        // last case starts from $100 with its length counter at 0.
        square.m_enabled = c.enabled;
        square.WriteRegister2(static_cast<uint8_t>(c.period & 0xFF));
        square.WriteRegister3(static_cast<uint8_t>(0x08 | c.period >> 8));
        square.WriteRegister1(c.register1);
        std::vector<uint16_t> periods;
        for (size_t i = 0; i < c.periods.size(); ++i) {
            square.ClockSweep();
            periods.push_back(square.m_timerPeriod);
        }
        EXPECT_EQ(periods, c.periods) << c.name;
    }
}

TEST(ChannelTest, NegatedSweepSquareOneSubtractsOneMore) {
    // The change is $100 >> 1 = $80. Plain subtraction leaves $80; the ones' complement form,
    // chosen by the constructor argument, takes one more and leaves $7F.
    for (const auto& [onesComplement, expected] : {std::pair<bool, uint16_t>{true, 0x7F}, {false, 0x80}}) {
        CSquareWaveChannel square(onesComplement);
        square.m_enabled = true;
        square.WriteRegister2(0x00);
        square.WriteRegister3(0x09);  // period $100
        square.WriteRegister1(0x89);  // enabled, divider period 0, negate, shift 1
        square.ClockSweep();
        EXPECT_EQ(square.m_timerPeriod, expected) << (onesComplement ? "square 1" : "square 2");
    }
}

TEST(ChannelTest, EnvelopeStartsAtTheNextClockThenDecaysAndLoops) {
    struct Case {
        const char* name;
        uint8_t register0;
        std::vector<int> levels;  // after each quarter-frame clock
    };
    // The first clock after a register 3 write loads 15 and the divider, and does not decay. A
    // divider period of 2 thus holds each level for three clocks: 15, 15, 15, then 14.
    const Case cases[] = {
        {"loop, divider period 0", 0x20, {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14}},
        {"no loop stays at 0", 0x00, {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0}},
        {"divider period 2", 0x02, {15, 15, 15, 14, 14, 14, 13}},
    };
    for (const Case& c : cases) {
        CSquareWaveChannel square;
        CNoiseWaveChannel noise;
        square.WriteRegister0(c.register0);
        noise.WriteRegister0(c.register0);
        square.WriteRegister3(0x00);
        noise.WriteRegister3(0x00);
        EXPECT_EQ(square.m_envelope.Volume(), 0) << c.name << ": the decay starts at the next clock";
        std::vector<int> squareLevels;
        std::vector<int> noiseLevels;
        // Both channels get the same clocks and are held to the same table, so a change to the
        // envelope must keep suiting both.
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
    // There is no ClockEnvelope between this write and the check, so Volume() has to follow
    // register 0 directly.
    constant.WriteRegister0(0x19);
    EXPECT_EQ(constant.m_envelope.Volume(), 9) << "a new constant volume counts at once";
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
    // The first clock loads 3 and, with control clear, drops the reload flag; the next three count
    // down and the fifth stays at 0.
    EXPECT_EQ(counts, (std::vector<int>{3, 2, 1, 0, 0}));
    EXPECT_FALSE(triangle.m_linearReloadFlag);

    triangle.WriteRegister0(0x83);  // control set: the flag stays, reloading every clock
    triangle.WriteRegister3(0x08);
    // With the flag kept, each clock loads 3 again. Had it been dropped after the first, three
    // clocks would have left 1.
    for (int clock = 0; clock < 3; ++clock) triangle.ClockLinearCounter();
    EXPECT_EQ(triangle.m_linearCounter, 3);
    EXPECT_TRUE(triangle.m_linearReloadFlag);
}

TEST(ChannelTest, TriangleRampAtCpuOverThirtyTwoPeriodPlusOneAndHold) {
    CTriangleWaveChannel triangle;
    triangle.m_enabled = true;
    triangle.WriteRegister0(0x7F);
    triangle.WriteRegister2(0x10);
    triangle.WriteRegister3(0x08);
    // The triangle steps only while both counters are above 0. Register 3 loaded the length, but
    // the linear counter gets its 127 from this clock.
    triangle.ClockLinearCounter();
    while (triangle.m_countdown != 1) triangle.ClockTimer();
    // Period $010: a step every 17 cycles, 3290.0 Hz at the NTSC clock.
    const std::vector<int> levels = Levels(triangle, 32 * 17);
    std::vector<int> steps;
    // The loop above stops with the countdown at 1, so the first clock recorded is already a step,
    // and index 17 n is the first cycle of a level. The ramp starts at 15, which is why the first
    // value is 14.
    for (int step = 0; step < 32; ++step) steps.push_back(levels[static_cast<size_t>(step * 17)]);
    const std::vector<int> expected = {14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1,  0,  0,
                                       1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 15};
    EXPECT_EQ(steps, expected);
    // 32 steps of 17 cycles bring the ramp back to its start with the countdown at 1 again, so
    // five more steps go 14, 13, 12, 11, 10.
    for (int step = 0; step < 5; ++step) Levels(triangle, 17);
    ASSERT_EQ(triangle.m_output, 10);
    triangle.m_linearCounter = 0;
    EXPECT_EQ(triangle.CyclesBeforeChange(), CAPUChannel::NO_CHANGE);
    // A running ramp would step at clocks 1, 18, 35, 52, 69 and 86 and end at 4, so 100 cycles are
    // enough to tell a held level from a moving one.
    Levels(triangle, 100);
    EXPECT_EQ(triangle.m_output, 10) << "linear counter 0 holds the level";
    // The linear counter is made nonzero again so that the length counter alone does the holding.
    triangle.m_linearCounter = 1;
    triangle.m_lengthCounter = 0;
    Levels(triangle, 100);
    EXPECT_EQ(triangle.m_output, 10) << "length counter 0 holds the level";
    EXPECT_EQ(triangle.MixLevel(), 20) << "the mixer's half steps";
    triangle.m_lengthCounter = 1;
    triangle.WriteRegister2(0x01);
    triangle.WriteRegister3(0x08);
    // The ramp's mean is 7.5, or 15 in half steps. A ramp merely held at 10 would give 20, so this
    // also tells the two cases apart.
    EXPECT_EQ(triangle.MixLevel(), 15) << "an ultrasonic period reaches the mixer as the ramp's mean";
    EXPECT_EQ(triangle.CyclesBeforeChange(), CAPUChannel::NO_CHANGE);
}

TEST(ChannelTest, NoiseIsLoudWhileBitZeroIsClear) {
    CNoiseWaveChannel noise;
    noise.Reset();
    noise.m_enabled = true;
    noise.WriteRegister0(0x1F);
    noise.WriteRegister2(0x00);
    noise.WriteRegister3(0x08);
    // From 1: shifting right brings in bit 0 xor bit 1 at bit 14, so bit 0 is
    // clear for the first 14 shifts and set at the 15th.
    std::vector<int> levels;
    for (int shift = 0; shift < 16; ++shift) {
        // Register 2 index 0 shifts every 4 cycles, so each group of four holds exactly one shift,
        // and its last level is the one after that shift.
        levels.push_back(Levels(noise, 4).back());
    }
    // The first shift puts a 1 in bit 14, which needs 14 more shifts to reach bit 0: silent at
    // shift 15. The zeros brought in behind it make shift 16 loud again.
    std::vector<int> expected(14, 15);
    expected.push_back(0);
    expected.push_back(15);
    EXPECT_EQ(levels, expected);
}

TEST(ChannelTest, NoiseSequenceLengthAndPeriods) {
    for (const auto& [register2, period] : {std::pair<uint8_t, int>{0x00, 32767}, {0x80, 93}}) {
        CNoiseWaveChannel noise;
        noise.Reset();
        noise.m_enabled = true;
        noise.WriteRegister2(register2);
        noise.WriteRegister3(0x08);
        int shifts = 0;
        do {
            Levels(noise, 4);
            ++shifts;
        } while ((noise.m_shiftRegister & 0x7FFF) != 1 && shifts < 40000);
        // Counting stops when the register is back at its reset value of 1. Long mode visits every
        // nonzero 15-bit value, 2^15 - 1 = 32767 of them; the cap of 40000 ends the loop if 1
        // never returns.
        EXPECT_EQ(shifts, period) << (register2 == 0 ? "long mode" : "short mode");
    }
    for (const bool pal : {false, true}) {
        CNoiseWaveChannel noise;
        noise.SetPal(pal);
        noise.Reset();
        noise.WriteRegister2(0x0F);
        EXPECT_EQ(noise.m_timerPeriod, pal ? 3778 : 4068);
        noise.WriteRegister2(0x02);
        EXPECT_EQ(noise.m_timerPeriod, pal ? 14 : 16);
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
    }
    // Loads the linear counter with 31 from register 0, so that the check for 0 after Reset has
    // something to detect.
    triangle.ClockLinearCounter();
    square.m_countdown = 33;
    noise.m_shiftRegister = 0x1234;
    for (CAPUChannel* channel : std::array<CAPUChannel*, 3>{&square, &triangle, &noise}) {
        // Register 0 was written with bit 5 clear, so the halt flag is set by hand to show that
        // Reset clears it.
        channel->m_lengthHalt = true;
        channel->Reset();
        EXPECT_FALSE(channel->m_enabled);
        EXPECT_FALSE(channel->m_lengthHalt);
    }
    EXPECT_EQ(square.m_output, 0);
    EXPECT_EQ(noise.m_output, 0);
    EXPECT_EQ(square.m_lengthCounter, 254) << "the square's note runs on";
    EXPECT_EQ(square.m_countdown, 33u);
    EXPECT_EQ(square.m_timerPeriod, 0x40);
    EXPECT_EQ(triangle.m_lengthCounter, 0);
    EXPECT_EQ(triangle.m_linearCounter, 0);
    EXPECT_EQ(noise.m_lengthCounter, 0);
    EXPECT_EQ(noise.m_shiftRegister, 1);
}

// A seeded generator, so that a failure replays.
class Script {
public:
    explicit Script(uint32_t seed) : m_state(seed) {}
    uint32_t Next(uint32_t range) {
        // Unsigned arithmetic wraps at 2^32, which serves as the generator's modulus. The low bits
        // of such a generator repeat after short cycles, so the result is taken from bit 8 up. The
        // range must not be 0; results run from 0 to range - 1.
        m_state = m_state * 1103515245u + 12345u;
        return (m_state >> 8) % range;
    }

private:
    uint32_t m_state;
};

// What the timer's expiries move, per channel kind.
std::vector<int> TimerState(const CSquareWaveChannel& c) {
    return {c.m_output, static_cast<int>(c.m_countdown), c.m_sequenceStep};
}
std::vector<int> TimerState(const CTriangleWaveChannel& c) {
    // MixLevel is compared as well because it can differ from m_output: at ultrasonic periods it
    // gives a constant mean.
    return {c.m_output, static_cast<int>(c.m_countdown), c.m_sequenceStep, c.MixLevel()};
}
std::vector<int> TimerState(const CNoiseWaveChannel& c) {
    return {c.m_output, static_cast<int>(c.m_countdown), c.m_shiftRegister};
}

// The level the mixer takes from the channel.
int Heard(const CSquareWaveChannel& c) { return c.m_output; }
int Heard(const CTriangleWaveChannel& c) { return c.MixLevel(); }
int Heard(const CNoiseWaveChannel& c) { return c.m_output; }

// The frame counter's clocks as the APU gives them.
void ClockQuarterFrame(CSquareWaveChannel& c) { c.ClockEnvelope(); }
void ClockQuarterFrame(CTriangleWaveChannel& c) { c.ClockLinearCounter(); }
void ClockQuarterFrame(CNoiseWaveChannel& c) { c.ClockEnvelope(); }
void ClockHalfFrame(CSquareWaveChannel& c) {
    // These overloads give the three channel types one name for the template below. Only the
    // square has a sweep to clock after its length counter.
    c.ClockLengthCounter();
    c.ClockSweep();
}
void ClockHalfFrame(CTriangleWaveChannel& c) { c.ClockLengthCounter(); }
void ClockHalfFrame(CNoiseWaveChannel& c) { c.ClockLengthCounter(); }
// What the APU does after those clocks (and what a poke needs).
void Refresh(CSquareWaveChannel& c) { c.RefreshOutput(); }
void Refresh(CTriangleWaveChannel& c) { c.RefreshOutput(); }
void Refresh(CNoiseWaveChannel& c) { c.RefreshOutput(); }

// Any sequence step, or any shift register value, 0 (which stays 0) included.
void PokeStrayState(CSquareWaveChannel& c, uint32_t value) { c.m_sequenceStep = static_cast<uint8_t>(value & 7); }
void PokeStrayState(CTriangleWaveChannel& c, uint32_t value) { c.m_sequenceStep = static_cast<uint8_t>(value & 31); }
void PokeStrayState(CNoiseWaveChannel& c, uint32_t value) { c.m_shiftRegister = static_cast<uint16_t>(value & 0x7FFF); }

// A channel tied to a cycle count, caught up only at the points the APU
// catches it up, against the same channel clocked cycle by cycle. Random
// register writes, frame-counter clocks, $4015 enables and stray states; the
// states must agree at every catch-up, as they would at a sample. Along the
// way the reference checks that the output holds for as long as
// CyclesBeforeChange promises, which is what the mixer relies on.
template <typename Channel>
void ExpectLazyTimerMatchesClockTimer(const char* name, uint32_t seed) {
    Script script(seed);
    uint32_t cycleCount = 0;
    Channel lazy;
    Channel reference;
    // Only this copy reads the shared count; the reference moves solely through ClockTimer. The
    // count is declared before the channels and so outlives them.
    lazy.AttachCycleCount(&cycleCount);
    // Gives 8 to 47, so the square does not start out muted by a period below 8.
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
            run = reference.m_countdown;
        }
        const uint32_t holds = reference.CyclesBeforeChange();
        const int level = Heard(reference);
        for (uint32_t cycle = 0; cycle < run; ++cycle) {
            reference.ClockTimer();
            // If 5 cycles are promised, clocks 1 to 4 must keep the level and clock 5 may change
            // it. A promise that is too short passes; one that is too long fails.
            if (cycle + 1 < holds) {
                ASSERT_EQ(Heard(reference), level) << name << ": the level changed " << cycle + 1
                                                     << " cycles in, before the " << holds << " promised";
            }
        }
        // The whole run is added at once, and before any event, so that a catch-up inside a
        // register write already sees these cycles.
        cycleCount += run;
        cycles += run;
        const uint32_t event = script.Next(64);
        // Writes catch up by themselves; everything else is caught up first, as the APU does.
        if (event < 16) {
            const uint32_t address = event & 3;
            // Zero and small values often, so that period 0 (65536 cycles),
            // short periods and a muted square come up.
            const uint32_t pick = script.Next(8);
            // Drawn once, outside the loop over the channels; a draw for each would give the two
            // copies different values.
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
            // The elapsed cycles must be played under the old state. Clocking the envelope or
            // sweep first would replay them with the new volume or period.
            lazy.CatchUp();
            if (event < 20) {
                for (Channel* channel : {&lazy, &reference}) ClockQuarterFrame(*channel), Refresh(*channel);
            } else if (event < 22) {
                for (Channel* channel : {&lazy, &reference}) ClockHalfFrame(*channel), Refresh(*channel);
            } else if (event == 22) {
                const bool enabled = script.Next(4) != 0;
                for (Channel* channel : {&lazy, &reference}) {
                    channel->m_enabled = enabled;
                    // The fields are set directly here, so the length counter is cleared by hand
                    // along with the enable.
                    if (!enabled) channel->m_lengthCounter = 0;
                    Refresh(*channel);
                }
            } else if (event == 23 && script.Next(8) == 0) {
                // Zero gets a quarter of the pokes to itself, since a random value masked to 15
                // bits would almost never be 0.
                const uint32_t stray = script.Next(4) == 0 ? 0 : script.Next(65536);
                for (Channel* channel : {&lazy, &reference}) PokeStrayState(*channel, stray), Refresh(*channel);
            }
        }
        // Both branches have already caught up, so no cycles remain here and the call must leave
        // the state alone.
        lazy.CatchUp();
        // A fatal assertion returns only from this function, so after a mismatch the caller still
        // goes on to the next channel type.
        ASSERT_EQ(TimerState(lazy), TimerState(reference)) << name << ", step " << step << ", cycle " << cycles;
    }
}

TEST(ChannelTest, LazyTimerMatchesClockTimerCycleForCycle) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        // No draw depends on channel state, so one seed gives all three types the same events and
        // values; only the runs up to the next expiry differ in length.
        ExpectLazyTimerMatchesClockTimer<CSquareWaveChannel>("square", seed);
        ExpectLazyTimerMatchesClockTimer<CTriangleWaveChannel>("triangle", seed);
        ExpectLazyTimerMatchesClockTimer<CNoiseWaveChannel>("noise", seed);
    }
}

}  // namespace
