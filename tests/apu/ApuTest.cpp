#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/MemoryRenderer.h"
#include "apu/APU.h"
#include "apu/PerformanceCounter.h"
#include "cpu/Cpu6502.h"
#include "system/Clock.h"
#include "system/System.h"

namespace {

// Keeps the stream like CMemorySoundRenderer and notes every Write and Rewind.
class RecordingSoundRenderer : public CMemorySoundRenderer {
public:
    int32_t Write(const uint8_t* samples, uint32_t count) override {
        writes.push_back(std::vector<uint8_t>(samples, samples + count));
        return CMemorySoundRenderer::Write(samples, count);
    }
    void Rewind(uint32_t count) override {
        rewinds.push_back(count);
        CMemorySoundRenderer::Rewind(count);
    }
    std::vector<std::vector<uint8_t>> writes;
    std::vector<uint32_t> rewinds;
};

// Register `address & 3` of channel `address >> 2`, as the I/O map writes it.
void WriteChannelRegister(CAPU* apu, uint32_t address, uint8_t value) {
    CAPUChannel* channel = apu->m_channels[address >> 2];
    switch (address & 3) {
        case 0: channel->WriteRegister0(value); break;
        case 1: channel->WriteRegister1(value); break;
        case 2: channel->WriteRegister2(value); break;
        default: channel->WriteRegister3(value); break;
    }
}

// A reset console whose APU the tests drive by hand, paced by a virtual clock.
struct ApuRig {
    explicit ApuRig(int tvSystem = TV_NTSC, bool withCounter = true) {
        system.BuildComponents();
        system.ConnectRenderer(&video);
        system.ConnectSoundRenderer(&sound);
        system.m_tvSystem = tvSystem;
        if (withCounter) system.m_performanceCounter = &counter;
        system.Reset();
        apu = system.m_apu;
        cpu = GetComponentAs<C6502>(&system, SLOT_CPU);
    }
    void RunCpuCycles(int cycles) {
        for (int cycle = 0; cycle < cycles; ++cycle) apu->ClockCpuCycle();
    }

