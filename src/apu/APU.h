#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "apu/BandLimitedSynth.h"
#include "apu/Channel.h"
#include "apu/DeltaModulationChannel.h"
#include "apu/ExpansionSound.h"
#include "apu/Mixer.h"
#include "apu/NoiseWaveChannel.h"
#include "apu/PerformanceCounter.h"
#include "apu/SoundRateControl.h"
#include "apu/SquareWaveChannel.h"
#include "apu/TriangleWaveChannel.h"
#include "cpu/Cpu6502.h"
#include "system/SystemComponent.h"
#include "system/Timeline.h"

class CAPU;
class CSoundRenderer;

// The delta-modulation channel on the time line: the bus unit whose sample
// fetches take the CPU's bus, and an interrupt source of its own.
class CSampleFetchTimeline final : public CInterruptSource, public CTimelineUnit {
public:
    explicit CSampleFetchTimeline(CAPU& apu) : m_apu(apu) {}
    // Joins `timeline` as its bus unit and one of its sources.
    void Join(CTimeline* timeline);
    // The next fetch's cycle, and the interrupt's deadline: held while the
    // flag stands (the request is renewed every tick), else the poll after
    // the next fetch while that fetch could raise it, else never.
    void PushDeadline() override;
    void CatchUpForPoll() override;
    // The APU's work through the bus cycle, whose fetch then pushes again.
    void CatchUp() override;

private:
    CAPU& m_apu;
};

// The audio processing unit apart from the channels' own logic: the frame
// counter that clocks length counters, sweeps, envelopes and the linear
// counter; $4010-$4013 of the delta-modulation channel, $4015 and $4017; the
// mixer; sample blocks to the sound output; the frame and delta-modulation
// interrupts; and the pacing of the samples written against wall-clock time.
class CAPU : public CSystemComponent, public CInterruptSource {
public:
    // The CPU clocks the output rate is derived from.
    static constexpr double NTSC_CPU_HZ = 236250000.0 / 11.0 / 12.0;
    static constexpr double PAL_CPU_HZ = 26601712.5 / 16.0;
    // CPU cycles between two hand-overs of samples to the sound output:
    // about 9 ms, so output calls stay rare.
    static constexpr int32_t BLOCK_CYCLES = 16384;
    static constexpr int32_t SAMPLE_BUFFER_SIZE = 1024;
    // Pacing: the drift tolerated before correcting (1 ms), and the most
    // filler in one pass (0.1 s).
    static constexpr int32_t SYNC_TOLERANCE_SAMPLES = 48;
    static constexpr int32_t MAX_FILL_SAMPLES = 4800;

    static constexpr uint8_t STATUS_SAMPLE_BYTES = 0x10;
    static constexpr uint8_t STATUS_FRAME_IRQ = 0x40;
    static constexpr uint8_t STATUS_SAMPLE_IRQ = 0x80;
    static constexpr uint8_t STEP_FRAME_IRQ = 0x01;
    static constexpr uint8_t STEP_HALF_FRAME = 0x02;
    static constexpr uint8_t STEP_QUARTER_FRAME = 0x04;
    // The step is also cycle 0 of the next round of the sequence.
    static constexpr uint8_t STEP_WRAP = 0x80;
    // One step of the frame counter: CPU cycles from the start of the
    // sequence, and what it clocks.
    struct FrameStep {
        int32_t cycle;
        uint8_t clocks;
    };
    using FrameSequence = std::array<FrameStep, 6>;
    // The sequences by TV system, four-step then five-step. The APU counts
    // in half-cycles of its own clock, so the steps fall 7457, 7456 and 7458
    // CPU cycles apart. Four-step raises the interrupt flag on three cycles
    // in a row around its last step; five-step never raises it, and its
    // fourth step clocks nothing.
    static constexpr std::array<FrameSequence, 2> NTSC_FRAME_SEQUENCES = {{
        {{{7457, 0x04}, {14913, 0x06}, {22371, 0x04}, {29828, 0x01}, {29829, 0x07}, {29830, 0x81}}},
        {{{7457, 0x04}, {14913, 0x06}, {22371, 0x04}, {29829, 0x00}, {37281, 0x06}, {37282, 0x80}}},
    }};
    static constexpr std::array<FrameSequence, 2> PAL_FRAME_SEQUENCES = {{
        {{{8313, 0x04}, {16627, 0x06}, {24939, 0x04}, {33252, 0x01}, {33253, 0x07}, {33254, 0x81}}},
        {{{8313, 0x04}, {16627, 0x06}, {24939, 0x04}, {33253, 0x00}, {41565, 0x06}, {41566, 0x80}}},
    }};

