#include <gtest/gtest.h>

#include <cmath>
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
#include "system/StateStream.h"
#include "system/System.h"

namespace {

// Keeps the stream like CMemorySoundRenderer and notes every Write and Rewind.
class RecordingSoundRenderer : public CMemorySoundRenderer {
public:
    int32_t Write(const int16_t* samples, uint32_t count) override {
        writes.push_back(std::vector<int16_t>(samples, samples + count));
        return CMemorySoundRenderer::Write(samples, count);
    }
    void Rewind(uint32_t count) override {
        rewinds.push_back(count);
        CMemorySoundRenderer::Rewind(count);
    }
    std::vector<std::vector<int16_t>> writes;
    std::vector<uint32_t> rewinds;
};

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
    const CMixer& mixer = apu->m_mixer;
    EXPECT_EQ(mixer.m_pulseTable[0], 0.0f);
    EXPECT_EQ(mixer.m_toneNoiseTable[0], 0.0f);
    EXPECT_NEAR(mixer.m_pulseTable[1], 0.011609, 1e-6);
    EXPECT_NEAR(mixer.m_pulseTable[15], 0.148816, 1e-6);
    EXPECT_NEAR(mixer.m_pulseTable[30], 0.257513, 1e-6);
    // In half steps of 3 x triangle + 2 x noise + delta-modulation level.
    EXPECT_NEAR(mixer.m_toneNoiseTable[2 * 1], 0.006700, 1e-6);
    EXPECT_NEAR(mixer.m_toneNoiseTable[2 * 30], 0.179666, 1e-6);
    EXPECT_NEAR(mixer.m_toneNoiseTable[2 * 45], 0.255477, 1e-6);
    EXPECT_NEAR(mixer.m_toneNoiseTable[2 * 75], 0.385662, 1e-6);
    EXPECT_NEAR(mixer.m_toneNoiseTable[2 * 202], 0.742468, 1e-6);
}