    CMemoryRenderer video;
    RecordingSoundRenderer sound;
    CVirtualCounter counter;
    CSystem system;
    CAPU* apu = nullptr;
    C6502* cpu = nullptr;
};

class ApuTest : public ::testing::Test {
protected:
    ApuRig rig;
    CAPU* apu = rig.apu;
};

TEST_F(ApuTest, MixerTablesInSinglePrecision) {
    EXPECT_EQ(apu->m_pulseTable[0], 0.0f);
    EXPECT_EQ(apu->m_tndTable[0], 0.0f);
    EXPECT_NEAR(apu->m_pulseTable[1], 0.011609, 1e-6);
    EXPECT_NEAR(apu->m_pulseTable[15], 0.148816, 1e-6);
    EXPECT_NEAR(apu->m_pulseTable[30], 0.257513, 1e-6);
    EXPECT_NEAR(apu->m_tndTable[1], 0.006700, 1e-6);
    EXPECT_NEAR(apu->m_tndTable[30], 0.179666, 1e-6);
    EXPECT_NEAR(apu->m_tndTable[45], 0.255477, 1e-6);
    EXPECT_NEAR(apu->m_tndTable[75], 0.385662, 1e-6);
}

TEST_F(ApuTest, MixesTheChannelLevelsIntoOneSample) {
    struct Case {
        uint8_t square1, square2, triangle, noise, samples;
        int sample;
    };
    const Case cases[] = {
        // Without the delta-modulation channel (level 0) the four-channel mix.
        {0, 0, 0, 0, 0, 0},    {15, 0, 0, 0, 0, 37},  {15, 15, 0, 0, 0, 65}, {0, 0, 15, 0, 0, 65},
        {0, 0, 0, 15, 0, 45},  {15, 15, 15, 15, 0, 164}, {1, 0, 0, 0, 0, 2}, {2, 0, 0, 0, 0, 5},
        {3, 0, 0, 0, 0, 8},    {0, 0, 1, 0, 0, 5},    {0, 0, 2, 0, 0, 10},   {0, 0, 3, 0, 0, 14},
        {0, 0, 0, 1, 0, 3},    {0, 0, 0, 2, 0, 6},    {0, 0, 0, 3, 0, 10},
        // Its level joins the triangle and noise half as d / 22638.
        {0, 0, 0, 0, 1, 1},    {0, 0, 0, 0, 2, 3},    {0, 0, 0, 0, 10, 17},  {0, 0, 0, 0, 100, 127},
        {0, 0, 0, 15, 32, 87}, {15, 0, 0, 0, 50, 113},
        // Everything at full level sums past 1: the sample stays at 255.
        {15, 15, 15, 15, 127, 255},
    };
    for (const Case& c : cases) {
        // After Reset every length counter is 0 and the delta-modulation
        // channel is stopped, so the levels stay as set.
        apu->m_channels[0]->m_output = c.square1;
        apu->m_channels[1]->m_output = c.square2;
        apu->m_channels[2]->m_output = c.triangle;
        apu->m_channels[3]->m_output = c.noise;
        apu->m_dmc.WriteLevel(c.samples);
        apu->ClockSamples(apu->m_sampleCountdown);
        EXPECT_EQ(apu->m_lastSample, c.sample) << "levels " << int{c.square1} << ", " << int{c.square2} << ", "
                                               << int{c.triangle} << ", " << int{c.noise} << ", " << int{c.samples};
    }
}

// Cycle numbers at which the frame counter's clocks and its interrupt flag
// show. After Reset the first cycle is 1; with a $4017 write the write's own
// cycle is 0 (what it clocks at once shows there).
struct FrameEvents {
    std::vector<int> quarters, halves, flags;
};

FrameEvents RecordFrameEvents(ApuRig& rig, int cycles, int frameCounterWrite) {
    CAPU* apu = rig.apu;
    // Square 1 shows both clocks: its envelope (divider period 1, no loop)
    // steps on each quarter-frame clock, its length counter on each half.
    apu->WriteStatus(0x01);
    apu->m_channels[0]->WriteRegister0(0x00);
    apu->m_channels[0]->WriteRegister3(0x08);
    auto* square = static_cast<CSquareWaveChannel*>(apu->m_channels[0]);
    FrameEvents events;
    uint8_t level = square->m_envelope.m_envelopeLevel;
    uint8_t length = square->m_lengthCounter;
    const auto note = [&](int cycle) {
        if (square->m_envelope.m_envelopeLevel != level) events.quarters.push_back(cycle);
        if (square->m_lengthCounter != length) events.halves.push_back(cycle);
        if ((apu->m_status & CAPU::STATUS_FRAME_IRQ) != 0) events.flags.push_back(cycle);
        level = square->m_envelope.m_envelopeLevel;
        length = square->m_lengthCounter;
        apu->m_status &= static_cast<uint8_t>(~CAPU::STATUS_FRAME_IRQ);
    };
    int first = 1;
    if (frameCounterWrite >= 0) {
        apu->WriteFrameCounter(static_cast<uint8_t>(frameCounterWrite));
        note(0);
        first = 0;
    }
    for (int cycle = first; cycle < first + cycles; ++cycle) {
        apu->ClockCpuCycle();
        note(cycle);
    }
    return events;
}

// The steps of a sequence that starts on cycle `start` (its cycle 0), up to `last`.
FrameEvents ConsoleSequence(bool fiveStep, int start, int last) {
    // Four-step: steps 7457, 14913, 22371 and 29829 cycles in, the flag on
    // the cycle before, of and after the last; the round is 29830 cycles.
    // Five-step: 7457, 14913, 22371 and 37281, no flag; the round is 37282.
    FrameEvents events;
    const int round = fiveStep ? 37282 : 29830;
    for (int origin = start; origin <= last; origin += round) {
        const int steps[4] = {7457, 14913, 22371, fiveStep ? 37281 : 29829};
        for (int i = 0; i < 4; ++i) {
            const int cycle = origin + steps[i];
            if (cycle > last) break;
            events.quarters.push_back(cycle);
            if (i % 2 == 1) events.halves.push_back(cycle);
        }
        for (int cycle = origin + 29828; !fiveStep && cycle <= origin + 29830 && cycle <= last; ++cycle) {
            events.flags.push_back(cycle);
        }
    }
    return events;
}

TEST(ApuFrameCounterTest, StepTimingsOfBothSequences) {
    constexpr int CYCLES = 80000;
    struct Case {
        const char* name;
        int frameCounterWrite;  // -1: none since Reset
        bool oddWriteCycle;
        FrameEvents expected;
    };
    const FrameEvents afterReset = ConsoleSequence(false, 0, CYCLES);
    // The write's own cycle (0 here) counts as the first of the 3 or 4.
    const FrameEvents fourStepEven = ConsoleSequence(false, 2, CYCLES - 1);
    const FrameEvents fourStepOdd = ConsoleSequence(false, 3, CYCLES - 1);
    const FrameEvents fourStepMasked = {fourStepEven.quarters, fourStepEven.halves, {}};
    FrameEvents fiveStepEven = ConsoleSequence(true, 2, CYCLES - 1);
    // Bit 7 clocks both units on the write's own cycle.
    fiveStepEven.quarters.insert(fiveStepEven.quarters.begin(), 0);
    fiveStepEven.halves.insert(fiveStepEven.halves.begin(), 0);
    const Case cases[] = {
        {"after Reset: four-step, interrupt enabled", -1, false, afterReset},
        {"$00 on an even cycle: restarts on the 3rd cycle from the write's own", 0x00, false, fourStepEven},
        {"$00 on an odd cycle: restarts on the 4th cycle from the write's own", 0x00, true, fourStepOdd},
        {"$40: four-step with the interrupt masked raises no flag", 0x40, false, fourStepMasked},
        {"$80: five-step clocks at once and never raises the flag", 0x80, false, fiveStepEven},
        {"$C0: five-step, masked", 0xC0, false, fiveStepEven},
    };
    for (const Case& c : cases) {
        ApuRig rig;
        // Some cycles first, so that the write visibly restarts the sequence.
        if (c.frameCounterWrite >= 0) {
            rig.RunCpuCycles(c.oddWriteCycle ? 5001 : 5000);
            ASSERT_EQ(rig.apu->m_cycleCount % 2, c.oddWriteCycle ? 1u : 0u) << c.name;
        }
        const FrameEvents events = RecordFrameEvents(rig, CYCLES, c.frameCounterWrite);
        EXPECT_EQ(events.quarters, c.expected.quarters) << c.name;
        EXPECT_EQ(events.halves, c.expected.halves) << c.name;
        EXPECT_EQ(events.flags, c.expected.flags) << c.name;
    }
}

TEST(ApuFrameCounterTest, PalStepsAreTheConsoleOnes) {
    ApuRig rig(TV_PAL);
    const FrameEvents events = RecordFrameEvents(rig, 70000, -1);
    EXPECT_EQ(events.quarters, (std::vector<int>{8313, 16627, 24939, 33253, 41567, 49881, 58193, 66507}));
    EXPECT_EQ(events.halves, (std::vector<int>{16627, 33253, 49881, 66507}));
    EXPECT_EQ(events.flags, (std::vector<int>{33252, 33253, 33254, 66506, 66507, 66508}));
}

TEST(ApuFrameCounterTest, WriteDuringTheDelayLetsTheOldSequenceStep) {
    ApuRig rig;
    rig.RunCpuCycles(7455);  // the first quarter-frame step is two cycles away
    const FrameEvents events = RecordFrameEvents(rig, 10, 0x00);
    EXPECT_EQ(events.quarters, (std::vector<int>{1})) << "the old sequence's step falls before the restart";
}

TEST_F(ApuTest, FrameInterruptIsRenewedWhileTheFlagAndTheEnableHold) {
    rig.RunCpuCycles(29827);
    apu->ClockSample();
    EXPECT_FALSE(rig.cpu->m_irqRequest) << "flag not yet set";
    rig.RunCpuCycles(1);
    apu->ClockSample();
    EXPECT_TRUE(rig.cpu->m_irqRequest);
    rig.cpu->m_irqRequest = false;  // the CPU takes the request
    apu->ClockSamples(3);
    EXPECT_TRUE(rig.cpu->m_irqRequest) << "renewed on the next ticks";

    apu->WriteFrameCounter(0x40);
    rig.cpu->m_irqRequest = false;
    apu->ClockSample();
    apu->ClockSamples(10);
    EXPECT_FALSE(rig.cpu->m_irqRequest) << "$40 masks the request";
    EXPECT_EQ(apu->ReadStatus(), 0x00) << "and clears the flag";

    // A flag read away does not come back; the next one comes a round later.
    rig.RunCpuCycles(100);
    apu->WriteFrameCounter(0x00);
    ASSERT_EQ(apu->m_cycleCount % 2, 0u);
    rig.RunCpuCycles(1 + 3 + 29828);  // the write's own cycle, the delay, the sequence up to the flag
    EXPECT_EQ(apu->ReadStatus(), 0x40);
    EXPECT_EQ(apu->ReadStatus(), 0x00) << "a read clears it";
    rig.RunCpuCycles(1);
    EXPECT_EQ(apu->ReadStatus(), 0x40) << "set again on the next of its three cycles";
}

TEST_F(ApuTest, FiveStepModeNeverRequestsTheInterrupt) {
    apu->WriteFrameCounter(0x80);
    for (int cycle = 0; cycle < 4 * 37282; ++cycle) {
        apu->ClockSamples(12);
        apu->ClockCpuCycle();
        ASSERT_FALSE(rig.cpu->m_irqRequest) << "cycle " << cycle;
    }
    EXPECT_EQ(apu->ReadStatus() & CAPU::STATUS_FRAME_IRQ, 0);
    int32_t ppuCountdown = 4, cpuCountdown = 12;
    rig.system.m_timeline.StartSlice(CClock::NTSC_TICKS_PER_FRAME, ppuCountdown, cpuCountdown);
    EXPECT_EQ(apu->PushedDeadline(), CTimeline::NEVER) << "nothing for the CPU to wait for";
    rig.system.m_timeline.EndSlice(ppuCountdown, cpuCountdown);
}

TEST_F(ApuTest, StatusRegister) {
    apu->WriteStatus(0x0F);
    apu->m_channels[1]->WriteRegister3(0x08);
    apu->m_channels[3]->WriteRegister3(0x08);
    EXPECT_EQ(apu->ReadStatus(), 0x0A);
    apu->m_status |= CAPU::STATUS_FRAME_IRQ;
    EXPECT_EQ(apu->ReadStatus(), 0x4A);
    EXPECT_EQ(apu->ReadStatus(), 0x0A);

    apu->WriteStatus(0x00);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(apu->m_channels[i]->m_lengthCounter, 0) << "channel " << i;
        EXPECT_FALSE(apu->m_channels[i]->m_enabled) << "channel " << i;
    }
    EXPECT_EQ(apu->ReadStatus() & 0x0F, 0);
    apu->m_channels[0]->WriteRegister3(0x08);
    EXPECT_EQ(apu->ReadStatus(), 0x00) << "a disabled channel loads no length";
    apu->WriteStatus(0x01);
    apu->m_channels[0]->WriteRegister3(0x08);
    EXPECT_EQ(apu->ReadStatus(), 0x01);
}

