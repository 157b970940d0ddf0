#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "apu/APU.h"
#include "cartridge/CartridgeFixture.h"

// A cartridge with a sound chip, its CPU idle: the APU's cycles are run one
// by one, the chip's registers written through the bus, and the output
// recorded from the in-memory sound stream.
class SoundChipFixture : public CartridgeFixture {
protected:
    void RunCycles(int cycles) {
        for (int cycle = 0; cycle < cycles; ++cycle) m_apu->ClockCpuCycle();
    }
    // The output from `skipSeconds` on, for `seconds`, run from now (and a
    // block of samples more, so that the last are handed over).
    std::vector<double> Record(double skipSeconds, double seconds) {
        const size_t start = m_sound.Stream().size();
        RunCycles(static_cast<int>((skipSeconds + seconds) * CAPU::NTSC_CPU_HZ) + CAPU::BLOCK_CYCLES);
        const std::vector<int16_t>& stream = m_sound.Stream();
        const size_t first = start + static_cast<size_t>(skipSeconds * CSoundRenderer::SAMPLE_RATE);
        const size_t count = static_cast<size_t>(seconds * CSoundRenderer::SAMPLE_RATE);
        EXPECT_GE(stream.size(), first + count);
        return std::vector<double>(stream.begin() + static_cast<long>(first),
                                   stream.begin() + static_cast<long>(std::min(stream.size(), first + count)));
    }
    // The RMS about the mean.
    static double Rms(const std::vector<double>& samples) {
        double mean = 0;
        for (double s : samples) mean += s;
        mean /= static_cast<double>(samples.size());
        double sum = 0;
        for (double s : samples) sum += (s - mean) * (s - mean);
        return std::sqrt(sum / static_cast<double>(samples.size()));
    }

    CAPU* m_apu = nullptr;
};