TEST_F(ApuTest, MixerStagesCombineTheirChannelsBeforeTheCurve) {
    const CMixer& mixer = apu->m_mixer;
    struct Case {
        const char* name;
        unsigned square1, square2, triangleHalfSteps, noise, samples;
        float level;
    };
    const Case cases[] = {
        {"silence", 0, 0, 0, 0, 0, 0.0f},
        {"square alone", 15, 0, 0, 0, 0, 0.148816f},
        {"both squares share one curve", 15, 15, 0, 0, 0, 0.257513f},
        {"triangle alone", 0, 0, 30, 0, 0, 0.255477f},
        {"noise alone", 0, 0, 0, 15, 0, 0.179666f},
        {"triangle and noise share one curve", 0, 0, 30, 15, 0, 0.385662f},
        {"everything at full level", 15, 15, 30, 15, 127, 0.257513f + 0.742468f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(mixer.Mix(c.square1, c.square2, c.triangleHalfSteps, c.noise, c.samples), c.level, 1e-6) << c.name;
    }
    // A triangle level and its inverse on the delta-modulation channel
    // (3 x triangle + level constant) mix to the same level.
    for (unsigned triangle = 0; triangle <= 15; ++triangle) {
        EXPECT_EQ(mixer.Mix(0, 0, 2 * triangle, 0, 3 * (15 - triangle)), mixer.Mix(0, 0, 30, 0, 0)) << triangle;
    }
}

// A triangle tone and its inverse written through $4011 a few cycles after
// each of its steps, as a program would, against the tone alone: as on the
// console the two nearly cancel.
TEST(ApuMixTest, TriangleAndItsInverseThroughTheSampleLevelCancel) {
    auto run = [](bool inverse) {
        ApuRig rig;
        CAPU* apu = rig.apu;
        apu->WriteStatus(0x04);
        apu->WriteChannelRegister(0x4008, 0xFF);  // held linear counter
        apu->WriteChannelRegister(0x400A, 0x7F);  // a step every 128 cycles: 437 Hz
        apu->WriteChannelRegister(0x400B, 0x00);
        apu->WriteFrameCounter(0x80);  // loads the linear counter at once
        int lastLevel = -1;
        int pending = -1;
        for (int cycle = 0; cycle < 300000; ++cycle) {
            apu->ClockCpuCycle();
            apu->RunChannelsTo(apu->m_cycleCount);
            const int level = apu->m_triangle.m_output;
            if (level != lastLevel) {
                lastLevel = level;
                pending = 4;
            }
            if (inverse && pending >= 0 && pending-- == 0) {
                apu->WriteSampleRegister(0x4011, static_cast<uint8_t>(3 * (15 - level)));
            }
        }
        const std::vector<int16_t>& stream = rig.sound.Stream();
        double power = 0.0;
        // After the first 0.1 s, when the filters have settled.
        for (size_t i = 4800; i < stream.size(); ++i) power += static_cast<double>(stream[i]) * stream[i];
        return std::sqrt(power / static_cast<double>(stream.size() - 4800));
    };
    const double tone = run(false);
    const double cancelled = run(true);
    EXPECT_GT(tone, 1000.0) << "the tone is heard";
    EXPECT_LT(cancelled, tone / 10) << "tone RMS " << tone << ", with its inverse " << cancelled;
}

TEST_F(ApuTest, ASilencedChannelGivesItsSilentLevelAtOnce) {
    apu->WriteStatus(0x01);
    apu->WriteChannelRegister(0x4000, 0xDF);  // inverted 25%: loud from the note's start
    apu->WriteChannelRegister(0x4002, 0x40);
    apu->WriteChannelRegister(0x4003, 0x08);
    const float before = apu->m_mixer.Mix(0, 0, apu->m_triangle.MixLevel(), 0, 0);
    EXPECT_EQ(apu->m_square1.m_output, 15);
    EXPECT_GT(apu->m_mixLevel, before + 0.1f);
    apu->WriteStatus(0x00);
    EXPECT_EQ(apu->m_square1.m_output, 0) << "$4015";
    EXPECT_EQ(apu->m_mixLevel, before);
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

// Power-up runs the frame counter as a $4017 write of $00 made 11 cycles
// before the first instruction (cycle 99) would: on cycle 88, a get cycle,
// so the sequence's cycle 0 is cycle 91, 92 after that of a restart on the
// cycle before Reset.
constexpr int POWER_UP_START = 92;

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
        // On one of the DMA unit's put cycles (odd as the APU counts, which
        // is the CPU's count less one), else on a get cycle.
        bool putCycleWrite;
        FrameEvents expected;
    };
    const FrameEvents afterReset = ConsoleSequence(false, POWER_UP_START, CYCLES);
    // The write's own cycle (0 here) counts as the first of the 3 or 4.
    const FrameEvents fourStepPut = ConsoleSequence(false, 2, CYCLES - 1);
    const FrameEvents fourStepGet = ConsoleSequence(false, 3, CYCLES - 1);
    const FrameEvents fourStepMasked = {fourStepPut.quarters, fourStepPut.halves, {}};
    FrameEvents fiveStepPut = ConsoleSequence(true, 2, CYCLES - 1);
    // Bit 7 clocks both units on the write's own cycle.
    fiveStepPut.quarters.insert(fiveStepPut.quarters.begin(), 0);
    fiveStepPut.halves.insert(fiveStepPut.halves.begin(), 0);
    const Case cases[] = {
        {"after Reset: four-step, interrupt enabled", -1, true, afterReset},
        {"$00 on a put cycle: restarts on the 3rd cycle from the write's own", 0x00, true, fourStepPut},
        {"$00 on a get cycle: restarts on the 4th cycle from the write's own", 0x00, false, fourStepGet},
        {"$40: four-step with the interrupt masked raises no flag", 0x40, true, fourStepMasked},
        {"$80: five-step clocks at once and never raises the flag", 0x80, true, fiveStepPut},
        {"$C0: five-step, masked", 0xC0, true, fiveStepPut},
    };
    for (const Case& c : cases) {
        ApuRig rig;
        // Some cycles first, so that the write visibly restarts the sequence.
        if (c.frameCounterWrite >= 0) {
            rig.RunCpuCycles(c.putCycleWrite ? 5001 : 5000);
            ASSERT_EQ(rig.apu->m_cycleCount % 2, c.putCycleWrite ? 1u : 0u) << c.name;
            ASSERT_EQ(C6502::IsGetCycle(rig.apu->m_cycleCount + 1), !c.putCycleWrite) << c.name;
        }
        const FrameEvents events = RecordFrameEvents(rig, CYCLES, c.frameCounterWrite);
        EXPECT_EQ(events.quarters, c.expected.quarters) << c.name;
        EXPECT_EQ(events.halves, c.expected.halves) << c.name;
        EXPECT_EQ(events.flags, c.expected.flags) << c.name;
    }
}