TEST_F(ApuTest, EveryLengthCounterStepsOncePerHalfFrame) {
    apu->WriteStatus(0x0F);
    for (int i = 0; i < 4; ++i) apu->m_channels[i]->WriteRegister3(0x00);  // index 0: 10
    for (int half = 1; half <= 10; ++half) {
        apu->WriteFrameCounter(0x80);  // one half-frame clock at once
        rig.RunCpuCycles(10);
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(apu->m_channels[i]->m_lengthCounter, 10 - half) << "channel " << i << ", half-frame " << half;
        }
        EXPECT_EQ(apu->ReadStatus() & 0x0F, half < 10 ? 0x0F : 0x00) << "half-frame " << half;
    }
}

TEST(ApuSampleTest, SamplePeriodAndBlocksOf221) {
    for (const auto& [tvSystem, period] : {std::pair<int, int>{TV_NTSC, 974}, {TV_PAL, 1206}}) {
        ApuRig rig(tvSystem);
        CAPU* apu = rig.apu;
        apu->ClockSamples(period - 1);
        EXPECT_EQ(apu->m_samplesProduced, 0) << "period " << period;
        apu->ClockSample();
        EXPECT_EQ(apu->m_samplesProduced, 1) << "period " << period;
        apu->ClockSamples(period * 219);
        EXPECT_EQ(apu->m_bufferFill, 220);
        EXPECT_TRUE(rig.sound.writes.empty()) << "the 220th sample writes nothing";
        apu->m_channels[0]->m_output = 15;
        apu->ClockSamples(period);
        ASSERT_EQ(rig.sound.writes.size(), 1u) << "the 221st sample writes the block";
        EXPECT_EQ(rig.sound.writes[0].size(), 221u);
        EXPECT_EQ(rig.sound.writes[0].back(), 37);
        EXPECT_EQ(rig.sound.writes[0].front(), 0);
        EXPECT_EQ(apu->m_bufferFill, 0);
        EXPECT_EQ(apu->m_samplesProduced, 221);
    }
}