    // --- Lifecycle ---
    // Creates the channels (square 1 adds one back on a negated sweep) and
    // builds the mixer tables. Until the first Reset the timing is NTSC's.
    CAPU();
    ~CAPU() override;
    CAPU(const CAPU&) = delete;
    CAPU& operator=(const CAPU&) = delete;

    // Finds the CPU and the sound output (re-initialised at full volume),
    // resets the channels, drops waiting samples, picks the sample period and
    // the frame counter's steps by TV system and restarts pacing from the
    // performance counter. At power-up the frame counter then runs as after
    // a $4017 write of $00 made 11 cycles before the reset vector's first
    // instruction: the four-step sequence with interrupts enabled
    // (the CPU's I flag holds them off); at the reset button (the system's
    // PressReset) as after its last value written again, and the
    // triangle's length counter halt stays as it was.
    void Reset() override;

    // Save states: the frame counter, the channels, the samples mixed but not
    // yet written, and the pacing's lead over the clock (see
    // CSystemComponent). Loading keeps the clock reading of now, so the
    // pacing goes on from the moment of the load.
    void SaveState(CStateWriter& state) const override;
    bool LoadState(CStateReader& state) override;

    // --- Per-tick work ---
    // Every master tick: while an interrupt flag is set and enabled, the
    // CPU's interrupt request is renewed.
    void ClockSample() { RenewInterrupt(); }

    // Exactly `ticks` calls of ClockSample.
    void ClockSamples(int32_t ticks) {
        if (ticks > 0) RenewInterrupt();
    }

    // Every CPU cycle: the frame counter's countdown and step, then the five
    // channel timers. The timers only count the cycle here; they are run in
    // closed form, change by change of the mixed level, when something reads
    // or changes them, when samples are handed on, and on the cycle of a
    // sample fetch, which takes the CPU's bus then.
    void ClockCpuCycle() {
        if (--m_frameCountdown == 0) StepFrameCounter();
        ++m_cycleCount;
        if (--m_fetchCountdown == 0) FetchSample();
        if (--m_blockCountdown == 0) ProduceBlock();
    }

    // True when the next ClockCpuCycle fetches a sample.
    bool SampleFetchNext() const { return m_fetchDue && m_fetchCountdown == 1; }

    // `cycles` times in a row (at least once): ClockSamples with the ticks
    // before the cycle (firstTicks for the first, ticksPerCycle for the
    // others), then ClockCpuCycle.
    void RunCpuCycles(int32_t cycles, int32_t firstTicks, int32_t ticksPerCycle) {
        // Without a block of samples, a frame-counter step or a sample fetch
        // in the batch only the countdowns move, and the interrupt flags stay.
        const int32_t ticks = std::max(firstTicks, 0) + (cycles - 1) * std::max(ticksPerCycle, 0);
        if (cycles >= 1 && cycles < m_blockCountdown && cycles < m_frameCountdown && cycles < m_fetchCountdown) {
            m_blockCountdown -= cycles;
            m_frameCountdown -= cycles;
            m_fetchCountdown -= cycles;
            m_cycleCount += static_cast<uint32_t>(cycles);
            if (ticks > 0) RenewInterrupt();
            return;
        }
        RunCpuCyclesWithEvents(cycles, firstTicks, ticksPerCycle);
    }

    // --- Catching up (the contract is in system/Timeline.h) ---
    // While the CPU runs ahead: the cycle work and sample ticks owed up to
    // its cycle, then the frame interrupt's deadline.
    void CatchUp();
    // The first cycle whose poll could see the frame interrupt: never while
    // it is masked or the five-step sequence runs (either takes a register
    // write to change), else the poll after the frame counter's next event. While it is flagged the request is held:
    // it is renewed on every tick, and there is a tick before every cycle.
    void PushDeadline() override;
    // Every channel up to `cycle` of the cycle count (not before where they
    // stand), change by change of the mixed level in time order, each change
    // handed to the synth on its cycle.
    void RunChannelsTo(uint32_t cycle);
    // The owed work runs.
    void CatchUpForPoll() override {
        CatchUp();
        PushDeadline();
    }

