#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "apu/APU.h"
#include "apu/FrequencyAnalysis.h"
#include "apu/Vrc6Sound.h"
#include "apu/SoundChipFixture.h"
#include "cartridge/CartridgeFixture.h"
#include "cartridge/KonamiVrc6Board.h"
#include "system/StateStream.h"

namespace {

using Writes = std::vector<std::pair<uint16_t, uint8_t>>;

// A VRC6a cartridge (mapper 24) with its CPU idle: the APU's cycles are run
// one by one, and the chip's registers written through the bus.
class Vrc6SoundTest : public SoundChipFixture {
protected:
    void SetUp() override {
        SoundChipFixture::SetUp();
        ImageHeader header = WithMapper(ImageHeader{}, 24);
        header.prgRomBanks = 2;
        ASSERT_TRUE(LoadBytes(MakeImage(header)));
        m_apu = m_system.m_apu;
        m_chip = &GetComponentAs<CKonamiVrc6Board>(&m_system, SLOT_MAPPER)->m_sound;
    }

    void Write(const Writes& writes) {
        for (const auto& [address, value] : writes) CpuBus()->Write(address, value);
    }
    // The chip's sum of outputs (0-61) once it has played up to the APU's cycle.
    int Sum() {
        m_chip->RunSoundTo(m_apu->SoundCycle());
        return static_cast<int>(std::lround(m_chip->Level() / CVrc6Sound::STEP_LEVEL));
    }
    // A console square at full volume, 50% duty, period `period` ($4002-$4003).
    void ConsoleSquare(uint16_t period) {
        Write({{0x4015, 0x01}, {0x4000, 0xBF}, {0x4002, static_cast<uint8_t>(period)},
               {0x4003, static_cast<uint8_t>(0x08 | (period >> 8))}});
    }

