/*
 * Computes a sound's power spectrum once, in the constructor, and answers each later question by
 * searching or summing bins of it. Frequencies in hertz become bins through Bin, clipped to the
 * spectrum, and the figures then combine StrongestBin and Sum over half-open ranges, both of which
 * accept an empty or overlong range. The powers are never scaled to the signal's units, so they
 * mean something only as ratios to each other. Since the const methods leave the spectrum
 * unchanged, they can be called in any order.
 */
#include "apu/FrequencyAnalysis.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

void TransformFourier(std::vector<std::complex<double>>& values) {
    const size_t size = values.size();
    // Puts the values in bit-reversed order, which the in-place passes below need. j is i with its
    // bits mirrored, stepped by adding one at the top bit and carrying downwards: for size 8, i =
    // 1, 2, 3 gives j = 4, 2, 6. Swapping only when i < j exchanges each pair once; otherwise the
    // second swap would undo the first.
    for (size_t i = 1, j = 0; i < size; ++i) {
        size_t bit = size >> 1;
        for (; (j & bit) != 0; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(values[i], values[j]);
    }
    // Each pass joins pairs of finished transforms of half the length into one of `length`. Sizes
    // 0 and 1 skip both loops and stay as they are.
    for (size_t length = 2; length <= size; length <<= 1) {
        const double angle = -2 * std::numbers::pi / static_cast<double>(length);
        const size_t half = length / 2;
        // Twiddles from the angle directly, not by repeated multiplication:
        // the rounding error stays at the last bit, far below 100 dB figures.
        for (size_t k = 0; k < half; ++k) {
            const std::complex<double> twiddle = std::polar(1.0, angle * static_cast<double>(k));
            for (size_t start = 0; start < size; start += length) {
                const std::complex<double> odd = values[start + k + half] * twiddle;
                // The upper half is written first, because the next line overwrites values[start +
                // k], which both results need.
                values[start + k + half] = values[start + k] - odd;
                values[start + k] += odd;
            }
        }
    }
}

std::vector<double> BlackmanHarrisWindow(size_t size) {
    constexpr double A0 = 0.35875, A1 = 0.48829, A2 = 0.14128, A3 = 0.01168;
    std::vector<double> window(size);
    for (size_t n = 0; n < size; ++n) {
        // Dividing by size, not size - 1, makes the form periodic: the peak of 1 falls at n = size
        // / 2, where the four terms add up, and n = 0 gives 0.00006.
        const double x = 2 * std::numbers::pi * static_cast<double>(n) / static_cast<double>(size);
        window[n] = A0 - A1 * std::cos(x) + A2 * std::cos(2 * x) - A3 * std::cos(3 * x);
    }
    return window;
}

CFrequencyAnalysis::CFrequencyAnalysis(const std::vector<double>& samples, double sampleRate)
    : m_sampleRate(sampleRate), m_sampleCount(std::max<size_t>(samples.size(), 1)), m_transformSize(2) {
    while (m_transformSize < 2 * m_sampleCount) m_transformSize <<= 1;
    // The mean goes before the window is applied; left in, it would appear as a main lobe around 0
    // Hz.
    const double mean =
        samples.empty() ? 0.0
                        : std::accumulate(samples.begin(), samples.end(), 0.0) / static_cast<double>(samples.size());
    const std::vector<double> window = BlackmanHarrisWindow(samples.size());
    // Entries past the last sample stay zero and are the padding: 32768 samples give a transform
    // of 65536, so bins lie half a resolution bin apart.
    std::vector<std::complex<double>> values(m_transformSize);
    for (size_t n = 0; n < samples.size(); ++n) values[n] = (samples[n] - mean) * window[n];
    TransformFourier(values);
    // Real samples have a spectrum mirrored about Nyquist, so the bins from 0 to half the size
    // hold all of it.
    m_power.resize(m_transformSize / 2 + 1);
    for (size_t k = 0; k < m_power.size(); ++k) m_power[k] = std::norm(values[k]);
}

size_t CFrequencyAnalysis::Bin(double hz) const {
    const double bin = std::round(hz / BinHz());
    // Written as a negation so that NaN also gives bin 0, as do negative frequencies, before the
    // cast to an unsigned type.
    if (!(bin > 0)) return 0;
    return std::min(static_cast<size_t>(bin), m_power.size() - 1);
}

size_t CFrequencyAnalysis::BandBins() const {
    // Rounded up so that the band is never narrower than promised: 32768 samples in 65536 bins
    // give 48, 40000 samples in 131072 bins give 78.6 and so 79.
    return static_cast<size_t>(
        std::ceil(COMPONENT_BINS * static_cast<double>(m_transformSize) / static_cast<double>(m_sampleCount)));
}

size_t CFrequencyAnalysis::FirstBin() const {
    const double resolutionBins = static_cast<double>(m_transformSize) / static_cast<double>(m_sampleCount);
    // At 48 kHz with 32768 samples the six resolution bins are 12 bins and 20 Hz is 27.3, so the
    // result is 28. For very short recordings it can lie past the spectrum, which the range checks
    // in StrongestBin and Sum absorb.
    return static_cast<size_t>(std::ceil(std::max(DC_REGION_BINS * resolutionBins, DC_REGION_HZ / BinHz())));
}

size_t CFrequencyAnalysis::StrongestBin(size_t first, size_t last) const {
    last = std::min(last, m_power.size());
    if (first >= last) return last;
    return static_cast<size_t>(std::max_element(m_power.begin() + static_cast<std::ptrdiff_t>(first),
                                                m_power.begin() + static_cast<std::ptrdiff_t>(last)) -
                               m_power.begin());
}

double CFrequencyAnalysis::Sum(size_t first, size_t last) const {
    last = std::min(last, m_power.size());
    if (first >= last) return 0;
    return std::accumulate(m_power.begin() + static_cast<std::ptrdiff_t>(first),
                           m_power.begin() + static_cast<std::ptrdiff_t>(last), 0.0);
}

double CFrequencyAnalysis::PeakHz(double lowHz, double highHz) const {
    const size_t first = std::max(Bin(lowHz), FirstBin());
    // The test against Nyquist comes first because the default of 1e300 would not fit the integer
    // that Bin casts to.
    const size_t last = highHz >= NyquistHz() ? m_power.size() : Bin(highHz) + 1;
    const size_t peak = StrongestBin(first, last);
    if (peak >= last) return 0;
    // At either edge a neighbour is missing for the parabola, so the bin's own frequency has to
    // do.
    if (peak == 0 || peak + 1 >= m_power.size()) return static_cast<double>(peak) * BinHz();
    // The window's main lobe is close to a Gaussian: a parabola through the
    // logarithms of the three bins at the top finds its centre.
    const double left = std::log(m_power[peak - 1] + 1e-300), centre = std::log(m_power[peak] + 1e-300),
                 right = std::log(m_power[peak + 1] + 1e-300);
    const double curvature = left - 2 * centre + right;
    // The offset is in bins, towards the higher neighbour: logarithms -2, 0, -1 give a curvature
    // of -3 and an offset of +1/6. Three equal bins have no curvature and keep the bin's centre.
    const double offset = curvature < 0 ? 0.5 * (left - right) / curvature : 0.0;
    return (static_cast<double>(peak) + offset) * BinHz();
}

double CFrequencyAnalysis::ComponentPower(double hz) const {
    const size_t centre = Bin(hz), band = BandBins();
    // The comparison keeps the unsigned difference from wrapping below zero; Sum clips the upper
    // end.
    return Sum(centre > band ? centre - band : 0, centre + band + 1);
}

double CFrequencyAnalysis::TotalPower() const { return Sum(FirstBin(), m_power.size()); }

double CFrequencyAnalysis::HarmonicToNoiseDb(double fundamentalHz) const {
    const size_t band = BandBins();
    // Bins are marked first and summed afterwards, so that bins shared by overlapping bands of a
    // low fundamental count once.
    std::vector<bool> harmonic(m_power.size(), false);
    for (int k = 1; fundamentalHz > 0 && k * fundamentalHz < NyquistHz(); ++k) {
        const size_t centre = Bin(k * fundamentalHz);
        const size_t last = std::min(centre + band + 1, m_power.size());
        for (size_t bin = centre > band ? centre - band : 0; bin < last; ++bin) harmonic[bin] = true;
    }
    double tone = 0, rest = 0;
    for (size_t bin = FirstBin(); bin < m_power.size(); ++bin) (harmonic[bin] ? tone : rest) += m_power[bin];
    return Decibels(tone / rest);
}

double CFrequencyAnalysis::StrongestBelowDbc(double fundamentalHz, double* hz) const {
    const size_t band = BandBins(), fundamental = Bin(fundamentalHz);
    // The range ends where the fundamental's own band begins. If that band reaches down to bin 0
    // the range is empty, and the result is minus infinity.
    const size_t first = FirstBin(), last = fundamental > band ? fundamental - band : 0;
    const size_t strongest = StrongestBin(first, last);
    if (hz != nullptr) *hz = static_cast<double>(strongest) * BinHz();
    if (strongest >= last) return -HUGE_VAL;
    // The band is clipped to the searched range, so none of the fundamental's power or the DC
    // region's is counted here.
    const double power =
        Sum(std::max(first, strongest > band ? strongest - band : 0), std::min(last, strongest + band + 1));
    return Decibels(power / ComponentPower(fundamentalHz));
}

double CFrequencyAnalysis::StrongestShare() const {
    const size_t strongest = StrongestBin(FirstBin(), m_power.size());
    if (strongest >= m_power.size()) return 0;
    return ComponentPower(static_cast<double>(strongest) * BinHz()) / TotalPower();
}

double MeanOverPeakToPeak(const std::vector<double>& samples, size_t first, double periodSamples, int periods) {
    const auto count = static_cast<size_t>(std::lround(periodSamples * periods));
    // Testing `first` before subtracting keeps the unsigned difference from wrapping. A negative
    // length becomes a huge count and is refused by the last test.
    if (count == 0 || first >= samples.size() || count > samples.size() - first) return 0;
    const auto begin = samples.begin() + static_cast<std::ptrdiff_t>(first);
    const auto end = begin + static_cast<std::ptrdiff_t>(count);
    const auto [low, high] = std::minmax_element(begin, end);
    if (*high == *low) return 0;
    return std::accumulate(begin, end, 0.0) / static_cast<double>(count) / (*high - *low);
}

// The factor is 10 because the ratio is of powers, not amplitudes: 100 gives 20 dB, and 0 gives
// minus infinity.
double Decibels(double powerRatio) { return 10 * std::log10(powerRatio); }
