#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "apu/APU.h"
#include "apu/FrequencyAnalysis.h"
#include "apu/Vrc7Sound.h"
#include "apu/SoundChipFixture.h"
#include "cartridge/CartridgeFixture.h"
#include "cartridge/KonamiVrc7Board.h"
#include "system/StateStream.h"

namespace {

using Writes = std::vector<std::pair<uint8_t, uint8_t>>;

// A custom instrument that plays a plain sine: the modulator never attacks
// (attack rate 0), the carrier at multiple 1 attacks at once, holds at full
// level while the key is on and releases at rate 6.
const Writes SINE = {{0x00, 0x21}, {0x01, 0x21}, {0x02, 0x3F}, {0x03, 0x00},
                     {0x04, 0x00}, {0x05, 0xF0}, {0x06, 0x0F}, {0x07, 0x06}};

// A VRC7 cartridge, its CPU idle: the APU's cycles are run one by one and
// the chip's registers written through the bus.
class Vrc7SoundTest : public SoundChipFixture {
protected:
    void SetUp() override {
        SoundChipFixture::SetUp();
        Load();
    }
    void Load() {
        ASSERT_TRUE(LoadBytes(MakeImage(WithMapper(ImageHeader{}, 85))));
        m_apu = m_system.m_apu;
        m_chip = &GetComponentAs<CKonamiVrc7Board>(&m_system, SLOT_MAPPER)->m_sound;
    }

    void Sound(uint8_t reg, uint8_t value) {
        CpuBus()->Write(0x9010, reg);
        CpuBus()->Write(0x9030, value);
    }
    void Sound(const Writes& writes) {
        for (const auto& [reg, value] : writes) Sound(reg, value);
    }
    // Channel `channel` keyed on at frequency number `fnum`, block `block`,
    // instrument and volume `instrument`.
    void Note(int channel, int fnum, int block, uint8_t instrument = 0x00) {
        const auto c = static_cast<uint8_t>(channel);
        Sound(static_cast<uint8_t>(0x30 + c), instrument);
        Sound(static_cast<uint8_t>(0x10 + c), static_cast<uint8_t>(fnum));
        Sound(static_cast<uint8_t>(0x20 + c), static_cast<uint8_t>(0x10 | block << 1 | fnum >> 8));
    }
    void KeyOff(int channel, int fnum, int block) {
        Sound(static_cast<uint8_t>(0x20 + channel), static_cast<uint8_t>(block << 1 | fnum >> 8));
    }
    void RunSeconds(double seconds) { RunCycles(static_cast<int>(seconds * CAPU::NTSC_CPU_HZ)); }
    float Level() {
        m_chip->RunSoundTo(m_apu->SoundCycle());
        return m_chip->Level();
    }
    // The RMS of the chip's own level over `seconds`, sampled every chip sample.
    double LevelRms(double seconds) {
        std::vector<double> levels;
        for (int i = 0; i < static_cast<int>(seconds * CVrc7Sound::SAMPLE_HZ); ++i) {
            RunCycles(static_cast<int>(CVrc7Sound::SAMPLE_CYCLES));
            levels.push_back(Level());
        }
        return Rms(levels);
    }
    static double Hz(int fnum, int block, double multiple = 1.0) {
        return CVrc7Sound::SAMPLE_HZ * fnum * multiple / std::exp2(19 - block);
    }