// The reset button rewrites $4017 the same way, 11 cycles before the first
// instruction after it: on a get or a put cycle by where the clock stood.
TEST(ApuFrameCounterTest, ResetButtonRestartsAsAWriteBeforeTheFirstInstruction) {
    constexpr int CYCLES = 40000;
    struct Case {
        const char* name;
        int cyclesBeforeReset;
        int start;
    };
    const Case cases[] = {
        {"reset on an even count: the write on a get cycle", 10000, POWER_UP_START},
        {"reset on an odd count: the write on a put cycle, a cycle sooner", 10001, POWER_UP_START - 1},
    };
    for (const Case& c : cases) {
        ApuRig rig;
        rig.RunCpuCycles(c.cyclesBeforeReset);
        rig.system.PressReset();
        const FrameEvents events = RecordFrameEvents(rig, CYCLES, -1);
        const FrameEvents expected = ConsoleSequence(false, c.start, CYCLES);
        EXPECT_EQ(events.quarters, expected.quarters) << c.name;
        EXPECT_EQ(events.halves, expected.halves) << c.name;
        EXPECT_EQ(events.flags, expected.flags) << c.name;
    }
}

TEST(ApuFrameCounterTest, PalStepsAreTheConsoleOnes) {
    ApuRig rig(TV_PAL);
    const FrameEvents events = RecordFrameEvents(rig, 70000, -1);
    auto fromPowerUp = [](std::vector<int> cycles) {
        for (int& cycle : cycles) cycle += POWER_UP_START;
        return cycles;
    };
    EXPECT_EQ(events.quarters, fromPowerUp({8313, 16627, 24939, 33253, 41567, 49881, 58193, 66507}));
    EXPECT_EQ(events.halves, fromPowerUp({16627, 33253, 49881, 66507}));
    EXPECT_EQ(events.flags, fromPowerUp({33252, 33253, 33254, 66506, 66507, 66508}));
}

TEST(ApuFrameCounterTest, WriteDuringTheDelayLetsTheOldSequenceStep) {
    ApuRig rig;
    rig.RunCpuCycles(POWER_UP_START + 7455);  // the first quarter-frame step is two cycles away
    const FrameEvents events = RecordFrameEvents(rig, 10, 0x00);
    EXPECT_EQ(events.quarters, (std::vector<int>{1})) << "the old sequence's step falls before the restart";
}

