#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "apu/APU.h"
#include "apu/FrequencyAnalysis.h"
#include "apu/Sunsoft5BSound.h"
#include "apu/SoundChipFixture.h"
#include "cartridge/CartridgeFixture.h"
#include "cartridge/SunsoftFME7MemoryMapper.h"
#include "system/StateStream.h"

namespace {

// An FME-7 cartridge with the 5B's sound, its CPU idle: the APU's cycles
// are run one by one, and the 5B's registers written through the bus.
class Sunsoft5BTest : public SoundChipFixture {
protected:
    void SetUp() override {
        SoundChipFixture::SetUp();
        ASSERT_TRUE(LoadBytes(MakeImage(WithMapper(ImageHeader{}, 69))));
        m_apu = m_system.m_apu;
        m_chip = &GetComponentAs<CSunsoftFME7MemoryMapper>(&m_system, SLOT_MAPPER)->m_sound;
    }

    void Sound(uint8_t reg, uint8_t value) {
        CpuBus()->Write(0xC000, reg);
        CpuBus()->Write(0xE000, value);
    }
    // The chip's level once it has played up to the APU's cycle.
    float Level() {
        m_chip->RunSoundTo(m_apu->SoundCycle());
        return m_chip->Level();
    }

    CSunsoft5BSound* m_chip = nullptr;
};

TEST_F(Sunsoft5BTest, PitchOfToneAndEnvelopeWithinATenthOfAPercent) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint8_t, uint8_t>> writes;
        double hz;
    };
    const double cpu = CAPU::NTSC_CPU_HZ;
    const Case cases[] = {
        // A tone toggles every 16 x period cycles: CPU / (32 x period).
        {"tone A, period $0FE", {{0, 0xFE}, {1, 0x00}, {7, 0x3E}, {8, 0x0F}}, cpu / (32 * 254)},
        {"tone B, period $020", {{2, 0x20}, {3, 0x00}, {7, 0x3D}, {9, 0x0F}}, cpu / (32 * 32)},
        {"tone C, period $15C (bits 8-11; 12-15 ignored)", {{4, 0x5C}, {5, 0xF1}, {7, 0x3B}, {10, 0x0C}}, cpu / (32 * 0x15C)},
        // Envelope alone (tone and noise off): 32 steps of 16 x period
        // cycles a ramp; a triangle takes two ramps.
        {"sawtooth envelope $08, period 7", {{11, 7}, {12, 0}, {7, 0x3F}, {8, 0x10}, {13, 0x08}}, cpu / (512 * 7)},
        {"triangle envelope $0E, period 3", {{11, 3}, {12, 0}, {7, 0x3F}, {8, 0x10}, {13, 0x0E}}, cpu / (1024 * 3)},
    };
    for (const Case& c : cases) {
        m_system.Reset();
        for (const auto& [reg, value] : c.writes) Sound(reg, value);
        const CFrequencyAnalysis analysis(Record(0.1, 0.5), CSoundRenderer::SAMPLE_RATE);
        const double hz = analysis.PeakHz(20, 20000);
        std::cout << "[ measure ] 5B " << c.name << ": " << hz << " Hz for " << c.hz << " Hz ("
                  << (hz / c.hz - 1) * 100 << "%)\n";
        EXPECT_NEAR(hz / c.hz, 1.0, 0.001) << c.name << ": " << hz << " Hz, expected " << c.hz;
    }
}

TEST_F(Sunsoft5BTest, VolumesOnTheChipsLogarithmicScaleAgainstAConsoleSquare) {
    // Volume 15 stands at a console square's full level (see
    // FULL_CHANNEL_LEVEL), each step down about 3 dB, 0 silent.
    EXPECT_FLOAT_EQ(CSunsoft5BSound::StepLevel(31), m_apu->m_mixer.m_pulseTable[15]);
    EXPECT_EQ(CSunsoft5BSound::StepLevel(0), 0.0f);
    Sound(7, 0x3F);  // tone and noise off: the channel stands at its volume
    for (int volume = 15; volume >= 1; --volume) {
        Sound(8, static_cast<uint8_t>(volume));
        const double db = 20 * std::log10(Level() / CSunsoft5BSound::FULL_CHANNEL_LEVEL);
        EXPECT_NEAR(db, -3.0 * (15 - volume), 0.01) << "volume " << volume;
    }
    Sound(8, 0);
    EXPECT_EQ(Level(), 0.0f) << "volume 0";
    // Through the output: a 5B tone at volume 15 and a console square at
    // full volume and 50% duty of the same pitch come out equally loud.
    m_system.Reset();
    Sound(0, 127);
    Sound(7, 0x3E);
    Sound(8, 0x0F);
    const double chip = Rms(Record(0.1, 0.3));
    m_system.Reset();
    CpuBus()->Write(0x4015, 0x01);
    CpuBus()->Write(0x4000, 0xBF);  // 50% duty, constant volume 15
    CpuBus()->Write(0x4002, 253);   // CPU / (16 x 254): the 5B's period 127
    CpuBus()->Write(0x4003, 0x08);
    const double square = Rms(Record(0.1, 0.3));
    ASSERT_GT(square, 1000);
    std::cout << "[ measure ] 5B RMS " << chip << ", console square " << square << ": "
              << 20 * std::log10(chip / square) << " dB\n";
    EXPECT_NEAR(chip / square, 1.0, 0.02) << "5B " << chip << ", square " << square;
}

