#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "apu/Channel.h"
#include "apu/NoiseWaveChannel.h"
#include "apu/PerformanceCounter.h"
#include "apu/SquareWaveChannel.h"
#include "apu/TriangleWaveChannel.h"
#include "cpu/Cpu6502.h"
#include "system/SystemComponent.h"
#include "system/Timeline.h"

class CSoundRenderer;

// The audio processing unit apart from the channels' own logic: the frame
// counter that clocks length counters, sweeps, envelopes and the linear
// counter; $4015 and $4017; the mixer; sample blocks to the sound output; the
// frame interrupt; and the pacing of the samples written against wall-clock
// time. There is no delta-modulation channel.
class CAPU : public CSystemComponent, public CInterruptSource {
public:
    static constexpr int32_t FRAME_PERIOD = 7457;
    static constexpr int32_t NTSC_SAMPLE_PERIOD = 974;
    static constexpr int32_t PAL_SAMPLE_PERIOD = 1206;
    // Samples per Write to the sound output: about 10 ms, so output calls stay rare.
    static constexpr int32_t SAMPLE_BLOCK = 221;
    static constexpr int32_t SAMPLE_BUFFER_SIZE = 4410;
    // Pacing: ten-sample units per second at 22050 samples per second, the
    // drift tolerated before correcting, and the most filler in one pass.
    static constexpr int32_t TEN_SAMPLE_UNITS_PER_SECOND = 2205;
    static constexpr int32_t SYNC_TOLERANCE_SAMPLES = 22;
    static constexpr int32_t MAX_FILL_SAMPLES = 2205;

    static constexpr uint8_t STATUS_FRAME_IRQ = 0x40;
    static constexpr uint8_t STEP_FRAME_IRQ = 0x01;
    static constexpr uint8_t STEP_HALF_FRAME = 0x02;
    static constexpr uint8_t STEP_QUARTER_FRAME = 0x04;
    static constexpr uint8_t STEP_WRAP = 0x80;
    // By step + mode x 5. Four-step: quarter clocks at every step, half
    // clocks and the interrupt flag at the fourth. Five-step: the fifth step
    // clocks nothing; the third also sets the interrupt flag.
    static constexpr std::array<uint8_t, 10> FRAME_STEPS = {0x04, 0x06, 0x04, 0x87, 0x00,
                                                            0x06, 0x04, 0x07, 0x04, 0x80};

    // --- Lifecycle ---
    // Creates the channels (square 1 adds one back on a negated sweep) and
    // builds the mixer tables. Until the first Reset the timing is NTSC's.
    CAPU();
    ~CAPU() override;
    CAPU(const CAPU&) = delete;
    CAPU& operator=(const CAPU&) = delete;

    // Finds the CPU and the sound output (re-initialised at full volume),
    // resets the channels, drops waiting samples, picks the sample period by
    // TV system and restarts pacing from the performance counter. The frame
    // counter then runs the five-step sequence with interrupts enabled.
    void Reset() override;

    // --- Per-tick work ---
    // Every master tick: a sample every 974 (PAL 1206) ticks, handed on in
    // blocks of 221; while the frame-interrupt flag is set and enabled, the
    // CPU's interrupt request is renewed on every tick.
    void ClockSample() {
        if (--m_sampleCountdown == 0) {
            ProduceSample();
            m_sampleCountdown = m_samplePeriod;
        }
        RenewInterrupt();
        m_square1.OnMasterTick();
        m_square2.OnMasterTick();
        m_triangle.OnMasterTick();
        m_noise.OnMasterTick();
    }

    // Exactly `ticks` calls of ClockSample. Between two CPU cycles nothing a
    // sample reads can change, so the samples due in the batch are mixed at
    // once and the interrupt request is set once.
    void ClockSamples(int32_t ticks) {
        if (ticks <= 0) return;
        for (int32_t tick = 0; tick < ticks; ++tick) {
            m_square1.OnMasterTick();
            m_square2.OnMasterTick();
            m_triangle.OnMasterTick();
            m_noise.OnMasterTick();
        }
        m_sampleCountdown -= ticks;
        if (m_sampleCountdown <= 0) ProduceDueSamples();
        RenewInterrupt();
    }

    // Every CPU cycle: the frame counter's countdown and step, then the four
    // channel timers. The timers only count the cycle here; they are run in
    // closed form when something reads or changes them.
    void ClockCpuCycle() {
        if (--m_frameCountdown == 0) StepFrameCounter();
        ++m_cycleCount;
    }

