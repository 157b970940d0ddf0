#pragma once

#include <complex>
#include <cstddef>
#include <vector>

// Measurements of a recorded sound: its power by frequency under a 4-term
// Blackman-Harris window and the figures the sound tests read from it.
//
// A pure tone shows as a main lobe four resolution bins (sample rate over
// the samples measured) either side of its frequency, with sidelobes 92 dB
// down, falling slowly further out; a component is the power within
// COMPONENT_BINS resolution bins of its frequency, wide enough that the far
// sidelobes of a tone not centred on a bin stay out of 90 dB figures (an
// ideal square measures 105 dB; counting only its main lobes, 90 dB). The
// DC region, DC_REGION_BINS resolution bins or 20 Hz, whichever is wider,
// is in no figure: what is left there once the mean is taken off is the
// filters' business.

// The discrete Fourier transform in place, radix 2: the size is a power of two.
void TransformFourier(std::vector<std::complex<double>>& values);

// The 4-term Blackman-Harris window of `size` points (periodic form).
std::vector<double> BlackmanHarrisWindow(size_t size);

class CFrequencyAnalysis {
public:
    // Half-width of a component's band, in resolution bins.
    static constexpr double COMPONENT_BINS = 24.0;
    // The DC region: the main lobe of 0 Hz and a little more, at least 20 Hz.
    static constexpr double DC_REGION_BINS = 6.0;
    static constexpr double DC_REGION_HZ = 20.0;

    // The power by frequency of `samples` taken `sampleRate` times a second: the
    // mean taken off, windowed, zero-padded to a power of two at least twice
    // the sample count.
    CFrequencyAnalysis(const std::vector<double>& samples, double sampleRate);

    double NyquistHz() const { return m_sampleRate / 2; }
    // Sample rate over the samples measured: the finest detail the window resolves.
    double ResolutionHz() const { return m_sampleRate / static_cast<double>(m_sampleCount); }

    // The strongest component's frequency between the two (exclusive of the
    // DC region), interpolated between bins: a sine's to a few millionths.
    double PeakHz(double lowHz = 0, double highHz = 1e300) const;
    // The power within COMPONENT_BINS of `hz`, clipped at 0 and Nyquist.
    double ComponentPower(double hz) const;
    // All power between the DC region and Nyquist.
    double TotalPower() const;

    // Harmonic-to-noise ratio in dB: the power of the bands of the true
    // harmonics k x f0 below Nyquist over all other power below Nyquist
    // outside the DC region (aliases, noise, quantisation).
    double HarmonicToNoiseDb(double fundamentalHz) const;
    // The strongest component between the DC region and the fundamental's
    // band, in dB relative to the fundamental (dBc); also its frequency.
    double StrongestBelowDbc(double fundamentalHz, double* hz = nullptr) const;
    // The share of all power that the strongest component holds: near 1 for
    // a tone, small for noise.
    double StrongestShare() const;

private:
    // The bin nearest `hz`, clipped to the frequency range.
    size_t Bin(double hz) const;
    double BinHz() const { return m_sampleRate / static_cast<double>(m_transformSize); }
    // Bins within COMPONENT_BINS resolution bins of a frequency.
    size_t BandBins() const;
    // The first bin above the DC region.
    size_t FirstBin() const;
    // The strongest bin in [first, last), or `last` if the range is empty.
    size_t StrongestBin(size_t first, size_t last) const;
    // Power in bins [first, last).
    double Sum(size_t first, size_t last) const;

    double m_sampleRate;
    size_t m_sampleCount;
    size_t m_transformSize;
    // Power of bins 0 to the transform size over 2 (Nyquist).
    std::vector<double> m_power;
};

// The mean over peak-to-peak of `periods` whole periods of `periodSamples`
// samples each from sample `first` on (signed; 0 for a flat stretch).
double MeanOverPeakToPeak(const std::vector<double>& samples, size_t first, double periodSamples, int periods);

// Power in dB.
double Decibels(double powerRatio);
