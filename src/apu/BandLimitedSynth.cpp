#include "apu/BandLimitedSynth.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "system/StateStream.h"

namespace {

constexpr double PI = 3.14159265358979323846;
// The cut-off of the windowed sinc in cycles per output sample, and the
// Kaiser window's shape: together they put the stop band's edge at the
// output's Nyquist frequency.
constexpr double CUTOFF = 0.4427;
constexpr double KAISER_BETA = 8.6;
// Integration steps per phase step when the step response is built
// (Simpson's rule: the taps come out exact to single precision).
constexpr int SUBSTEPS = 4;

// The modified Bessel function of order 0, by its series.
double BesselI0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < 1e-12 * sum) break;
    }
    return sum;
}

}  // namespace

CBandLimitedSynth::CBandLimitedSynth() : m_kernel(BuildKernel()) {}

const CBandLimitedSynth::Kernel& CBandLimitedSynth::BuildKernel() {
    static const Kernel kernel = [] {
        Kernel table{};
        // The step response S(t) of the windowed sinc, from 0 at t = -HALF to 1
        // at t = +HALF, on a grid KERNEL_PHASES * SUBSTEPS to a sample. A tap is
        // the rise of S across one output sample, so the integrated taps give the
        // sampled band-limited step exactly, and every phase's taps add up to 1.
        constexpr int HALF = KERNEL_TAPS / 2;
        constexpr int GRID = KERNEL_PHASES * SUBSTEPS;
        const int points = KERNEL_TAPS * GRID;
        std::vector<double> step(static_cast<size_t>(points) + 1, 0.0);
        const double windowScale = 1.0 / BesselI0(KAISER_BETA);
        auto impulse = [&](double t) {
            const double x = t / HALF;
            if (x <= -1.0 || x >= 1.0) return 0.0;
            const double window = BesselI0(KAISER_BETA * std::sqrt(1.0 - x * x)) * windowScale;
            const double u = 2.0 * CUTOFF * t;
            const double sinc = u == 0.0 ? 1.0 : std::sin(PI * u) / (PI * u);
            return 2.0 * CUTOFF * sinc * window;
        };
        const double h = 1.0 / GRID;
        for (int i = 0; i < points; ++i) {
            const double t0 = -HALF + i * h;
            // Simpson's rule over each grid step.
            step[static_cast<size_t>(i) + 1] =
                step[static_cast<size_t>(i)] + h / 6.0 * (impulse(t0) + 4.0 * impulse(t0 + h / 2) + impulse(t0 + h));
        }
        const double total = step[static_cast<size_t>(points)];
        auto response = [&](double t) {
            // t on the grid: t = -HALF + index / GRID.
            const long index = std::lround((t + HALF) * GRID);
            if (index <= 0) return 0.0;
            if (index >= points) return 1.0;
            return step[static_cast<size_t>(index)] / total;
        };
        // A step at sample position p = n + f lands on samples n + 1 + tap; the
        // step's centre is HALF samples after p.
        for (int phase = 0; phase <= KERNEL_PHASES; ++phase) {
            const double f = static_cast<double>(phase) / KERNEL_PHASES;
            for (int tap = 0; tap < KERNEL_TAPS; ++tap) {
                const double t = tap + 1 - f - HALF;
                table[static_cast<size_t>(phase)][static_cast<size_t>(tap)] =
                    static_cast<float>(response(t) - response(t - 1.0));
            }
        }
        return table;
    }();
    return kernel;
}

void CBandLimitedSynth::Configure(double cpuCyclesPerSecond, int sampleRate, uint32_t cycle, double level) {
    m_nominalSamplesPerCycle = static_cast<uint64_t>(std::llround(sampleRate / cpuCyclesPerSecond * 4294967296.0));
    SetRateAdjustment(m_adjustmentPpm);
    m_baseCycle = cycle;
    m_basePosition = 0;
    m_deltas.fill(0.0f);
    m_level = level;
    m_filter.Configure(sampleRate, level);
}

