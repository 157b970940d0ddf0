#pragma once

#include <cmath>

// The console's analogue output stage after the mixer, at the output's
// sample rate: a first-order low-pass at about 14 kHz and first-order
// high-passes at about 90 Hz and 440 Hz. The high-passes take the mixer's
// offset away, so silence is 0 and a note carries no DC; a level that stops
// changing decays to exactly 0.
class COutputFilter {
public:
    static constexpr double LOW_PASS_HZ = 14000.0;
    static constexpr double HIGH_PASS_1_HZ = 90.0;
    static constexpr double HIGH_PASS_2_HZ = 440.0;

    // Poles for `sampleRate`; the state starts at rest around `level`.
    void Configure(double sampleRate, double level = 0.0) {
        m_lowPass = 1.0 - std::exp(-2.0 * PI * LOW_PASS_HZ / sampleRate);
        m_highPass1 = std::exp(-2.0 * PI * HIGH_PASS_1_HZ / sampleRate);
        m_highPass2 = std::exp(-2.0 * PI * HIGH_PASS_2_HZ / sampleRate);
        Settle(level);
    }

    // At rest: the input has stood at `level` for ever.
    void Settle(double level) {
        m_lowPassOut = level;
        m_input1 = level;
        m_out1 = 0.0;
        m_out2 = 0.0;
    }

    // One sample of the mixer's level in, one sample out.
    double Filter(double level) {
        m_lowPassOut += m_lowPass * (level - m_lowPassOut);
        const double out1 = m_highPass1 * (m_out1 + m_lowPassOut - m_input1);
        m_input1 = m_lowPassOut;
        const double out2 = m_highPass2 * (m_out2 + out1 - m_out1);
        // Far below one step of the output the decay is over: stop it there
        // rather than crawl through denormal numbers.
        m_out1 = std::fabs(out1) < 1e-12 ? 0.0 : out1;
        m_out2 = std::fabs(out2) < 1e-12 ? 0.0 : out2;
        return m_out2;
    }

    // The state, for save states.
    double m_lowPassOut = 0.0;
    double m_input1 = 0.0;
    double m_out1 = 0.0;
    double m_out2 = 0.0;

private:
    static constexpr double PI = 3.14159265358979323846;
    double m_lowPass = 1.0;
    double m_highPass1 = 1.0;
    double m_highPass2 = 1.0;
};
