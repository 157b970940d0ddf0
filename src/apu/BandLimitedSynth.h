#pragma once

#include <array>
#include <cstdint>

#include "apu/OutputFilter.h"

class CStateReader;
class CStateWriter;

// The one band-limited output every sound channel reaches through the mixer.
// The mixed level is a staircase that changes only on CPU cycles; each change
// is added here as a band-limited step (a windowed-sinc step, so nothing above
// the output's Nyquist frequency folds back as another tone), the steps are
// integrated into samples at the output rate, the console's output filters
// shape them and they leave as signed 16-bit samples. The cost is per change
// of the level, not per CPU cycle.
//
// Time is the APU's running count of CPU cycles (wrapping); the output lags
// it by half a kernel (a quarter of a millisecond).
class CBandLimitedSynth {
public:
    // Kernel taps per step and the phases between two samples it is kept
    // for (with linear interpolation between neighbouring phases). 48 taps
    // hold everything from 24 kHz up more than 80 dB down, with the pass band
    // flat to about 18 kHz.
    static constexpr int KERNEL_TAPS = 48;
    static constexpr int KERNEL_PHASES = 128;
    // Room for the samples of the longest run between two reads, with the
    // kernel's tail.
    static constexpr int BUFFER_SAMPLES = 2048;
    // Mixer level 1.0 (every channel at full level) in 16-bit steps.
    static constexpr double OUTPUT_GAIN = 49152.0;

    CBandLimitedSynth();

    // --- Lifecycle ---
    // The CPU clock and the output rate; starts over at rest at `level`,
    // with cycle `cycle` at the start of the next sample. A rate adjustment
    // set before stays.
    void Configure(double cpuCyclesPerSecond, int sampleRate, uint32_t cycle, double level);
    // Makes `ppm` parts per million more samples per cycle than the nominal
    // ratio (fewer when negative), from the last read on: called between a
    // read and the next step, so that the time base stays continuous. The
    // ratio stays an exact fixed-point number; 0 is the nominal ratio.
    void SetRateAdjustment(int32_t ppm);
    // The samples `halfCycles` half CPU cycles make at the ratio in force,
    // in 32.32 fixed point.
    uint64_t SamplePositionOf(uint64_t halfCycles) const { return halfCycles * m_samplesPerCycle / 2; }

    // --- Steps ---
    // The mixed level changes by `delta` at CPU cycle `cycle`, which is at or
    // after the last read and at most a read's span of cycles after it.
    void AddStep(uint32_t cycle, float delta) {
        const uint64_t position = Position(cycle);
        const uint32_t index = static_cast<uint32_t>(position >> 32) + 1;
        if (index > BUFFER_SAMPLES - KERNEL_TAPS) return;  // only a damaged state gets here
        const uint32_t fraction = static_cast<uint32_t>(position);
        const uint32_t phase = fraction >> (32 - PHASE_BITS);
        const float weight = static_cast<float>(fraction & ((1u << (32 - PHASE_BITS)) - 1)) * PHASE_FRACTION_SCALE;
        const float after = delta * weight;
        const float before = delta - after;
        const float* kernelBefore = m_kernel[phase].data();
        const float* kernelAfter = m_kernel[phase + 1].data();
        float* out = m_deltas.data() + index;
        for (int tap = 0; tap < KERNEL_TAPS; ++tap) out[tap] += before * kernelBefore[tap] + after * kernelAfter[tap];
    }

    // --- Samples ---
    // Every sample whose steps have all been added once the steps up to
    // `cycle` are in, at most `capacity` of them, filtered and as 16-bit;
    // returns how many.
    uint32_t ReadSamples(uint32_t cycle, int16_t* out, uint32_t capacity);
    // The samples ReadSamples would give at `cycle`.
    uint32_t SamplesBefore(uint32_t cycle) const { return static_cast<uint32_t>(Position(cycle) >> 32); }
    // `count` samples of the level standing still: the filters settle
    // towards silence. Used where the output needs sound the emulation did
    // not make (pacing filler); the time base is not moved.
    void ReadIdle(int16_t* out, uint32_t count);

    // Save states: the time base, the steps not yet read out, the level and
    // the filters. The time base is saved on `cycle` and must be loaded on it.
    void SaveState(CStateWriter& state, uint32_t cycle) const;
    bool LoadState(CStateReader& state, uint32_t cycle);

private:
    static constexpr int PHASE_BITS = 7;
    static_assert((1 << PHASE_BITS) == KERNEL_PHASES);
    static constexpr float PHASE_FRACTION_SCALE = 1.0f / static_cast<float>(1u << (32 - PHASE_BITS));

    // The sample position of `cycle` in 32.32 fixed point, from the buffer's start.
    uint64_t Position(uint32_t cycle) const {
        return m_basePosition + static_cast<uint64_t>(cycle - m_baseCycle) * m_samplesPerCycle;
    }
    int16_t Output(double level);

    // Step kernels by phase; row KERNEL_PHASES is the next sample's phase 0.
    using Kernel = std::array<std::array<float, KERNEL_TAPS>, KERNEL_PHASES + 1>;
    // Built once for the whole program, at the first synth made.
    static const Kernel& BuildKernel();
    const Kernel& m_kernel;
    std::array<float, BUFFER_SAMPLES> m_deltas{};
    uint64_t m_samplesPerCycle = 0;
    uint64_t m_nominalSamplesPerCycle = 0;
    int32_t m_adjustmentPpm = 0;
    uint32_t m_baseCycle = 0;
    uint64_t m_basePosition = 0;
    double m_level = 0.0;
    COutputFilter m_filter;
};
