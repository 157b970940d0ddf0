#pragma once

#include <array>
#include <cstdint>

// The console's mixer: the two squares through one non-linear stage, and the
// triangle, the noise and the delta-modulation channel together through
// another, so that, as on the console, a tone on one channel and its inverse
// on another of the same stage nearly cancel. Levels are in units of the
// mixer's full scale (every channel at full level sums to about 1).
class CMixer {
public:
    // pulse[n] = 95.52 / (8128 / n + 100) for square levels summing to n, and
    // toneNoise[n] = 163.67 / (24329 / n + 100) for n = 3 x triangle + 2 x
    // noise + delta-modulation level (0-202), in single precision as the
    // constants are given; the second table is kept in half steps of n for
    // the triangle's mean level.
    CMixer() {
        for (size_t n = 1; n < m_pulseTable.size(); ++n) {
            m_pulseTable[n] = 95.52f / (8128.0f / static_cast<float>(n) + 100.0f);
        }
        for (size_t half = 1; half < m_toneNoiseTable.size(); ++half) {
            m_toneNoiseTable[half] = 163.67f / (24329.0f / (static_cast<float>(half) * 0.5f) + 100.0f);
        }
    }

    // Square levels 0-15 each; triangle in half steps 0-30, noise 0-15,
    // delta modulation 0-127. The masks keep every look-up in its table.
    float Mix(unsigned square1, unsigned square2, unsigned triangleHalfSteps, unsigned noise, unsigned samples) const {
        const unsigned toneNoise = 3 * (triangleHalfSteps & 31) + 4 * (noise & 15) + 2 * (samples & 127);
        return m_pulseTable[(square1 & 15) + (square2 & 15)] + m_toneNoiseTable[toneNoise < 405 ? toneNoise : 404];
    }

    std::array<float, 31> m_pulseTable{};
    std::array<float, 405> m_toneNoiseTable{};
};