TEST_F(Sunsoft5BTest, EnvelopeShapes) {
    // The envelope's step (0-31) in each of its first 96 steps; the chip's
    // drawing of shapes: \ falls, / rises, _ holds silent, ‾ holds at the top.
    const auto ramp = [](bool up) {
        std::vector<int> steps;
        for (int i = 0; i < 32; ++i) steps.push_back(up ? i : 31 - i);
        return steps;
    };
    const auto hold = [](int step) { return std::vector<int>(32, step); };
    const auto join = [](std::vector<std::vector<int>> parts) {
        std::vector<int> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    struct Case {
        uint8_t shape;
        std::vector<int> steps;
    };
    const std::vector<int> fallThenSilent = join({ramp(false), hold(0), hold(0)});
    const std::vector<int> riseThenSilent = join({ramp(true), hold(0), hold(0)});
    const Case cases[] = {
        {0x00, fallThenSilent}, {0x03, fallThenSilent}, {0x04, riseThenSilent}, {0x07, riseThenSilent},
        {0x08, join({ramp(false), ramp(false), ramp(false)})}, {0x09, fallThenSilent},
        {0x0A, join({ramp(false), ramp(true), ramp(false)})}, {0x0B, join({ramp(false), hold(31), hold(31)})},
        {0x0C, join({ramp(true), ramp(true), ramp(true)})}, {0x0D, join({ramp(true), hold(31), hold(31)})},
        {0x0E, join({ramp(true), ramp(false), ramp(true)})}, {0x0F, riseThenSilent},
    };
    for (const Case& c : cases) {
        m_system.Reset();
        Sound(11, 2);  // 32 cycles a step
        Sound(7, 0x3F);
        Sound(8, 0x10);
        Sound(13, c.shape);
        std::vector<int> steps;
        RunCycles(16);  // to the middle of each step
        for (int step = 0; step < 96; ++step) {
            const float level = Level();
            int found = -1;
            for (int s = 0; s < 32; ++s) {
                if (CSunsoft5BSound::StepLevel(static_cast<unsigned>(s)) == level) found = s;
            }
            steps.push_back(found);
            RunCycles(32);
        }
        EXPECT_EQ(steps, c.steps) << "shape $" << std::hex << int{c.shape};
    }
}

TEST_F(Sunsoft5BTest, NoiseIsASeventeenBitSequenceAndMutesWithTheTone) {
    // Noise alone on channel A at period 1: a new bit every 32 cycles, the
    // register's sequence repeating after 2^17 - 1 bits.
    Sound(6, 1);
    Sound(7, 0x37);
    Sound(8, 0x0F);
    std::vector<bool> bits;
    RunCycles(16);
    for (int i = 0; i < 2 * 131071; ++i) {
        bits.push_back(Level() > 0);
        RunCycles(32);
    }
    int ones = 0;
    for (int i = 0; i < 131071; ++i) {
        ASSERT_EQ(bits[i], bits[i + 131071]) << "bit " << i;
        ones += bits[i] ? 1 : 0;
    }
    EXPECT_EQ(ones, 65536) << "a maximal-length sequence has one more 1 than 0s";
    // Tone and noise both on: high only while both are.
    Sound(0, 1);
    Sound(7, 0x36);
    int high = 0;
    for (int i = 0; i < 4096; ++i) {
        high += Level() > 0 ? 1 : 0;
        RunCycles(16);
    }
    EXPECT_NEAR(high, 1024, 128) << "a quarter of the time";
    Sound(7, 0x3F);
    const float standing = Level();
    ASSERT_GT(standing, 0.0f);
    Sound(0x18, 0);  // a select with bits 4-7 set reaches no register
    EXPECT_EQ(Level(), standing);
}

TEST_F(Sunsoft5BTest, StateCarriesTheWaveformOn) {
    Sound(0, 50);
    Sound(2, 77);
    Sound(6, 9);
    Sound(7, 0x30);
    Sound(8, 0x0F);
    Sound(9, 0x1F);
    Sound(11, 5);
    Sound(13, 0x0E);
    RunCycles(12345);
    Level();
    CStateWriter writer;
    m_chip->SaveState(writer);
    std::vector<float> before;
    for (int i = 0; i < 200; ++i) {
        RunCycles(37);
        before.push_back(Level());
    }
    // Back to the saved cycle: the APU's count is all the chip checks it against.
    m_apu->m_cycleCount -= 200 * 37;
    CStateReader reader(writer.Data().data(), writer.Data().size());
    ASSERT_TRUE(m_chip->LoadState(reader));
    for (int i = 0; i < 200; ++i) {
        RunCycles(37);
        ASSERT_EQ(Level(), before[i]) << "sample " << i;
    }
    std::vector<uint8_t> damaged = writer.Data();
    // The noise register emptied: it would never leave 0.
    for (size_t at = 4 + 16 + 1 + 3 * 5 + 4; at < 4 + 16 + 1 + 3 * 5 + 8; ++at) damaged[at] = 0;
    CStateReader bad(damaged.data(), damaged.size());
    EXPECT_FALSE(m_chip->LoadState(bad));
}

}  // namespace