TEST_F(ApuTest, FrameInterruptIsRenewedWhileTheFlagAndTheEnableHold) {
    rig.RunCpuCycles(POWER_UP_START + 29827);
    apu->ClockSample();
    EXPECT_FALSE(rig.cpu->m_irqRequest) << "flag not yet set";
    rig.RunCpuCycles(1);
    apu->ClockSample();
    EXPECT_FALSE(rig.cpu->m_irqRequest) << "the flag is set, the line follows a cycle later";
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
    rig.RunCpuCycles(99);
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

TEST(ApuSampleTest, BlocksOfSamplesAtFortyEightKilohertz) {
    for (const auto& [tvSystem, cpuHz] : {std::pair<int, double>{TV_NTSC, CAPU::NTSC_CPU_HZ}, {TV_PAL, CAPU::PAL_CPU_HZ}}) {
        ApuRig rig(tvSystem);
        CAPU* apu = rig.apu;
        rig.RunCpuCycles(CAPU::BLOCK_CYCLES - 1);
        EXPECT_TRUE(rig.sound.writes.empty()) << "nothing before the block's cycle";
        rig.RunCpuCycles(1);
        ASSERT_EQ(rig.sound.writes.size(), 1u);
        const double perBlock = CAPU::BLOCK_CYCLES * 48000.0 / cpuHz;
        EXPECT_NEAR(static_cast<double>(rig.sound.writes[0].size()), perBlock, 1.0);
        const auto second = static_cast<int>(cpuHz);
        rig.RunCpuCycles(second - CAPU::BLOCK_CYCLES);
        rig.counter.AdvanceSeconds(1, 1);
        apu->SyncAudio();
        EXPECT_NEAR(static_cast<double>(rig.sound.Stream().size()), 48000.0, 2.0) << "a second of the CPU's clock";
        for (int16_t sample : rig.sound.Stream()) ASSERT_EQ(sample, 0) << "silence is 0";
    }
}

// The APU driven as the clock drives it (idle cycles in RunCpuCycles batches,
// acting cycles with the CPU's register accesses between their ticks and
// their cycle work, now and then a frame end splitting a cycle's ticks)
// against a reference whose channels are run to every cycle, so that every
// change of the mixed level is found cycle by cycle. The sound must be the
// same to the bit; interrupt requests, countdowns and $4015 reads as well.
TEST(ApuSampleTest, LazyChannelsMatchThePerCycleDefinition) {
    for (const auto& [tvSystem, ticksPerCycle] : {std::pair<int, int32_t>{TV_NTSC, 12}, {TV_PAL, 16}}) {
        const std::string tv = tvSystem == TV_NTSC ? "NTSC" : "PAL";
        ApuRig lazy(tvSystem);
        ApuRig reference(tvSystem);
        const auto referenceCycle = [&reference]() {
            reference.apu->ClockCpuCycle();
            reference.apu->RunChannelsTo(reference.apu->m_cycleCount);
        };
        uint32_t random = 2024;
        auto next = [&random](uint32_t range) {
            random = random * 1103515245u + 12345u;
            return (random >> 16) % range;
        };
        for (ApuRig* rig : {&lazy, &reference}) rig->apu->WriteStatus(0x1F);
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
                for (ApuRig* rig : {&lazy, &reference}) rig->apu->WriteChannelRegister(0x4000 + address, value);
            } else if (action == 4 && next(8) == 0) {
                const auto value = static_cast<uint8_t>(next(8) == 0 ? next(32) : 0x1F);
                for (ApuRig* rig : {&lazy, &reference}) rig->apu->WriteStatus(value);
            } else if (action == 5 && next(256) == 0) {
                const auto value = static_cast<uint8_t>(next(256));
                for (ApuRig* rig : {&lazy, &reference}) rig->apu->WriteFrameCounter(value);
            } else if (action == 6 && next(128) == 0) {
                ASSERT_EQ(lazy.apu->ReadStatus(), reference.apu->ReadStatus()) << tv << ", step " << step;
            } else if (action == 7 && next(4) == 0) {
                // The sample channel's level and rate.
                const auto address = 0x4010 + next(2);
                const auto value = static_cast<uint8_t>(next(256) & 0x4F);
                for (ApuRig* rig : {&lazy, &reference}) rig->apu->WriteSampleRegister(address, value);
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
            ASSERT_EQ(lazy.cpu->m_irqRequest, reference.cpu->m_irqRequest) << tv << ", step " << step;
            ASSERT_EQ(lazy.apu->m_frameCountdown, reference.apu->m_frameCountdown) << tv << ", step " << step;
            ASSERT_EQ(lazy.apu->m_blockCountdown, reference.apu->m_blockCountdown) << tv << ", step " << step;
        }
        ASSERT_EQ(lazy.sound.writes.size(), reference.sound.writes.size()) << tv;
        for (size_t block = 0; block < lazy.sound.writes.size(); ++block) {
            const auto& a = lazy.sound.writes[block];
            const auto& b = reference.sound.writes[block];
            ASSERT_EQ(a.size(), b.size()) << tv << ", block " << block;
            for (size_t i = 0; i < a.size(); ++i) {
                ASSERT_EQ(a[i], b[i]) << tv << ", block " << block << ", sample " << i;
            }
        }
        std::set<int16_t> levels;
        for (const auto& block : reference.sound.writes) levels.insert(block.begin(), block.end());
        EXPECT_GT(levels.size(), 400u) << tv << ": the script should make varied sound";
    }
}