void CBandLimitedSynth::SetRateAdjustment(int32_t ppm) {
    constexpr int64_t MILLION = 1000000;
    m_adjustmentPpm = ppm;
    // About 2^27 per cycle times a million stays far inside 64 bits.
    m_samplesPerCycle = static_cast<uint64_t>(static_cast<int64_t>(m_nominalSamplesPerCycle) * (MILLION + ppm) / MILLION);
}

int16_t CBandLimitedSynth::Output(double level) {
    const double sample = m_filter.Filter(level) * OUTPUT_GAIN;
    return static_cast<int16_t>(std::lrint(std::clamp(sample, -32768.0, 32767.0)));
}

uint32_t CBandLimitedSynth::ReadSamples(uint32_t cycle, int16_t* out, uint32_t capacity) {
    const uint64_t position = Position(cycle);
    const uint32_t ready = std::min(
        {static_cast<uint32_t>(position >> 32), capacity, static_cast<uint32_t>(BUFFER_SAMPLES - KERNEL_TAPS)});
    double level = m_level;
    for (uint32_t i = 0; i < ready; ++i) {
        level += m_deltas[i];
        out[i] = Output(level);
    }
    m_level = level;
    // The tails of the steps not yet read move to the front.
    std::copy(m_deltas.begin() + ready, m_deltas.end(), m_deltas.begin());
    std::fill(m_deltas.end() - ready, m_deltas.end(), 0.0f);
    m_basePosition = position - (static_cast<uint64_t>(ready) << 32);
    m_baseCycle = cycle;
    return ready;
}

void CBandLimitedSynth::ReadIdle(int16_t* out, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) out[i] = Output(m_level);
}

void CBandLimitedSynth::SaveState(CStateWriter& state, uint32_t cycle) const {
    state.Tag("BLIP");
    // Rebased on `cycle`, so the state holds only what is still to come.
    const uint64_t position = Position(cycle);
    state.U32(cycle);
    state.U64(position);
    const uint32_t pending =
        std::min<uint32_t>(static_cast<uint32_t>(position >> 32) + 1 + KERNEL_TAPS, BUFFER_SAMPLES);
    state.U32(pending);
    for (uint32_t i = 0; i < pending; ++i) state.F64(m_deltas[i]);
    state.F64(m_level);
    for (double value : {m_filter.m_lowPassOut, m_filter.m_input1, m_filter.m_out1, m_filter.m_out2}) state.F64(value);
}

bool CBandLimitedSynth::LoadState(CStateReader& state, uint32_t expectedCycle) {
    if (!state.Tag("BLIP")) return false;
    const uint32_t cycle = state.U32();
    const uint64_t position = state.U64();
    const uint32_t pending = state.U32();
    // Steps can only be pending within one read's span of samples.
    if (cycle != expectedCycle || pending > BUFFER_SAMPLES || (position >> 32) + 1 + KERNEL_TAPS > pending) {
        state.Fail();
        return false;
    }
    std::array<float, BUFFER_SAMPLES> deltas{};
    for (uint32_t i = 0; i < pending; ++i) deltas[i] = static_cast<float>(state.F64());
    double values[5];
    for (double& value : values) value = state.F64();
    for (double value : values) {
        if (!std::isfinite(value) || std::fabs(value) > 16.0) state.Fail();
    }
    for (uint32_t i = 0; i < pending; ++i) {
        if (!std::isfinite(deltas[i]) || std::fabs(deltas[i]) > 16.0f) state.Fail();
    }
    if (!state.Ok()) return false;
    m_baseCycle = cycle;
    m_basePosition = position;
    m_deltas = deltas;
    m_level = values[0];
    m_filter.m_lowPassOut = values[1];
    m_filter.m_input1 = values[2];
    m_filter.m_out1 = values[3];
    m_filter.m_out2 = values[4];
    return true;
}