TEST(ApuSampleTest, ClockSamplesIsTheSameAsSingleTicks) {
    ApuRig batched;
    ApuRig single;
    uint32_t random = 12345;
    auto next = [&random](uint32_t range) {
        random = random * 1103515245u + 12345u;
        return (random >> 16) % range;
    };
    for (int step = 0; step < 40000; ++step) {
        const auto ticks = static_cast<int32_t>(next(step % 50 == 0 ? 3000 : 17));
        batched.apu->ClockSamples(ticks);
        for (int32_t tick = 0; tick < ticks; ++tick) single.apu->ClockSample();
        for (ApuRig* rig : {&batched, &single}) rig->apu->ClockCpuCycle();
        if (next(64) == 0) {
            const auto address = next(16);
            const auto value = static_cast<uint8_t>(next(256));
            for (ApuRig* rig : {&batched, &single}) WriteChannelRegister(rig->apu, address, value);
        }
        if (next(500) == 0) {
            const auto value = static_cast<uint8_t>(next(256) | 0x0F);
            for (ApuRig* rig : {&batched, &single}) rig->apu->WriteStatus(value);
        }
        if (next(4000) == 0) {
            const auto value = static_cast<uint8_t>(next(256));
            for (ApuRig* rig : {&batched, &single}) rig->apu->WriteFrameCounter(value);
        }
        if (next(100) == 0) {
            for (ApuRig* rig : {&batched, &single}) rig->cpu->m_irqRequest = false;
        }
        ASSERT_EQ(batched.apu->m_sampleCountdown, single.apu->m_sampleCountdown) << "step " << step;
        ASSERT_EQ(batched.cpu->m_irqRequest, single.cpu->m_irqRequest) << "step " << step;
    }
    EXPECT_EQ(batched.apu->m_samplesProduced, single.apu->m_samplesProduced);
    EXPECT_EQ(batched.apu->m_bufferFill, single.apu->m_bufferFill);
    EXPECT_EQ(batched.apu->m_lastSample, single.apu->m_lastSample);
    EXPECT_EQ(batched.sound.writes, single.sound.writes);
    EXPECT_GT(batched.sound.writes.size(), 5u);
    bool varied = false;
    for (const auto& block : single.sound.writes)
        for (uint8_t sample : block) varied = varied || sample != 0;
    EXPECT_TRUE(varied) << "the script should make some sound";
}