    CVrc6Sound* m_chip = nullptr;
};

TEST_F(Vrc6SoundTest, PitchOfSquaresAndSawWithinATenthOfAPercent) {
    const double cpu = CAPU::NTSC_CPU_HZ;
    struct Case {
        const char* name;
        Writes writes;
        double hz;
    };
    // Tones with even harmonics stand well above the output's high-pass
    // filters, which take more from a low fundamental than from its second
    // harmonic and would move the peak there.
    const Case cases[] = {
        // A square's wave is 16 steps of period + 1 cycles.
        {"square 1, period $0FE, duty 7", {{0x9000, 0x7F}, {0x9001, 0xFE}, {0x9002, 0x80}}, cpu / (16 * 255)},
        {"square 2, period $1A3, duty 7", {{0xA000, 0x7F}, {0xA001, 0xA3}, {0xA002, 0x81}}, cpu / (16 * 0x1A4)},
        {"square 2, period $0A3, duty 3", {{0xA000, 0x3F}, {0xA001, 0xA3}, {0xA002, 0x80}}, cpu / (16 * 0xA4)},
        // The saw's is 14 clocks of period + 1 cycles.
        {"saw, period $0C8, rate 42", {{0xB000, 42}, {0xB001, 0xC8}, {0xB002, 0x80}}, cpu / (14 * 0xC9)},
        {"saw, period $13F, rate 20", {{0xB000, 20}, {0xB001, 0x3F}, {0xB002, 0x81}}, cpu / (14 * 0x140)},
        // $9003 bit 1 shifts the period right by 4, bit 2 by 8.
        {"square 1, period $FFF shifted by 4", {{0x9003, 0x02}, {0x9000, 0x7F}, {0x9001, 0xFF}, {0x9002, 0x8F}},
         cpu / (16 * 0x100)},
        {"saw, period $A00 shifted by 8 (bit 1 too)", {{0x9003, 0x06}, {0xB000, 30}, {0xB001, 0x00}, {0xB002, 0x8A}},
         cpu / (14 * 0x0B)},
    };
    for (const Case& c : cases) {
        m_system.Reset();
        Write(c.writes);
        const CFrequencyAnalysis analysis(Record(0.1, 0.5), CSoundRenderer::SAMPLE_RATE);
        const double hz = analysis.PeakHz(20, 20000);
        std::cout << "[ measure ] VRC6 " << c.name << ": " << hz << " Hz for " << c.hz << " Hz ("
                  << (hz / c.hz - 1) * 100 << "%)\n";
        EXPECT_NEAR(hz / c.hz, 1.0, 0.001) << c.name << ": " << hz << " Hz, expected " << c.hz;
    }
}

TEST_F(Vrc6SoundTest, SquareAtFullVolumeStandsBesideAConsoleSquare) {
    // The chip's steps: a square at volume 15 is a console square at full
    // volume, the saw's top (31 steps) about twice that.
    EXPECT_FLOAT_EQ(15 * CVrc6Sound::STEP_LEVEL, m_apu->m_mixer.m_pulseTable[15]);
    // Through the output, the same pitch and duty: a console square's
    // period 127 is 16 x 128 cycles a wave, as the VRC6's period 127.
    Write({{0x9000, 0x7F}, {0x9001, 127}, {0x9002, 0x80}});
    const double chip = Rms(Record(0.1, 0.3));
    // Volumes are linear steps: volume 5 stands 20 log10(5/15) below.
    Write({{0x9000, 0x75}});
    const double quiet = Rms(Record(0.1, 0.3));
    EXPECT_NEAR(20 * std::log10(quiet / chip), 20 * std::log10(5.0 / 15.0), 0.2);
    m_system.Reset();
    ConsoleSquare(127);
    const double square = Rms(Record(0.1, 0.3));
    ASSERT_GT(square, 1000);
    const double db = 20 * std::log10(chip / square);
    std::cout << "[ measure ] VRC6 square RMS " << chip << ", console square " << square << ": " << db << " dB\n";
    EXPECT_NEAR(db, 0.0, 0.2) << "VRC6 " << chip << ", square " << square;
    Write({{0x4015, 0x00}});  // the console's reset leaves the square playing
    // The saw at rate 42 climbs to 252: 31 steps at its top.
    m_system.Reset();
    Write({{0xB000, 42}, {0xB001, 0}, {0xB002, 0x80}});
    int top = 0;
    for (int cycle = 0; cycle < 28; ++cycle) {
        RunCycles(1);
        top = std::max(top, Sum());
    }
    EXPECT_EQ(top, 31);
}

TEST_F(Vrc6SoundTest, NothingFoldsBackBelowAHighSquareOrSaw) {
    // The bound is the console square's (-70 dBc below a high square's
    // fundamental, ToneCartridgeTest); its own figure at the same pitch (16 x 9
    // cycles a wave, the console's period 8 and the VRC6's) is printed beside.
    ConsoleSquare(8);
    const CFrequencyAnalysis console(Record(0.1, 0.5), CSoundRenderer::SAMPLE_RATE);
    const double consoleBelow = console.StrongestBelowDbc(console.PeakHz());
    std::cout << "[ measure ] console square $008: strongest below the fundamental " << consoleBelow << " dBc\n";
    Write({{0x4015, 0x00}});  // the console's reset leaves the square playing
    struct Case {
        const char* name;
        Writes writes;
    };
    const Case cases[] = {
        {"square, period 8, duty 7", {{0x9000, 0x7F}, {0x9001, 8}, {0x9002, 0x80}}},
        {"square, period 8, duty 1", {{0x9000, 0x1F}, {0x9001, 8}, {0x9002, 0x80}}},
        {"saw, period 16, rate 42", {{0xB000, 42}, {0xB001, 16}, {0xB002, 0x80}}},
    };
    for (const Case& c : cases) {
        m_system.Reset();
        Write(c.writes);
        const CFrequencyAnalysis analysis(Record(0.1, 0.5), CSoundRenderer::SAMPLE_RATE);
        const double peak = analysis.PeakHz(20, 24000);
        double belowHz = 0;
        const double below = analysis.StrongestBelowDbc(peak, &belowHz);
        std::cout << "[ measure ] VRC6 " << c.name << ": peak " << peak << " Hz, strongest below it " << below
                  << " dBc at " << belowHz << " Hz\n";
        EXPECT_LT(below, -70) << c.name << ": " << below << " dBc at " << belowHz << " Hz";
    }
    // A mid square's harmonics stand far above the rest, as the console's do.
    m_system.Reset();
    Write({{0x9000, 0x7F}, {0x9001, 0x80}, {0x9002, 0x80}});
    const CFrequencyAnalysis mid(Record(0.1, 0.5), CSoundRenderer::SAMPLE_RATE);
    const double hnr = mid.HarmonicToNoiseDb(mid.PeakHz());
    std::cout << "[ measure ] VRC6 square $080 harmonic-to-noise " << hnr << " dB\n";
    EXPECT_GE(hnr, 75);
}

TEST_F(Vrc6SoundTest, DutySawStepsHaltAndEnable) {
    // Period 0: a step every cycle. Each duty is high duty + 1 of 16 steps.
    for (int duty = 0; duty < 8; ++duty) {
        m_system.Reset();
        Write({{0x9000, static_cast<uint8_t>(duty << 4 | 0x0F)}, {0x9001, 0}, {0x9002, 0x80}});
        int high = 0;
        for (int cycle = 0; cycle < 160; ++cycle) {
            RunCycles(1);
            high += Sum() == 15 ? 1 : 0;
        }
        EXPECT_EQ(high, 10 * (duty + 1)) << "duty " << duty;
    }
    // Constant mode stands at the volume.
    m_system.Reset();
    Write({{0xA000, 0x89}, {0xA001, 0}, {0xA002, 0x80}});
    RunCycles(37);
    EXPECT_EQ(Sum(), 9);
    // The saw with period 0 and rate 8: each level two clocks, six adds, then empty.
    m_system.Reset();
    Write({{0xB000, 8}, {0xB001, 0}, {0xB002, 0x80}});
    std::vector<int> levels;
    for (int cycle = 0; cycle < 28; ++cycle) {
        RunCycles(1);
        levels.push_back(Sum());
    }
    std::vector<int> cycleOfLevels;
    for (int step = 0; step < 7; ++step) cycleOfLevels.insert(cycleOfLevels.end(), 2, step);
    int first = -1;
    for (int shift = 0; shift < 14 && first < 0; ++shift) {
        bool same = true;
        for (size_t i = 0; i < levels.size(); ++i) same = same && levels[i] == cycleOfLevels[(i + shift) % 14];
        if (same) first = shift;
    }
    EXPECT_GE(first, 0) << "the saw's fourteen clocks: 0 0 1 1 ... 6 6";
    // A halt holds every divider where it stands; disabling silences.
    Write({{0x9000, 0x7F}, {0x9001, 3}, {0x9002, 0x80}});
    RunCycles(5);
    Write({{0x9003, 0x01}});
    const int held = Sum();
    RunCycles(500);
    EXPECT_EQ(Sum(), held) << "halted";
    Write({{0x9003, 0x00}, {0x9002, 0x00}, {0xB002, 0x00}});
    RunCycles(100);
    EXPECT_EQ(Sum(), 0) << "disabled";
}

TEST_F(Vrc6SoundTest, StateCarriesTheWaveformOnAndRefusesImpossibleFields) {
    Write({{0x9000, 0x5C}, {0x9001, 77}, {0x9002, 0x80}, {0xA000, 0x2A}, {0xA001, 0x10}, {0xA002, 0x81},
           {0xB000, 33}, {0xB001, 50}, {0xB002, 0x80}});
    RunCycles(12345);
    Sum();
    CStateWriter writer;
    m_chip->SaveState(writer);
    std::vector<int> before;
    for (int i = 0; i < 200; ++i) {
        RunCycles(37);
        before.push_back(Sum());
    }
    // Back to the saved cycle: the APU's count is all the chip checks it against.
    m_apu->m_cycleCount -= 200 * 37;
    CStateReader reader(writer.Data().data(), writer.Data().size());
    ASSERT_TRUE(m_chip->LoadState(reader));
    for (int i = 0; i < 200; ++i) {
        RunCycles(37);
        ASSERT_EQ(Sum(), before[i]) << "sample " << i;
    }
    // Square 1's step (after the tag, control and period, enable) past 15,
    // its countdown 0, the saw's clock past 13, the frequency control past 7.
    constexpr size_t PULSE = 1 + 2 + 1 + 1 + 4;
    const size_t fields[] = {4 + 4, 4 + 5, 4 + 2 * PULSE + 4, 4 + 2 * PULSE + 10};
    const uint8_t values[] = {16, 0, 14, 8};
    for (size_t i = 0; i < std::size(fields); ++i) {
        std::vector<uint8_t> damaged = writer.Data();
        damaged[fields[i]] = values[i];
        if (values[i] == 0) {
            for (size_t at = fields[i]; at < fields[i] + 4; ++at) damaged[at] = 0;
        }
        CStateReader bad(damaged.data(), damaged.size());
        EXPECT_FALSE(m_chip->LoadState(bad)) << "field at " << fields[i];
    }
}

}  // namespace
