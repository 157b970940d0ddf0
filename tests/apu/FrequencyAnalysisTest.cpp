/*
 * Checks the spectrum measurements against signals whose right answers can be worked out
 * beforehand. The helpers generate sines, squares with and without aliases, and 16-bit rounding,
 * all at one rate and length, so a resolution bin is 1.46 Hz and a transform bin 0.73 Hz
 * throughout. The transform is tested on its own first; the later tests go through the analysis
 * class and first measure the pitch, then pass that measured value to the noise and alias figures.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "apu/FrequencyAnalysis.h"

namespace {

constexpr double RATE = 48000;
constexpr size_t SAMPLES = 32768;     // 0.68 s at 48 kHz
constexpr double SQUARE_HZ = 3389.7;  // square 1 at period $020

// In whole cycles, not radians: the sines multiply it by two pi, the point-sampled square takes
// its fraction.
double Phase(double hz, size_t n) { return hz * static_cast<double>(n) / RATE; }

std::vector<double> Sine(double hz, double amplitude) {
    std::vector<double> samples(SAMPLES);
    for (size_t n = 0; n < SAMPLES; ++n) samples[n] = amplitude * std::sin(2 * std::numbers::pi * Phase(hz, n));
    return samples;
}

// A square of +-amplitude as its Fourier series cut at Nyquist: what a
// band-limited output ideally gives.
std::vector<double> BandLimitedSquare(double hz, double amplitude) {
    std::vector<double> samples(SAMPLES, 0.0);
    // Only odd harmonics below Nyquist are added, each at 4 / (pi k) of the amplitude. For 3389.7
    // Hz these are k = 1, 3, 5 and 7; the ninth would be at 30507 Hz.
    for (int k = 1; k * hz < RATE / 2; k += 2) {
        for (size_t n = 0; n < SAMPLES; ++n) {
            samples[n] += 4 * amplitude / (std::numbers::pi * k) * std::sin(2 * std::numbers::pi * k * Phase(hz, n));
        }
    }
    return samples;
}

// The square's level at each sample's instant: every harmonic above Nyquist
// folds back into the band.
std::vector<double> PointSampledSquare(double hz, double amplitude) {
    std::vector<double> samples(SAMPLES);
    for (size_t n = 0; n < SAMPLES; ++n) {
        const double phase = Phase(hz, n);
        // The fraction of the phase is below one half during the first half of each period, which
        // gives equal high and low times.
        samples[n] = phase - std::floor(phase) < 0.5 ? amplitude : -amplitude;
    }
    return samples;
}

std::vector<double> RoundedTo16Bits(std::vector<double> samples) {
    // Full scale is 1.0, so one 16-bit step is 1/32768.
    for (double& sample : samples) sample = std::round(sample * 32768) / 32768;
    return samples;
}

// The mean square less the squared mean: the signal's power without its DC.
double Variance(const std::vector<double>& samples) {
    double sum = 0, squares = 0;
    for (double sample : samples) {
        sum += sample;
        squares += sample * sample;
    }
    const double mean = sum / static_cast<double>(samples.size());
    return squares / static_cast<double>(samples.size()) - mean * mean;
}

TEST(FrequencyAnalysisTest, TransformOfAnImpulseAndOfABinCentredSine) {
    std::vector<std::complex<double>> impulse(16);
    impulse[3] = 1;
    TransformFourier(impulse);
    for (size_t k = 0; k < impulse.size(); ++k) {
        // An impulse delayed by three samples has magnitude 1 in every bin, with a phase that
        // turns three times over the 16 bins.
        const std::complex<double> expected =
            std::polar(1.0, -2 * std::numbers::pi * 3.0 * static_cast<double>(k) / 16);
        EXPECT_NEAR(std::abs(impulse[k] - expected), 0, 1e-12) << "bin " << k;
    }
    std::vector<std::complex<double>> sine(64);
    for (size_t n = 0; n < sine.size(); ++n)
        sine[n] = std::cos(2 * std::numbers::pi * 5.0 * static_cast<double>(n) / 64);
    TransformFourier(sine);
    for (size_t k = 0; k < sine.size(); ++k) {
        // A real cosine splits evenly between bin 5 and its mirror 64 - 5 = 59, each holding half
        // the 64 points.
        EXPECT_NEAR(std::abs(sine[k]), k == 5 || k == 59 ? 32.0 : 0.0, 1e-10) << "bin " << k;
    }
}

TEST(FrequencyAnalysisTest, PitchOfASineWithinAHundredthOfAPercent) {
    // Centred on a bin, between two, and anywhere.
    const double resolution = RATE / static_cast<double>(SAMPLES);
    // The tolerance tests the interpolation, not just the choice of bin: the bin nearest 440 Hz is
    // number 601 at 440.19 Hz, four times further off than allowed.
    for (const double hz : {440.0, 1000 * resolution, 1000.5 * resolution, 3290.0, 3389.7, 12429.0, 17.3 * 1000}) {
        const CFrequencyAnalysis analysis(Sine(hz, 0.3), RATE);
        const double measured = analysis.PeakHz();
        EXPECT_NEAR(measured / hz - 1, 0, 1e-4) << hz << " Hz measured as " << measured << " Hz";
        EXPECT_GT(analysis.StrongestShare(), 0.999) << hz << " Hz: a sine is one component";
    }
}

TEST(FrequencyAnalysisTest, BandLimitedSquareIsPureUpToItsRounding) {
    const std::vector<double> exact = BandLimitedSquare(SQUARE_HZ, 0.5);
    const CFrequencyAnalysis ideal(exact, RATE);
    const double pitch = ideal.PeakHz();
    EXPECT_NEAR(pitch / SQUARE_HZ - 1, 0, 1e-5) << pitch;
    const double idealHnr = ideal.HarmonicToNoiseDb(pitch);
    EXPECT_GT(idealHnr, 90) << "double precision: HNR " << idealHnr << " dB";

    // Rounding to 16 bits adds noise of a 16-bit step squared over 12, spread
    // evenly below Nyquist.
    const double step = 1.0 / 32768;
    // The square's power is about 0.237, which puts this figure near 94.9 dB.
    const double quantisationDb = Decibels(Variance(exact) / (step * step / 12));
    const std::vector<double> rounded = RoundedTo16Bits(exact);
    const CFrequencyAnalysis sixteenBits(rounded, RATE);
    const double roundedHnr = sixteenBits.HarmonicToNoiseDb(sixteenBits.PeakHz());
    // The analysis leaves out noise that falls inside the harmonics' bands. Four bands of 97 bins
    // are little over one percent of the spectrum, a difference far within the 1 dB allowed.
    EXPECT_NEAR(roundedHnr, quantisationDb, 1.0)
        << "16 bits: HNR " << roundedHnr << " dB, the quantisation figure " << quantisationDb << " dB";
    double below = 0;
    const double belowDbc = sixteenBits.StrongestBelowDbc(pitch, &below);
    // One band holds roughly 1/340 of the evenly spread noise, some 25 dB less than the total, so
    // -100 dBc leaves room.
    EXPECT_LT(belowDbc, -100) << "strongest below the fundamental: " << belowDbc << " dBc at " << below << " Hz";
}

TEST(FrequencyAnalysisTest, PointSampledSquareShowsItsAliases) {
    const CFrequencyAnalysis analysis(PointSampledSquare(SQUARE_HZ, 0.5), RATE);
    const double pitch = analysis.PeakHz();
    EXPECT_NEAR(pitch / SQUARE_HZ - 1, 0, 1e-4) << pitch;
    const double hnr = analysis.HarmonicToNoiseDb(pitch);
    EXPECT_GT(hnr, 10) << "HNR " << hnr << " dB";
    // The upper limit is what shows that aliases count as noise; the band-limited square exceeds
    // 90 dB.
    EXPECT_LT(hnr, 40) << "HNR " << hnr << " dB";
    double aliasHz = 0;
    const double aliasDbc = analysis.StrongestBelowDbc(pitch, &aliasHz);
    EXPECT_GT(aliasDbc, -40) << "strongest below the fundamental: " << aliasDbc << " dBc at " << aliasHz << " Hz";
    // It is an odd harmonic folded back: k x f0 = m x rate +- aliasHz.
    double nearestHz = 1e9;
    // Starts at 3 because the fundamental itself is no alias. The 15th harmonic, for one, is at
    // 50845.5 Hz and folds to 2845.5 Hz, below the fundamental.
    for (int k = 3; k < 200; k += 2) {
        const double folded = std::fmod(k * SQUARE_HZ, RATE);
        // A remainder above Nyquist appears mirrored, at the rate less the remainder, so both
        // places are compared.
        nearestHz = std::min({nearestHz, std::abs(folded - aliasHz), std::abs(RATE - folded - aliasHz)});
    }
    EXPECT_LT(nearestHz, 3 * analysis.ResolutionHz()) << aliasHz << " Hz is no harmonic's alias";
}

TEST(FrequencyAnalysisTest, NoiseIsBroadAndATwoToneIsNot) {
    std::vector<double> noise(SAMPLES);
    uint32_t state = 1;
    for (double& sample : noise) {
        // A fixed start and arithmetic modulo 2^32 give the same noise on every run. The shift
        // drops the low eight bits, which repeat soonest in such a generator, and leaves values
        // from -0.5 to just under 0.5.
        state = state * 1664525u + 1013904223u;
        sample = static_cast<double>(state >> 8) / (1 << 24) - 0.5;
    }
    const double noiseShare = CFrequencyAnalysis(noise, RATE).StrongestShare();
    EXPECT_LT(noiseShare, 0.01) << noiseShare;

    std::vector<double> twoTones = Sine(1000, 0.3);
    const std::vector<double> second = Sine(5000, 0.3);
    for (size_t n = 0; n < SAMPLES; ++n) twoTones[n] += second[n];
    const double toneShare = CFrequencyAnalysis(twoTones, RATE).StrongestShare();
    // Equal tones 4000 Hz apart have bands that do not touch, so the stronger one holds half the
    // power.
    EXPECT_NEAR(toneShare, 0.5, 0.01) << toneShare;
}

TEST(FrequencyAnalysisTest, MeanOverPeakToPeakOfWholePeriods) {
    const double periodSamples = RATE / 440.4;
    const std::vector<double> centred = Sine(440.4, 0.5);
    // Eight periods are 871.9 samples, rounded to 872, so the stretch is not quite whole and the
    // mean only nearly zero.
    EXPECT_NEAR(MeanOverPeakToPeak(centred, 1000, periodSamples, 8), 0, 1e-3) << "a sine has no DC";
    std::vector<double> raised = PointSampledSquare(440.4, 0.5);
    for (double& sample : raised) sample += 0.5;  // from 0 to 1: a square that is never negative
    EXPECT_NEAR(MeanOverPeakToPeak(raised, 1000, periodSamples, 8), 0.5, 0.01);
    EXPECT_EQ(MeanOverPeakToPeak(std::vector<double>(100, 0.25), 0, 10, 5), 0) << "flat: no peak-to-peak";
    // Only ten samples are left where 872 are asked for, which gives 0 instead of a mean over a
    // shorter stretch.
    EXPECT_EQ(MeanOverPeakToPeak(centred, SAMPLES - 10, periodSamples, 8), 0) << "past the end";
}

}  // namespace