// The APU driven as the clock drives it (idle cycles in RunCpuCycles batches,
// acting cycles with the CPU's register accesses between their ticks and
// their cycle work, now and then a frame end splitting a cycle's ticks)
// against a reference whose channels are cut off from the cycle count and
// clocked by ClockTimer after every ClockCpuCycle, the per-cycle definition.
// A batch holds at most one sample, so comparing after each one checks every
// sample; interrupt requests, countdowns and $4015 reads must agree as well.
TEST(ApuSampleTest, LazyTimersMatchThePerCycleDefinition) {
    for (const auto& [tvSystem, ticksPerCycle] : {std::pair<int, int32_t>{TV_NTSC, 12}, {TV_PAL, 16}}) {
        const std::string tv = tvSystem == TV_NTSC ? "NTSC" : "PAL";
        ApuRig lazy(tvSystem);
        ApuRig reference(tvSystem);
        for (CAPUChannel* channel : reference.apu->m_channels) channel->AttachCycleCount(nullptr);
        const auto referenceCycle = [&reference]() {
            reference.apu->ClockCpuCycle();
            for (CAPUChannel* channel : reference.apu->m_channels) channel->ClockTimer();
        };
        uint32_t random = 2024;
        auto next = [&random](uint32_t range) {
            random = random * 1103515245u + 12345u;
            return (random >> 16) % range;
        };
        for (ApuRig* rig : {&lazy, &reference}) rig->apu->WriteStatus(0x0F);
        int32_t ticksBefore = ticksPerCycle;
        for (int step = 0; step < 100000; ++step) {
            // Mostly the few cycles of an instruction, sometimes a long wait.
            const uint32_t wait = next(6);
            const auto idle = static_cast<int32_t>(wait < 2 ? 0 : wait < 5 ? 1 + next(4) : 1 + next(63));
            if (idle > 0) {
                lazy.apu->RunCpuCycles(idle, ticksBefore, ticksPerCycle);
                for (int32_t cycle = 0; cycle < idle; ++cycle) {
                    reference.apu->ClockSamples(cycle == 0 ? ticksBefore : ticksPerCycle);
                    referenceCycle();
                }
                ticksBefore = ticksPerCycle;
                ASSERT_EQ(lazy.cpu->m_irqRequest, reference.cpu->m_irqRequest) << tv << ", batch at step " << step;
            }
            for (ApuRig* rig : {&lazy, &reference}) rig->apu->ClockSamples(ticksBefore);
            const uint32_t action = next(16);
            if (action < 4) {
                const auto address = next(16);
                // Zero and small values often: period 0, short and muting periods.
                const uint32_t pick = next(8);
                const auto value = static_cast<uint8_t>(pick == 0 ? 0 : pick < 3 ? next(16) : next(256));
                for (ApuRig* rig : {&lazy, &reference}) WriteChannelRegister(rig->apu, address, value);
            } else if (action == 4 && next(8) == 0) {
                const auto value = static_cast<uint8_t>(next(8) == 0 ? next(16) : 0x0F);
                for (ApuRig* rig : {&lazy, &reference}) rig->apu->WriteStatus(value);
            } else if (action == 5 && next(256) == 0) {
                const auto value = static_cast<uint8_t>(next(256));
                for (ApuRig* rig : {&lazy, &reference}) rig->apu->WriteFrameCounter(value);
            } else if (action == 6 && next(128) == 0) {
                ASSERT_EQ(lazy.apu->ReadStatus(), reference.apu->ReadStatus()) << tv << ", step " << step;
            }
            lazy.apu->ClockCpuCycle();
            referenceCycle();
            ticksBefore = ticksPerCycle;
            if (next(10) == 0) {
                // All of them too: a cycle with no ticks before it requests nothing.
                const auto split = static_cast<int32_t>(next(static_cast<uint32_t>(ticksPerCycle) + 1));
                for (ApuRig* rig : {&lazy, &reference}) rig->apu->ClockSamples(split);
                ticksBefore -= split;
            }
            // The CPU takes a request at its polls.
            if (next(2) == 0) {
                for (ApuRig* rig : {&lazy, &reference}) rig->cpu->m_irqRequest = false;
            }
            ASSERT_EQ(lazy.apu->m_samplesProduced, reference.apu->m_samplesProduced) << tv << ", step " << step;
            ASSERT_EQ(lazy.apu->m_lastSample, reference.apu->m_lastSample) << tv << ", step " << step;
            ASSERT_EQ(lazy.cpu->m_irqRequest, reference.cpu->m_irqRequest) << tv << ", step " << step;
            ASSERT_EQ(lazy.apu->m_frameCountdown, reference.apu->m_frameCountdown) << tv << ", step " << step;
            ASSERT_EQ(lazy.apu->m_sampleCountdown, reference.apu->m_sampleCountdown) << tv << ", step " << step;
        }
        EXPECT_EQ(lazy.sound.writes, reference.sound.writes) << tv;
        std::set<uint8_t> levels;
        for (const auto& block : reference.sound.writes) levels.insert(block.begin(), block.end());
        EXPECT_GT(levels.size(), 40u) << tv << ": the script should make varied sound";
    }
}