    // --- Registers (each first catches up) ---
    // $4000-$400F: register address & 3 of channel (address >> 2) & 3, that
    // is square 1, square 2, triangle, noise.
    void WriteChannelRegister(uint16_t address, uint8_t value);
    // $4010-$4013 by address & 3: the delta-modulation channel's control,
    // level, sample address and sample length.
    void WriteSampleRegister(uint16_t address, uint8_t value);
    // $4015 write: bit n enables channel n (0-3); a clear bit also zeroes its
    // length counter. Bit 4 starts the delta-modulation sample when no bytes
    // of it remain and stops it when clear; its interrupt flag is cleared.
    void WriteStatus(uint8_t value);
    // $4017 write: bit 6 masks the frame interrupt and clears its flag at
    // once; bit 7 clocks the quarter- and half-frame units at once. The
    // sequence (five-step with bit 7) restarts 3 CPU cycles after a write on
    // one of the DMA unit's put cycles, 4 after one on a get cycle; the old
    // one runs until then.
    void WriteFrameCounter(uint8_t value);
    // $4015 read: bits 0-3 which length counters are nonzero, bit 4 whether
    // sample bytes remain, bit 6 the frame-interrupt flag, which the read then
    // clears, bit 7 the delta-modulation interrupt flag, which it leaves.
    uint8_t ReadStatus();

    // --- A cartridge's sound ---
    // The cartridge's sound chip, or null; a Reset disconnects it, so a
    // board connects its chip at its own Reset, which comes after the APU's.
    void ConnectExpansionSound(CExpansionSound* chip) { m_expansion = chip; }
    // The cycle a chip's register write happens on: the APU caught up to the
    // CPU, its count of cycles.
    uint32_t SoundCycle() {
        CatchUp();
        return m_cycleCount;
    }
    // The chip's level changes by `delta` (of the console mixer's full
    // scale) at `cycle`, which lies after the last hand-over of samples and
    // not after SoundCycle().
    void AddExpansionStep(uint32_t cycle, float delta) { m_synth.AddStep(cycle, delta); }

    // --- Pacing ---
    // Once per main-loop pass, which ran `frames` video frames: hands on the
    // samples made so far. Where the sound output plays the stream at its
    // own pace (the window's device, which reports its queue), each pass
    // stands for one frame of sound: a pass that ran none writes one
    // frame's filler (the output settling towards silence), one that ran
    // more takes back what went beyond one frame's, and the rate control
    // sets the next pass's samples per cycle by the queue. Elsewhere it
    // compares the samples written with the time elapsed on the performance
    // counter; 48 samples (1 ms) or more behind it writes filler (at most
    // 4800), 48 or more ahead it takes samples back.
    void SyncAudio(int32_t frames = 1);

    // The four channels for the I/O map: square 1, square 2, triangle, noise.
    CAPUChannel* m_channels[4] = {};
    CMixer m_mixer;
    CBandLimitedSynth m_synth;
    // The mixed level last handed to the synth.
    float m_mixLevel = 0.0f;
    // The cycle (as m_cycleCount) up to which every channel has run.
    uint32_t m_channelCycle = 0;
    bool m_frameIrqEnabled = true;
    uint8_t m_status = 0;
    // CPU cycles up to and including the one whose work hands on samples.
    int32_t m_blockCountdown = BLOCK_CYCLES;
    // CPU cycles until StepFrameCounter: the next step or the restart after
    // a $4017 write, whichever comes first.
    int32_t m_frameCountdown = NTSC_FRAME_SEQUENCES[0][0].cycle;
    // 0 four-step, 1 five-step.
    uint8_t m_frameMode = 0;
    // Index of the next step in the sequence.
    uint8_t m_frameStep = 0;
    // m_cycleCount at the frame counter step that last raised the
    // frame-interrupt flag from clear.
    uint32_t m_frameIrqRiseCycle = 0;
    // CPU cycles since construction, wrapping; the channels' timers follow
    // it. It is also the number of the cycle whose APU work comes next.
    uint32_t m_cycleCount = 0;
    // CPU cycles up to and including the one whose work makes the next
    // sample fetch, and whether one is due; the delta-modulation channel has
    // run up to m_sampleCycleCount (as m_cycleCount).
    int32_t m_fetchCountdown = std::numeric_limits<int32_t>::max();
    bool m_fetchDue = false;
    uint32_t m_sampleCycleCount = 0;
    const std::array<FrameSequence, 2>* m_frameSequences = &NTSC_FRAME_SEQUENCES;
    // Cycle numbers (as m_cycleCount) of the sequence's cycle 0, its next
    // step and the restart a $4017 write asked for.
    uint32_t m_sequenceStartCycle = 0;
    uint32_t m_nextStepCycle = 0;
    uint32_t m_restartCycle = 0;
    bool m_restartPending = false;
    uint8_t m_restartMode = 0;
    // Written, plus filler, minus rewound, since Reset; wraps after about 12
    // hours, which the pacing arithmetic allows for.
    int32_t m_samplesProduced = 0;
    int64_t m_lastCounter = 0;
    int64_t m_elapsedCounts = 0;
    // Pacing by the output's queue: the samples counted at the last pass's
    // end, the fraction of a sample a frame's filler left over (32.32), and
    // the rate control. None of it is in a state: it follows the device.
    int32_t m_samplesAtPass = 0;
    uint32_t m_frameSampleFraction = 0;
    CSoundRateControl m_rateControl;
    std::array<int16_t, SAMPLE_BUFFER_SIZE> m_sampleBuffer{};
    C6502* m_cpu = nullptr;
    CTimeline* m_timeline = nullptr;
    CSoundRenderer* m_soundRenderer = nullptr;
    CExpansionSound* m_expansion = nullptr;
    // The system's clock, or m_monotonicCounter when the system has none.
    CPerformanceCounter* m_performanceCounter = nullptr;