    CVrc7Sound* m_chip = nullptr;
};

TEST_F(Vrc7SoundTest, PitchWithinATenthOfAPercent) {
    struct Case {
        const char* name;
        Writes patch;
        int fnum, block;
        double hz;
    };
    Writes doubled = SINE;
    doubled[1].second = 0x22;  // carrier multiple 2
    Writes half = SINE;
    half[1].second = 0x20;  // carrier multiple 1/2
    const Case cases[] = {
        {"A440: fnum 290, block 4", SINE, 290, 4, Hz(290, 4)},
        {"fnum $1FF, block 7 (the top)", SINE, 0x1FF, 7, Hz(0x1FF, 7)},
        {"fnum 172, block 2", SINE, 172, 2, Hz(172, 2)},
        {"carrier multiple 2", doubled, 290, 3, Hz(290, 3, 2.0)},
        {"carrier multiple 1/2", half, 290, 5, Hz(290, 5, 0.5)},
    };
    for (const Case& c : cases) {
        Load();
        Sound(c.patch);
        Note(2, c.fnum, c.block);
        const CFrequencyAnalysis analysis(Record(0.05, 0.5), CSoundRenderer::SAMPLE_RATE);
        const double hz = analysis.PeakHz(20, 20000);
        std::cout << "[ measure ] VRC7 " << c.name << ": " << hz << " Hz for " << c.hz << " Hz ("
                  << (hz / c.hz - 1) * 100 << "%)\n";
        EXPECT_NEAR(hz / c.hz, 1.0, 0.001) << c.name << ": " << hz << " Hz, expected " << c.hz;
    }
}

TEST_F(Vrc7SoundTest, LevelAgainstAConsoleSquareAndVolumeSteps) {
    // A full-volume sine swings one square's full step either way of its
    // middle: 3 dB above a console square at full volume and 50% duty, by
    // the chip's own level against the square's in the console's mixer...
    Sound(SINE);
    Note(0, 290, 4);
    const double squareStep = m_apu->m_mixer.m_pulseTable[15];
    const double full = LevelRms(0.1);
    EXPECT_NEAR(20 * std::log10(full / (squareStep / 2)), 3.01, 0.05);
    // ... and through the output, at 1.1 kHz, above the output's high-pass
    // filters (they take a little more from the sine's one component than
    // from the square's many).
    Load();
    Sound(SINE);
    Note(0, 361, 5);  // 1095.4 Hz
    const double chip = Rms(Record(0.1, 0.3));
    Load();
    CpuBus()->Write(0x4015, 0x01);
    CpuBus()->Write(0x4000, 0xBF);  // 50% duty, constant volume 15
    CpuBus()->Write(0x4002, 101);   // CPU / (16 x 102): 1096.7 Hz
    CpuBus()->Write(0x4003, 0x08);
    const double square = Rms(Record(0.1, 0.3));
    ASSERT_GT(square, 1000);
    const double db = 20 * std::log10(chip / square);
    std::cout << "[ measure ] VRC7 full-volume sine RMS " << chip << ", console square " << square << ": " << db
              << " dB\n";
    EXPECT_NEAR(db, 3.0, 0.5) << "VRC7 " << chip << ", square " << square;

    // Each volume step 3 dB down, by the chip's own level.
    Load();
    Sound(SINE);
    Note(0, 290, 4, 0x00);
    for (int volume : {1, 2, 4, 7}) {
        Sound(0x30, static_cast<uint8_t>(volume));
        const double stepped = 20 * std::log10(LevelRms(0.05) / full);
        EXPECT_NEAR(stepped, -3.0 * volume, 0.25) << "volume " << volume;
    }
}

TEST_F(Vrc7SoundTest, NothingFoldedBackFromTheChipsOwnSampleRate) {
    // The chip holds each of its 49,716 samples a second: the held steps
    // carry images of a tone f at 49716 - f and 49716 + f, which a plain
    // 48 kHz sampling would fold back to f - 1716 and f + 1716 Hz. What
    // stands beside the harmonics otherwise is the chip's own 9-bit output.
    struct Case {
        int fnum, block;
    };
    const double fold = CVrc7Sound::SAMPLE_HZ - CSoundRenderer::SAMPLE_RATE;
    for (const Case& c : {Case{0x100, 7}, Case{0x18C, 7}, Case{0x1C0, 6}, Case{0x1FF, 7}}) {
        Load();
        Sound(SINE);
        Note(1, c.fnum, c.block);
        const double hz = Hz(c.fnum, c.block);
        const CFrequencyAnalysis analysis(Record(0.05, 0.5), CSoundRenderer::SAMPLE_RATE);
        const double tone = analysis.ComponentPower(hz);
        const double below = Decibels(analysis.ComponentPower(hz - fold) / tone);
        const double above = Decibels(analysis.ComponentPower(hz + fold) / tone);
        const double harmonicToNoise = analysis.HarmonicToNoiseDb(hz);
        std::cout << "[ measure ] VRC7 sine at " << hz << " Hz: images folded to " << hz - fold << " Hz " << below
                  << " dBc, to " << hz + fold << " Hz " << above << " dBc; harmonics over the rest "
                  << harmonicToNoise << " dB\n";
        EXPECT_LT(below, -70.0) << hz << " Hz";
        EXPECT_LT(above, -70.0) << hz << " Hz";
        EXPECT_GT(harmonicToNoise, 50.0) << hz << " Hz: no more than the 9-bit output's own noise";
    }
}

TEST_F(Vrc7SoundTest, EnvelopesRiseSustainDecayAndReleaseToSilence) {
    // A sustained sine holds its level while the key is on and falls silent
    // after key off at its release rate (6, with the key's scaling: a step
    // of 0.75 dB every 85.3 samples; the 9-bit output is silent 48 dB down,
    // after 0.11 s).
    Sound(SINE);
    Note(0, 290, 4);
    const double held = LevelRms(0.1);
    EXPECT_NEAR(20 * std::log10(LevelRms(0.3) / held), 0.0, 0.1) << "the sustained level holds";
    KeyOff(0, 290, 4);
    RunSeconds(0.08);
    EXPECT_NE(Level(), 0.0f) << "still releasing after 0.08 s";
    RunSeconds(0.17);
    EXPECT_EQ(Level(), 0.0f) << "silent 0.25 s after key off";
    // A decay to the sustain level: 12 dB (level 4) below the top.
    Load();
    Writes decaying = SINE;
    decaying[5].second = 0xF8;  // decay rate 8
    decaying[7].second = 0x46;  // sustain level 4
    Sound(decaying);
    Note(0, 290, 4);
    RunSeconds(0.3);
    EXPECT_NEAR(20 * std::log10(LevelRms(0.1) / held), -12.0, 0.5) << "at the sustain level";
    // A percussive envelope decays on at the release rate while the key is on.
    Load();
    Writes percussive = SINE;
    percussive[1].second = 0x01;  // not sustained
    Sound(percussive);
    Note(0, 290, 4);
    const double start = LevelRms(0.02);
    EXPECT_GT(start, held * 0.5);
    RunSeconds(0.25);
    EXPECT_EQ(Level(), 0.0f) << "a percussive note dies with the key on";
    // The sustain bit releases slowly (rate 5: silent after 0.22 s) instead:
    // after 0.15 s it still sounds.
    Load();
    Sound(SINE);
    Note(0, 290, 4);
    RunSeconds(0.05);
    Sound(0x20, static_cast<uint8_t>(0x20 | 4 << 1 | 1));
    RunSeconds(0.15);
    EXPECT_NE(Level(), 0.0f) << "the sustain bit's slow release";
}

TEST_F(Vrc7SoundTest, EveryFixedInstrumentSoundsAndEachItsOwn) {
    std::set<std::vector<float>> heard;
    for (int instrument = 1; instrument <= 15; ++instrument) {
        Load();
        Note(3, 290, 4, static_cast<uint8_t>(instrument << 4));
        std::vector<float> levels;
        for (int i = 0; i < 4000; ++i) {
            RunCycles(static_cast<int>(CVrc7Sound::SAMPLE_CYCLES));
            levels.push_back(Level());
        }
        double sum = 0;
        for (float level : levels) sum += std::abs(level);
        EXPECT_GT(sum, 0.0) << "instrument " << instrument;
        EXPECT_TRUE(heard.insert(levels).second) << "instrument " << instrument << " sounds as an earlier one";
    }
    // The custom instrument follows its registers as they change.
    Load();
    Sound(SINE);
    Note(3, 290, 4);
    RunSeconds(0.05);
    const float before = Level();
    RunCycles(static_cast<int>(CVrc7Sound::SAMPLE_CYCLES));
    Sound(0x03, 0x10);  // the carrier's lower half silenced
    double lowest = 0;
    for (int i = 0; i < 2000; ++i) {
        RunCycles(static_cast<int>(CVrc7Sound::SAMPLE_CYCLES));
        lowest = std::min<double>(lowest, Level());
    }
    EXPECT_NE(before, 0.0f);
    EXPECT_EQ(lowest, 0.0) << "a half sine never goes below its middle";
}

TEST_F(Vrc7SoundTest, HeldInResetTheChipIsSilentAndCleared) {
    Sound(SINE);
    Note(0, 290, 4);
    RunSeconds(0.02);
    ASSERT_NE(LevelRms(0.01), 0.0);
    CpuBus()->Write(0xE000, 0x40);
    EXPECT_EQ(Level(), 0.0f);
    Note(0, 290, 4);  // lost while held
    RunSeconds(0.02);
    EXPECT_EQ(Level(), 0.0f);
    CpuBus()->Write(0xE000, 0x00);
    RunSeconds(0.02);
    EXPECT_EQ(Level(), 0.0f) << "the registers were cleared";
    Sound(SINE);
    Note(0, 290, 4);
    RunSeconds(0.02);
    EXPECT_NE(LevelRms(0.01), 0.0);
}

TEST_F(Vrc7SoundTest, StateCarriesTheToneOnAndRefusesBadFields) {
    Writes busy = SINE;
    busy[0].second = 0xE3;  // modulator with tremolo, vibrato, multiple 3
    busy[1].second = 0xE1;
    busy[2].second = 0x18;
    busy[3].second = 0x05;
    busy[4].second = 0xF4;
    Sound(busy);
    Note(0, 290, 4);
    Note(4, 0x1A0, 5, 0x74);
    RunCycles(23456);
    Level();
    CStateWriter writer;
    m_chip->SaveState(writer);
    std::vector<float> before;
    for (int i = 0; i < 300; ++i) {
        RunCycles(41);
        before.push_back(Level());
    }
    m_apu->m_cycleCount -= 300 * 41;
    CStateReader reader(writer.Data().data(), writer.Data().size());
    ASSERT_TRUE(m_chip->LoadState(reader));
    for (int i = 0; i < 300; ++i) {
        RunCycles(41);
        ASSERT_EQ(Level(), before[i]) << "sample " << i;
    }
    // Each field out of its range is refused: offsets after the tag and the
    // 26 register bytes, the address, the reset bit, the two positions.
    struct Damage {
        const char* name;
        size_t at;
        uint8_t value;
    };
    constexpr size_t REGISTERS = 4 + 26;
    constexpr size_t OPERATOR0 = REGISTERS + 1 + 1 + 2 + 2;
    const Damage damages[] = {
        {"a control register's unused bits", 4 + 8 + 6, 0xC0},
        {"the reset bit", REGISTERS + 1, 2},
        {"the tremolo position", REGISTERS + 3, 0xFF},
        {"the vibrato position", REGISTERS + 5, 0xFF},
        {"a phase past 19 bits", OPERATOR0 + 3, 0x01},
        {"an envelope past silence", OPERATOR0 + 4, 128},
        {"an envelope stage", OPERATOR0 + 5, 5},
        {"a rate counter", OPERATOR0 + 7, 0x80},
        {"a feedback output", OPERATOR0 + 16 + 1, 0x08},
        {"a channel output", OPERATOR0 + 16 + 5, 0x01},
    };
    for (const Damage& d : damages) {
        std::vector<uint8_t> damaged = writer.Data();
        ASSERT_LT(d.at, damaged.size());
        damaged[d.at] = d.value;
        CStateReader bad(damaged.data(), damaged.size());
        EXPECT_FALSE(m_chip->LoadState(bad)) << d.name;
    }
}

}  // namespace