TEST(ApuPacingTest, SyncAudioThresholds) {
    struct Case {
        const char* name;
        int64_t tenSampleUnits;  // elapsed time, in units of ten samples
        int64_t extraCounts;     // below one unit: truncated away
        int32_t produced;
        int32_t filled;
        uint32_t rewound;
    };
    const Case cases[] = {
        {"21 behind: nothing", 1000, 0, 10000 - 21, 0, 0},
        {"21 ahead: nothing", 1000, 0, 10000 + 21, 0, 0},
        {"22 behind: 22 of filler", 1000, 0, 10000 - 22, 22, 0},
        {"5000 behind: 2205 of filler", 1000, 0, 10000 - 5000, 2205, 0},
        {"100 ahead: rewind 100", 1000, 0, 10000 + 100, 0, 100},
        {"a partial unit does not count", 1000, 4534, 10000 - 21, 0, 0},
        // 10 x 429496733 = 2^32 + 34: the due count wraps like the sample count.
        {"wrapped counts", 429496733, 0, 34 - 22, 22, 0},
    };
    for (const Case& c : cases) {
        ApuRig rig;
        CAPU* apu = rig.apu;
        ASSERT_EQ(apu->m_countsPerTenSamples, 4535);
        apu->m_samplesProduced = c.produced;
        apu->m_lastSample = 0x5A;
        rig.counter.Advance(c.tenSampleUnits * 4535 + c.extraCounts);
        apu->SyncAudio();
        if (c.filled == 0) {
            EXPECT_TRUE(rig.sound.writes.empty()) << c.name;
        } else {
            ASSERT_EQ(rig.sound.writes.size(), 1u) << c.name;
            EXPECT_EQ(rig.sound.writes[0], std::vector<uint8_t>(static_cast<size_t>(c.filled), 0x5A)) << c.name;
        }
        if (c.rewound == 0) {
            EXPECT_TRUE(rig.sound.rewinds.empty()) << c.name;
        } else {
            EXPECT_EQ(rig.sound.rewinds, std::vector<uint32_t>{c.rewound}) << c.name;
        }
        const auto expectedProduced = static_cast<int32_t>(static_cast<uint32_t>(c.produced) +
                                                           static_cast<uint32_t>(c.filled) - c.rewound);
        EXPECT_EQ(apu->m_samplesProduced, expectedProduced) << c.name;
    }
}