    // `cycles` times in a row (at least once): ClockSamples with the ticks
    // before the cycle (firstTicks for the first, ticksPerCycle for the
    // others), then ClockCpuCycle.
    void RunCpuCycles(int32_t cycles, int32_t firstTicks, int32_t ticksPerCycle) {
        // Without a sample or a frame-counter step in the batch only the
        // countdowns move, and the interrupt flag stays as it is.
        const int32_t ticks = std::max(firstTicks, 0) + (cycles - 1) * std::max(ticksPerCycle, 0);
        if (cycles >= 1 && ticks < m_sampleCountdown && cycles < m_frameCountdown) {
            m_sampleCountdown -= ticks;
            m_frameCountdown -= cycles;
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
    // it is masked (unmasking takes a register write), else the poll after
    // the frame counter's next step. While it is flagged the request is held:
    // it is renewed on every tick, and there is a tick before every cycle.
    void PushDeadline() override;
    // The owed work runs.
    void CatchUpForPoll() override {
        CatchUp();
        PushDeadline();
    }

    // --- Registers (each first catches up) ---
    // $4000-$400F: register address & 3 of channel (address >> 2) & 3, that
    // is square 1, square 2, triangle, noise.
    void WriteChannelRegister(uint16_t address, uint8_t value);
    // $4015 write: bit n enables channel n; a clear bit also zeroes its length counter.
    void WriteStatus(uint8_t value);
    // $4017 write: bit 7 picks the five-step sequence, bit 6 masks the frame
    // interrupt. The sequence restarts; its first step comes 7457 CPU cycles
    // later. The interrupt flag stays as it is.
    void WriteFrameCounter(uint8_t value);
    // $4015 read: bits 0-3 which length counters are nonzero, bit 6 the
    // frame-interrupt flag, which the read then clears.
    uint8_t ReadStatus();

    // --- Pacing ---
    // Once per main-loop pass: compares the samples accounted to the stream
    // with the time elapsed on the performance counter; 22 samples or more
    // behind it writes filler (the last sample, at most 2205), 22 or more
    // ahead it takes samples back.
    void SyncAudio();

    // The four channels for the I/O map: square 1, square 2, triangle, noise.
    CAPUChannel* m_channels[4] = {};
    std::array<float, 32> m_pulseTable{};
    std::array<float, 203> m_tndTable{};
    int32_t m_framePeriod = FRAME_PERIOD;
    int32_t m_samplePeriod = NTSC_SAMPLE_PERIOD;
    bool m_frameIrqEnabled = true;
    uint8_t m_status = 0;
    int32_t m_sampleCountdown = NTSC_SAMPLE_PERIOD;
    int32_t m_frameCountdown = FRAME_PERIOD;
    uint8_t m_frameMode = 1;
    uint8_t m_frameStep = 0;
    // CPU cycles since construction, wrapping; the channels' timers follow it.
    uint32_t m_cycleCount = 0;
    int32_t m_bufferFill = 0;
    // Mixed, plus filler, minus rewound, since Reset; wraps after about 27
    // hours, which the pacing arithmetic allows for.
    int32_t m_samplesProduced = 0;
    int64_t m_lastCounter = 0;
    int64_t m_elapsedCounts = 0;
    int32_t m_countsPerTenSamples = 0;
    std::array<uint8_t, SAMPLE_BUFFER_SIZE> m_sampleBuffer{};
    uint8_t m_lastSample = 0;
    C6502* m_cpu = nullptr;
    CTimeline* m_timeline = nullptr;
    CSoundRenderer* m_soundRenderer = nullptr;
    // The system's clock, or m_monotonicCounter when the system has none.
    CPerformanceCounter* m_performanceCounter = nullptr;

    // Declared in this order so that they are destroyed noise first.
    CSquareWaveChannel m_square1{1};
    CSquareWaveChannel m_square2{0};
    CTriangleWaveChannel m_triangle;
    CNoiseWaveChannel m_noise;

private:
    // The four channel levels through the two mixer tables, as 0-164.
    uint8_t Mix();
    // Mixes the channels as they stand after the cycles counted so far.
    void ProduceSample();
    // The samples whose tick has come (the countdown is at or below 0).
    void ProduceDueSamples();
    // RunCpuCycles for a batch with a sample or a step in it: the quiet
    // stretches at once, each cycle with an event on its own.
    void RunCpuCyclesWithEvents(int32_t cycles, int32_t firstTicks, int32_t ticksPerCycle);
    void CatchUpChannels();
    void StepFrameCounter();
    void ClockHalfFrame();
    void ClockQuarterFrame();
    // While the frame-interrupt flag is set and enabled. Games that mask the
    // interrupt leave the flag set, so the enable is tested first.
    void RenewInterrupt() {
        if (m_frameIrqEnabled && (m_status & STATUS_FRAME_IRQ) != 0 && m_cpu != nullptr) m_cpu->m_irqRequest = true;
    }

    CMonotonicCounter m_monotonicCounter;
    std::array<uint8_t, MAX_FILL_SAMPLES> m_fillBuffer{};
};