TEST(ApuPacingTest, SyncAudioThresholds) {
    // The virtual clock counts 10 MHz: 625 counts are three samples.
    auto countsOf = [](int64_t samples) { return (samples * 625 + 2) / 3; };
    struct Case {
        const char* name;
        int64_t dueSamples;   // elapsed time, in samples
        int64_t extraCounts;  // below one sample: truncated away
        int32_t produced;
        int32_t filled;
        uint32_t rewound;
    };
    const Case cases[] = {
        {"47 behind: nothing", 10000, 0, 10000 - 47, 0, 0},
        {"47 ahead: nothing", 10000, 0, 10000 + 47, 0, 0},
        {"48 behind: 48 of filler", 10000, 0, 10000 - 48, 48, 0},
        {"9000 behind: 4800 of filler", 10000, 0, 10000 - 9000, 4800, 0},
        {"100 ahead: rewind 100", 10000, 0, 10000 + 100, 0, 100},
        {"a partial sample does not count", 10000 - 1, 208, 10000 + 47 - 1, 0, 0},
        // The due count wraps like the sample count.
        {"wrapped counts", (int64_t{1} << 32) + 34, 0, 34 - 48, 48, 0},
    };
    for (const Case& c : cases) {
        ApuRig rig;
        CAPU* apu = rig.apu;
        apu->m_samplesProduced = c.produced;
        rig.counter.Advance(countsOf(c.dueSamples) + c.extraCounts);
        apu->SyncAudio();
        if (c.filled == 0) {
            EXPECT_TRUE(rig.sound.writes.empty()) << c.name;
        } else {
            ASSERT_EQ(rig.sound.writes.size(), 1u) << c.name;
            // Nothing played yet: the filler is silence.
            EXPECT_EQ(rig.sound.writes[0], std::vector<int16_t>(static_cast<size_t>(c.filled), 0)) << c.name;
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

TEST(ApuPacingTest, DueSamplesAreExactAtTheCounterFrequency) {
    // A second on either clock is 48,000 samples due, no more: the 10 MHz
    // clock's counts per sample are no whole number.
    ApuRig virtualClock;
    ApuRig noClock(TV_NTSC, false);
    virtualClock.apu->m_samplesProduced = 48000 + CAPU::SYNC_TOLERANCE_SAMPLES;
    virtualClock.counter.Advance(CVirtualCounter::FREQUENCY);
    virtualClock.apu->SyncAudio();
    EXPECT_EQ(virtualClock.sound.rewinds, std::vector<uint32_t>{CAPU::SYNC_TOLERANCE_SAMPLES}) << "10 MHz";
    EXPECT_EQ(noClock.apu->m_performanceCounter->Frequency(), 1000000000) << "the APU's own nanosecond clock";
}

TEST(ApuPacingTest, VirtualFrameTimeKeepsTheStreamWithoutFiller) {
    // A headless run: each pass emulates one NTSC video frame and the
    // virtual clock moves by that frame's ticks at the master clock's rate.
    ApuRig rig;
    int64_t ticks = 0;
    for (int pass = 0; pass < 600; ++pass) {
        rig.system.m_clock->RunFrame();
        ticks += rig.system.m_clock->m_lastFrameTicks;
        rig.counter.AdvanceSeconds(rig.system.m_clock->m_lastFrameTicks * CClock::NTSC_MASTER_HZ_DENOMINATOR,
                                   CClock::NTSC_MASTER_HZ_NUMERATOR);
        rig.apu->SyncAudio();
    }
    // The sound of exactly the ticks run, 48,000 a second of them, the
    // synth's half a kernel still to come: no filler, nothing taken back.
    const double seconds = static_cast<double>(ticks) * CClock::NTSC_MASTER_HZ_DENOMINATOR / CClock::NTSC_MASTER_HZ_NUMERATOR;
    EXPECT_NEAR(rig.apu->m_samplesProduced, seconds * 48000.0, 2.0);
    EXPECT_TRUE(rig.sound.rewinds.empty());
    for (const auto& write : rig.sound.writes) EXPECT_GT(write.size(), 100u) << "a block, no filler";
    EXPECT_EQ(static_cast<int64_t>(rig.sound.Stream().size()), rig.apu->m_samplesProduced);
}

TEST_F(ApuTest, ResetRestartsOutputAndPacing) {
    rig.RunCpuCycles(CAPU::BLOCK_CYCLES + 100);
    rig.sound.m_volume = 20;
    const int initializations = rig.sound.m_initializeCount;
    apu->m_status = 0x40;
    apu->WriteFrameCounter(0xC0 & 0x40);
    rig.counter.Advance(123456);
    rig.system.Reset();
    EXPECT_EQ(rig.sound.m_initializeCount, initializations + 2) << "the APU's and the system's";
    EXPECT_EQ(rig.sound.m_volume, 100);
    EXPECT_EQ(apu->m_samplesProduced, 0);
    EXPECT_EQ(apu->m_elapsedCounts, 0);
    EXPECT_EQ(apu->m_lastCounter, 123456);
    EXPECT_EQ(apu->m_status, 0);
    EXPECT_EQ(apu->m_frameMode, 0) << "four-step";
    EXPECT_TRUE(apu->m_frameIrqEnabled);
    EXPECT_EQ(apu->m_frameCountdown, POWER_UP_START + 7457);
    EXPECT_EQ(apu->m_blockCountdown, CAPU::BLOCK_CYCLES);
}

}  // namespace

namespace {

// A cartridge chip that plays a square of its own, 0 and 0.1 by turns
// every `halfPeriod` cycles, run only when the APU asks.
class SquareChip : public CExpansionSound {
public:
    explicit SquareChip(CAPU& apu, uint32_t halfPeriod) : m_apu(apu), m_halfPeriod(halfPeriod) {}
    void RunSoundTo(uint32_t cycle) override {
        while (cycle - m_next < 0x80000000u) {
            m_apu.AddExpansionStep(m_next, m_high ? -0.1f : 0.1f);
            m_high = !m_high;
            m_next += m_halfPeriod;
        }
    }

private:
    CAPU& m_apu;
    uint32_t m_halfPeriod;
    uint32_t m_next = 1;
    bool m_high = false;
};

TEST(ApuExpansionTest, ACartridgeChipsLevelReachesTheOutputOnItsCycles) {
    ApuRig rig;
    CAPU* apu = rig.apu;
    SquareChip chip(*apu, 895);  // 1789773 / 1790: 1000 Hz
    chip.RunSoundTo(apu->SoundCycle());
    apu->ConnectExpansionSound(&chip);
    rig.RunCpuCycles(1789773);
    const std::vector<int16_t>& stream = rig.sound.Stream();
    ASSERT_GT(stream.size(), 4800u + 24000u);
    int crossings = 0;
    for (size_t i = 4801; i < 4800 + 24000; ++i) crossings += (stream[i - 1] < 0) != (stream[i] < 0) ? 1 : 0;
    EXPECT_NEAR(crossings, 1000, 4) << "a thousand periods a second, two crossings each, over half a second";
    rig.system.Reset();
    EXPECT_EQ(apu->m_expansion, nullptr) << "a reset disconnects the chip";
}

}  // namespace

namespace {

// A state with one field out of what the running machine reaches is
// refused, whatever its checksum: each row changes one field of a running
// APU before the state is taken.
TEST(ApuStateTest, FieldsOutOfReachAreRefused) {
    struct Case {
        const char* name;
        void (*change)(CAPU&);
    };
    const Case cases[] = {
        {"nothing changed: the state loads", [](CAPU&) {}},
        {"frame-counter countdown past a sequence", [](CAPU& a) { a.m_frameCountdown = 50000; }},
        {"block countdown of 0", [](CAPU& a) { a.m_blockCountdown = 0; }},
        {"next step off its sequence", [](CAPU& a) { a.m_nextStepCycle += 1; }},
        {"the cycle count moved alone, the sequence left behind", [](CAPU& a) { a.m_cycleCount += 256; }},
        {"the whole sequence moved off the countdown",
         [](CAPU& a) {
             a.m_nextStepCycle -= 300;
             a.m_sequenceStartCycle -= 300;
         }},
        {"sweep shift of 32", [](CAPU& a) { a.m_square1.m_sweepShift = 32; }},
        {"square step 16", [](CAPU& a) { a.m_square2.m_sequenceStep = 16; }},
        {"square countdown past its period", [](CAPU& a) { a.m_square1.m_countdown = 5000; }},
        {"triangle step 32", [](CAPU& a) { a.m_triangle.m_sequenceStep = 32; }},
        {"noise period not in the table", [](CAPU& a) { a.m_noise.m_timerPeriod = 5; }},
        {"a channel behind the others", [](CAPU& a) { a.m_noise.m_timerCycleCount -= 7; }},
        {"envelope level 16", [](CAPU& a) { a.m_square1.m_envelope.m_envelopeLevel = 16; }},
        {"length counter 255, past the table", [](CAPU& a) { a.m_square1.m_lengthCounter = 255; }},
        {"$4015's sample-interrupt bit kept", [](CAPU& a) { a.m_status |= 0x80; }},
        {"the frame interrupt's flag with the interrupt off",
         [](CAPU& a) {
             a.m_frameIrqEnabled = false;
             a.m_status |= 0x40;
         }},
        {"a negative time since power-up", [](CAPU& a) { a.m_elapsedCounts = -1; }},
        {"a second more than 2^62 ns since power-up",
         [](CAPU& a) { a.m_elapsedCounts = (int64_t{1} << 62) / 100 + 10000000; }},
        {"a disabled channel with a length",
         [](CAPU& a) {
             a.m_noise.m_enabled = false;
             a.m_noise.m_lengthCounter = 10;
         }},
    };
    for (const Case& c : cases) {
        ApuRig rig;
        rig.apu->WriteStatus(0x0F);
        rig.apu->WriteChannelRegister(0x4003, 0x08);
        rig.RunCpuCycles(20000);
        c.change(*rig.apu);
        CStateWriter writer;
        rig.apu->SaveState(writer);
        ApuRig other;
        CStateReader reader(writer.Data().data(), writer.Data().size());
        const bool loaded = other.apu->LoadState(reader);
        EXPECT_EQ(loaded, c.change == cases[0].change) << c.name;
    }
}

// A state taken on the cycle the frame-interrupt flag rose keeps the line
// a cycle behind it: after one more cycle both machines pull it.
TEST(ApuStateTest, FrameInterruptLineKeepsItsCycleThroughAState) {
    ApuRig rig;
    rig.RunCpuCycles(POWER_UP_START + 29828);
    CStateWriter writer;
    rig.apu->SaveState(writer);
    ApuRig other;
    CStateReader reader(writer.Data().data(), writer.Data().size());
    ASSERT_TRUE(other.apu->LoadState(reader));
    for (ApuRig* machine : {&rig, &other}) {
        machine->apu->ClockSample();
        EXPECT_FALSE(machine->cpu->m_irqRequest) << (machine == &rig ? "saved" : "loaded") << ": flag only";
        machine->RunCpuCycles(1);
        machine->apu->ClockSample();
        EXPECT_TRUE(machine->cpu->m_irqRequest) << (machine == &rig ? "saved" : "loaded") << ": the line follows";
    }
}

// A new period waits for the countdown under way, so a state saved after a
// program shortens one holds a countdown longer than its period, and loads.
TEST(ApuStateTest, AStateSavedRightAfterAPeriodShortensLoads) {
    struct Case {
        const char* name;
        void (CAPU::*write)(uint16_t, uint8_t);
        uint16_t low, high;  // the period's registers ($4010: the rate)
        uint8_t longLow, longHigh, shortLow, shortHigh;
    };
    const Case cases[] = {
        {"square 1", &CAPU::WriteChannelRegister, 0x4002, 0x4003, 0xFF, 0x07, 0x08, 0x00},
        {"triangle", &CAPU::WriteChannelRegister, 0x400A, 0x400B, 0xFF, 0x07, 0x02, 0x00},
        {"noise", &CAPU::WriteChannelRegister, 0x400E, 0x400F, 0x0F, 0x00, 0x00, 0x00},
        {"delta modulation", &CAPU::WriteSampleRegister, 0x4010, 0x4010, 0x00, 0x00, 0x0F, 0x0F},
    };
    // Shortened at several points of the long period: most leave more of
    // it than the short one.
    for (const Case& c : cases) {
        for (int cycles = 20000; cycles < 20400; cycles += 100) {
            ApuRig rig;
            rig.apu->WriteStatus(0x0F);
            rig.apu->WriteChannelRegister(0x4008, 0xFF);  // the triangle's linear counter on
            (rig.apu->*c.write)(c.low, c.longLow);
            (rig.apu->*c.write)(c.high, c.longHigh);
            rig.RunCpuCycles(cycles);
            (rig.apu->*c.write)(c.low, c.shortLow);
            (rig.apu->*c.write)(c.high, c.shortHigh);
            CStateWriter writer;
            rig.apu->SaveState(writer);
            ApuRig other;
            CStateReader reader(writer.Data().data(), writer.Data().size());
            EXPECT_TRUE(other.apu->LoadState(reader)) << c.name << " after " << cycles << " cycles";
        }
    }
}

// A reset disables the squares but leaves their lengths counting down
// (the triangle's and the noise's go): a state saved then loads.
TEST(ApuStateTest, AStateSavedAfterAResetWithASquareSoundingLoads) {
    for (bool button : {false, true}) {
        ApuRig rig;
        rig.apu->WriteStatus(0x0F);
        rig.apu->WriteChannelRegister(0x4003, 0x08);
        rig.RunCpuCycles(1000);
        if (button) {
            rig.system.PressReset();
        } else {
            rig.system.Reset();
        }
        ASSERT_NE(rig.apu->m_square1.m_lengthCounter, 0) << "the length goes on";
        CStateWriter writer;
        rig.apu->SaveState(writer);
        ApuRig other;
        CStateReader reader(writer.Data().data(), writer.Data().size());
        EXPECT_TRUE(other.apu->LoadState(reader)) << (button ? "reset button" : "power-up");
    }
}

// Power-up acts as a $4017 write of $00; the reset button writes the last
// value again and leaves the triangle's length counter halt alone.
TEST_F(ApuTest, ResetButtonRewritesTheFrameCounterAndKeepsTheTriangleHalt) {
    const struct {
        uint8_t frameCounter;
        bool press;
        uint8_t mode;
        bool irqEnabled, triangleHalt;
    } cases[] = {
        {0xC0, false, 0, true, false},  // power-up: $00
        {0xC0, true, 1, false, true},   // reset: $C0 again
        {0x00, true, 0, true, true},
        {0x80, true, 1, true, true},
    };
    for (const auto& c : cases) {
        rig.system.Reset();
        apu->WriteFrameCounter(c.frameCounter);
        apu->m_channels[2]->WriteRegister0(0x80);  // triangle: halt
        apu->m_channels[0]->WriteRegister0(0x20);  // square 1: halt
        rig.RunCpuCycles(10);
        if (c.press) {
            rig.system.PressReset();
        } else {
            rig.system.Reset();
        }
        const char* name = c.press ? "reset" : "power-up";
        EXPECT_EQ(apu->m_frameMode, c.mode) << name << " after $" << std::hex << int{c.frameCounter};
        EXPECT_EQ(apu->m_frameIrqEnabled, c.irqEnabled) << name << " after $" << std::hex << int{c.frameCounter};
        EXPECT_EQ(apu->m_channels[2]->m_lengthHalt, c.triangleHalt) << name;
        EXPECT_FALSE(apu->m_channels[0]->m_lengthHalt) << name << ": the other length counters are enabled";
        EXPECT_EQ(apu->m_status, 0) << name << ": $4015 cleared";
    }
}

}  // namespace