TEST(ApuPacingTest, CountsPerTenSamplesFromTheCounterFrequency) {
    ApuRig virtualClock;
    EXPECT_EQ(virtualClock.apu->m_countsPerTenSamples, 4535) << "10 MHz";
    ApuRig noClock(TV_NTSC, false);
    EXPECT_EQ(noClock.apu->m_countsPerTenSamples, 453514) << "the APU's own nanosecond clock";
}

TEST(ApuPacingTest, VirtualSecondsKeepTheStreamInStep) {
    // A headless run: each pass emulates one NTSC frame of master ticks (the
    // clock's batches of up to 4) and 1/60 s passes on the virtual clock.
    ApuRig rig;
    for (int pass = 0; pass < 600; ++pass) {
        for (int tick = 0; tick < 357955; tick += 4) rig.apu->ClockSamples(std::min(4, 357955 - tick));
        rig.counter.AdvanceSeconds(1, 60);
        rig.apu->SyncAudio();
    }
    EXPECT_EQ(rig.counter.m_now, 10 * CVirtualCounter::FREQUENCY);
    // 220500 samples are due after ten seconds; the mixer makes 220506.
    EXPECT_NEAR(rig.apu->m_samplesProduced, 220500, 22);
    EXPECT_TRUE(rig.sound.rewinds.empty());
    const auto streamed = static_cast<int64_t>(rig.sound.Stream().size()) + rig.apu->m_bufferFill;
    EXPECT_EQ(streamed, rig.apu->m_samplesProduced);
}

TEST_F(ApuTest, ResetRestartsOutputAndPacing) {
    apu->ClockSamples(974 * 30);
    rig.sound.m_volume = 20;
    const int initializations = rig.sound.m_initializeCount;
    apu->m_status = 0x40;
    apu->WriteFrameCounter(0xC0 & 0x40);
    rig.counter.Advance(123456);
    rig.system.Reset();
    EXPECT_EQ(rig.sound.m_initializeCount, initializations + 2) << "the APU's and the system's";
    EXPECT_EQ(rig.sound.m_volume, 100);
    EXPECT_EQ(apu->m_bufferFill, 0) << "waiting samples dropped";
    EXPECT_EQ(apu->m_samplesProduced, 0);
    EXPECT_EQ(apu->m_elapsedCounts, 0);
    EXPECT_EQ(apu->m_lastCounter, 123456);
    EXPECT_EQ(apu->m_status, 0);
    EXPECT_EQ(apu->m_frameMode, 0) << "four-step";
    EXPECT_TRUE(apu->m_frameIrqEnabled);
    EXPECT_EQ(apu->m_frameCountdown, 7457);
    EXPECT_EQ(apu->m_sampleCountdown, 974);
    EXPECT_TRUE(rig.sound.writes.empty());
}

}  // namespace