    // Declared in this order so that they are destroyed noise first.
    CSquareWaveChannel m_square1{true};
    CSquareWaveChannel m_square2{false};
    CTriangleWaveChannel m_triangle;
    CNoiseWaveChannel m_noise;
    CDeltaModulationChannel m_dmc;
    CSampleFetchTimeline m_sampleTimeline{*this};

private:
    friend class CSampleFetchTimeline;

    // The channels' levels through the mixer; a change goes to the synth at `cycle`.
    void Remix(uint32_t cycle);
    // The channels as they stand after the cycles counted so far, their
    // samples complete by now handed to the sound output.
    void ProduceBlock();
    // RunCpuCycles for a batch with a block, a step or a fetch in it: the quiet
    // stretches at once, each cycle with an event on its own.
    void RunCpuCyclesWithEvents(int32_t cycles, int32_t firstTicks, int32_t ticksPerCycle);
    void CatchUpChannels() { RunChannelsTo(m_cycleCount); }
    // The cycle's fetch, then the next fetch's countdown.
    void FetchSample();
    // After the delta-modulation channel has caught up and changed: the
    // countdown to its next fetch, and the time line told.
    void ScheduleSampleFetch();
    // The step or restart due on cycle m_cycleCount, whose APU work is under way.
    void StepFrameCounter();
    void RunFrameStep();
    // Cycle `start` is cycle 0 of the sequence of m_frameMode.
    void StartSequence(uint32_t start);
    // The cycle a $4017 write on `writeCycle` restarts the sequence on: 3
    // cycles on from a put cycle (odd as m_cycleCount counts), 4 from a get
    // cycle, the write's own counted as the first.
    static uint32_t RestartAfterWrite(uint32_t writeCycle) { return writeCycle + ((writeCycle & 1) != 0 ? 2u : 3u); }
    // The countdown to the next step or restart, when the next cycle whose
    // APU work runs is number `nextCycle`.
    void ScheduleFrameCounter(uint32_t nextCycle);
    void ClockHalfFrame();
    void ClockQuarterFrame();
    // SyncAudio where the output reports its queue.
    void PaceByQueue(int32_t frames);
    // The squares and the noise take their levels from their counters and volumes.
    void RefreshOutputs();
    // While the frame-interrupt flag is set and enabled, from the cycle after
    // its rise on. Games that mask the interrupt leave the flag set, so the
    // enable is tested first.
    void RenewInterrupt() {
        const bool frame = m_frameIrqEnabled && (m_status & STATUS_FRAME_IRQ) != 0 && FrameIrqLineUp();
        if ((frame || m_dmc.InterruptFlag()) && m_cpu != nullptr) m_cpu->m_irqRequest = true;
    }
    // The CPU samples its IRQ line as it stood at the end of the cycle before
    // the sample, as a $4015 read on that cycle would have found the flag: the
    // line follows the frame-interrupt flag one cycle late. True once the
    // cycle after the flag's rise has run.
    bool FrameIrqLineUp() const { return m_cycleCount - m_frameIrqRiseCycle >= FRAME_IRQ_LINE_CYCLES; }
    // m_cycleCount past the step that raised the flag when the line follows.
    static constexpr uint32_t FRAME_IRQ_LINE_CYCLES = 2;
    // The console's frame counter starts as after a $4017 write 9 to 12
    // cycles before the first instruction after power-up or reset.
    static constexpr int32_t POWER_WRITE_LEAD = 11;

    CMonotonicCounter m_monotonicCounter;
    std::array<int16_t, MAX_FILL_SAMPLES> m_fillBuffer{};
};
