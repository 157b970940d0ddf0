#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/CommandLine.h"
#include "app/Headless.h"
#include "app/Log.h"
#include "apu/FrequencyAnalysis.h"
#include "apu/WavReader.h"

namespace {

// The sound of the tone cartridge (demo/varnix_tones.s) as the headless run
// records it, measured segment by segment.

constexpr double CPU_HZ = 236.25e6 / 11 / 12;  // NTSC
constexpr double NMI_HZ = CPU_HZ / 29780.5;    // a frame is 341 x 262 - 0.5 dots over 3
constexpr double TARGET_RATE = 48000;          // the output these figures are set for
constexpr int RUN_PASSES = 660;                // every segment and a second of the final silence, with room

double SquareHz(int period) { return CPU_HZ / (16.0 * (period + 1)); }
double TriangleHz(int period) { return CPU_HZ / (32.0 * (period + 1)); }

// The cartridge's table: the NMI after which a segment starts, and its length.
struct Segment {
    int startNmi;
    int nmis;
};
constexpr Segment SQUARE_020{30, 60};
constexpr Segment SQUARE_008{105, 60};
constexpr Segment TRIANGLE_010{180, 60};
constexpr Segment NOISE_FASTEST{255, 60};
constexpr Segment SWEEP_FROM_100{330, 60};
constexpr Segment FIRST_NOTE{405, 15};  // then off for 15, four times over
constexpr int NOTES = 4;
constexpr int NOTE_REPEAT_NMIS = 30;
constexpr Segment FINAL_SILENCE{525, 0};

constexpr double NOTE_HZ = CPU_HZ / (16.0 * 254);  // square period $0FD

// A tone's start is found where the level first leaves the silence before
// it by more than this (full scale 1): a square at volume 15 swings 0.15.
constexpr double ONSET_STEP = 0.02;
constexpr double SEARCH_FROM_SECONDS = 0.25;  // past the lead of silence and the start-up

class ToneCartridgeTest : public ::testing::Test {
protected:
    // Runs the cartridge headless into a WAV file and reads it; with
    // VARNIX_TONES_WAV set, reads that recording of the cartridge instead.
    static void SetUpTestSuite() {
        s_error.clear();
        std::string error;
        if (const char* recording = std::getenv("VARNIX_TONES_WAV")) {
            s_built = true;
            if (!ReadWav(recording, s_sound, error)) s_error = error;
        } else {
            const std::string rom = VARNIX_TONES_ROM;
            s_built = !rom.empty() && std::filesystem::exists(rom);
            if (!s_built) return;
            // One file per process: CTest runs each test of the suite in its own, side by side.
            const std::filesystem::path wav =
                std::filesystem::temp_directory_path() / ("varnix_tones_test_" + std::to_string(getpid()) + ".wav");
            HeadlessOptions options;
            options.rom = rom;
            options.frames = RUN_PASSES;
            options.wav = wav.string();
            std::ostringstream out, err;
            SetLogStream(nullptr);
            if (const int code = RunHeadless(options, out, err); code != 0) {
                s_error = "the headless run ended with " + std::to_string(code) + ": " + err.str();
                return;
            }
            if (!ReadWav(wav.string(), s_sound, error)) s_error = error;
            std::filesystem::remove(wav);
        }
        if (s_error.empty()) s_onset = FindOnset(static_cast<size_t>(SEARCH_FROM_SECONDS * s_sound.sampleRate));
    }

    void SetUp() override {
        if (!s_built) GTEST_SKIP() << "the demo cartridges were not built (no ca65/ld65)";
        ASSERT_TRUE(s_error.empty()) << s_error;
        if (s_sound.sampleRate != TARGET_RATE && std::getenv("VARNIX_MEASURE_ANY_RATE") == nullptr) {
            GTEST_SKIP() << "sound output is not 48 kHz yet (" << s_sound.sampleRate << " Hz, " << s_sound.bitsPerSample
                         << " bits); VARNIX_MEASURE_ANY_RATE=1 measures it anyway";
        }
        ASSERT_LT(s_onset, s_sound.samples.size()) << "the first tone never starts";
    }

    // The first sample from `from` on that leaves the level at `from` by ONSET_STEP.
    static size_t FindOnset(size_t from, size_t until = SIZE_MAX) {
        const std::vector<double>& samples = s_sound.samples;
        until = std::min(until, samples.size());
        for (size_t i = from; i < until; ++i) {
            if (std::abs(samples[i] - samples[from]) > ONSET_STEP) return i;
        }
        return SIZE_MAX;
    }

    // The sample where the tone that starts after NMI `nmi` begins: found
    // within 60 ms of where the first tone's start and the NMI rate put it,
    // for the stream's pacing may move it by some milliseconds.
    static double ToneStart(int nmi) {
        const double rate = s_sound.sampleRate;
        const double nominal = static_cast<double>(s_onset) + (nmi - SQUARE_020.startNmi) / NMI_HZ * rate;
        const size_t found = FindOnset(static_cast<size_t>(std::max(0.0, nominal - 0.06 * rate)),
                                       static_cast<size_t>(nominal + 0.06 * rate));
        return found == SIZE_MAX ? nominal : static_cast<double>(found);
    }

    // The samples from `fromSeconds` to `toSeconds` after the tone that starts after NMI `nmi`.
    static std::vector<double> AfterToneStart(int nmi, double fromSeconds, double toSeconds) {
        const double start = ToneStart(nmi);
        return Stretch(start + fromSeconds * s_sound.sampleRate, start + toSeconds * s_sound.sampleRate);
    }

    // The tone segment's samples, leaving `margin` seconds at both ends.
    static std::vector<double> Samples(const Segment& segment, double margin = 0.15) {
        return AfterToneStart(segment.startNmi, margin, segment.nmis / NMI_HZ - margin);
    }

    static std::vector<double> Stretch(double first, double last) {
        const std::vector<double>& samples = s_sound.samples;
        const auto begin = std::min(static_cast<size_t>(std::max(first, 0.0)), samples.size());
        const auto end = std::clamp(static_cast<size_t>(std::max(last, 0.0)), begin, samples.size());
        return {samples.begin() + static_cast<std::ptrdiff_t>(begin),
                samples.begin() + static_cast<std::ptrdiff_t>(end)};
    }

    // Prints the figure for whoever reads the run and records it in the test's report.
    void Report(const std::string& name, double value, const std::string& unit) {
        char text[64];
        std::snprintf(text, sizeof text, "%.4f", value);
        std::cout << "tone cartridge at " << s_sound.sampleRate << " Hz " << s_sound.bitsPerSample << "-bit: " << name
                  << " = " << text << " " << unit << std::endl;
        std::string key;
        for (char c : name + " " + unit) key.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
        RecordProperty(key, text);
    }

    static double Rms(const std::vector<double>& samples) {
        double sum = 0, squares = 0;
        for (double sample : samples) {
            sum += sample;
            squares += sample * sample;
        }
        const auto count = static_cast<double>(std::max<size_t>(samples.size(), 1));
        return std::sqrt(std::max(0.0, squares / count - (sum / count) * (sum / count)));
    }

    static inline bool s_built = false;
    static inline WavSound s_sound;
    static inline std::string s_error;
    static inline size_t s_onset = SIZE_MAX;
};

TEST_F(ToneCartridgeTest, PitchOfSquareAndTriangleWithinATenthOfAPercent) {
    Report("first tone starts at", static_cast<double>(s_onset) / s_sound.sampleRate, "s");
    struct Case {
        const char* name;
        Segment segment;
        double expectedHz;
    };
    const Case cases[] = {
        {"square $020", SQUARE_020, SquareHz(0x020)},
        {"triangle $010", TRIANGLE_010, TriangleHz(0x010)},
    };
    for (const Case& c : cases) {
        const CFrequencyAnalysis analysis(Samples(c.segment), s_sound.sampleRate);
        const double pitch = analysis.PeakHz();
        const double errorPercent = 100 * (pitch / c.expectedHz - 1);
        Report(std::string(c.name) + " pitch", pitch, "Hz");
        Report(std::string(c.name) + " pitch error", errorPercent, "%");
        EXPECT_LT(std::abs(errorPercent), 0.1)
            << c.name << ": " << pitch << " Hz, expected " << c.expectedHz << " Hz (" << errorPercent << "%)";
    }
}

TEST_F(ToneCartridgeTest, SquareAndTriangleHarmonicsStandSeventyFiveDecibelsAboveTheRest) {
    struct Case {
        const char* name;
        Segment segment;
    };
    for (const Case& c : {Case{"square $020", SQUARE_020}, Case{"triangle $010", TRIANGLE_010}}) {
        const CFrequencyAnalysis analysis(Samples(c.segment), s_sound.sampleRate);
        const double pitch = analysis.PeakHz();
        const double hnr = analysis.HarmonicToNoiseDb(pitch);
        double belowHz = 0;
        const double below = analysis.StrongestBelowDbc(pitch, &belowHz);
        Report(std::string(c.name) + " HNR", hnr, "dB");
        Report(std::string(c.name) + " strongest below the fundamental", below, "dBc");
        Report(std::string(c.name) + " strongest below the fundamental at", belowHz, "Hz");
        EXPECT_GE(hnr, 75) << c.name << ": HNR " << hnr << " dB at " << pitch << " Hz; strongest below the fundamental "
                           << below << " dBc at " << belowHz << " Hz";
    }
}

TEST_F(ToneCartridgeTest, HighSquareHasNothingBelowItsFundamental) {
    const double expectedHz = SquareHz(0x008);
    const CFrequencyAnalysis analysis(Samples(SQUARE_008), s_sound.sampleRate);
    const double peak = analysis.PeakHz();
    double belowHz = 0;
    const double below = analysis.StrongestBelowDbc(peak, &belowHz);
    Report("square $008 strongest peak", peak, "Hz");
    Report("square $008 strongest below the fundamental", below, "dBc");
    Report("square $008 strongest below the fundamental at", belowHz, "Hz");
    Report("square $008 HNR", analysis.HarmonicToNoiseDb(peak), "dB");
    EXPECT_NEAR(peak / expectedHz, 1, 0.01)
        << "the strongest peak is at " << peak << " Hz, not the fundamental " << expectedHz << " Hz";
    EXPECT_LT(below, -70) << "strongest below the fundamental: " << below << " dBc at " << belowHz << " Hz";
}

TEST_F(ToneCartridgeTest, SilenceIsExactlyZeroOnceTheFiltersSettle) {
    struct Case {
        const char* name;
        double first, last;  // samples
    };
    const double rate = s_sound.sampleRate;
    // The final silence is timed from the last note's start.
    const int lastNote = FIRST_NOTE.startNmi + (NOTES - 1) * NOTE_REPEAT_NMIS;
    const double finalSilence = ToneStart(lastNote) + (FINAL_SILENCE.startNmi - lastNote) / NMI_HZ * rate;
    const Case cases[] = {
        {"start-up silence", SEARCH_FROM_SECONDS * rate, static_cast<double>(s_onset) - 0.01 * rate},
        {"final silence", finalSilence + 0.2 * rate, finalSilence + 1.0 * rate},
    };
    for (const Case& c : cases) {
        const std::vector<double> samples = Stretch(c.first, c.last);
        ASSERT_GT(samples.size(), static_cast<size_t>(rate / 10)) << c.name << ": the run is too short to hold it";
        const auto loudest = std::max_element(samples.begin(), samples.end(),
                                              [](double a, double b) { return std::abs(a) < std::abs(b); });
        const auto nonZero = std::count_if(samples.begin(), samples.end(), [](double sample) { return sample != 0; });
        Report(std::string(c.name) + " largest sample", *loudest, "full scale");
        Report(std::string(c.name) + " samples not 0", static_cast<double>(nonZero), "");
        EXPECT_EQ(nonZero, 0) << c.name << ": " << nonZero << " of " << samples.size()
                              << " samples are not 0; the largest is " << *loudest;
    }
}

TEST_F(ToneCartridgeTest, GatedNoteHasNoOffsetTwentyMillisecondsIn) {
    const double rate = s_sound.sampleRate;
    const double periodSamples = rate / NOTE_HZ;
    constexpr int PERIODS = 4;
    for (int note = 0; note < NOTES; ++note) {
        const int startNmi = FIRST_NOTE.startNmi + note * NOTE_REPEAT_NMIS;
        const auto onset = static_cast<size_t>(ToneStart(startNmi));
        const double ratio =
            MeanOverPeakToPeak(s_sound.samples, onset + static_cast<size_t>(0.02 * rate), periodSamples, PERIODS);
        Report("note " + std::to_string(note + 1) + " mean over peak-to-peak 20 ms in", 100 * ratio, "%");
        EXPECT_LT(std::abs(ratio), 0.02) << "note " << note + 1 << ": the mean of " << PERIODS
                                         << " periods 20 ms after its start is " << 100 * ratio
                                         << "% of the peak-to-peak";
    }
}

TEST_F(ToneCartridgeTest, NoiseIsBroadAndAsLoudAsASquare) {
    const std::vector<double> noise = Samples(NOISE_FASTEST);
    const CFrequencyAnalysis analysis(noise, s_sound.sampleRate);
    const double share = analysis.StrongestShare();
    const double levelDb = 20 * std::log10(Rms(noise) / Rms(Samples(SQUARE_020)));
    Report("noise strongest component's share of the power", share, "");
    Report("noise level against square $020", levelDb, "dB");
    EXPECT_LT(share, 0.05) << "noise: " << 100 * share << "% of its power in one component";
    EXPECT_GT(levelDb, -12) << "noise " << levelDb << " dB against the square";
    EXPECT_LT(levelDb, 12) << "noise " << levelDb << " dB against the square";
}

TEST_F(ToneCartridgeTest, SweepTakesAStepEveryEightHalfFrames) {
    // Before the segment the sweep register held 0, which leaves its divider
    // at 0: the first half frame (within 8.3 ms) takes the first step, and
    // every 8th after it another (66.7 ms apart). Each step takes an eighth
    // and one more off the period: $100, 223, 195, ... 35, 30 after 15
    // steps, the last at 933 ms to 942 ms.
    const double rate = s_sound.sampleRate;
    const int start = SWEEP_FROM_100.startNmi;
    const double early = CFrequencyAnalysis(AfterToneStart(start, 0.01, 0.06), rate).PeakHz();
    const double late = CFrequencyAnalysis(AfterToneStart(start, 0.945, 0.99), rate).PeakHz();
    Report("sweep pitch from 10 ms to 60 ms", early, "Hz");
    Report("sweep pitch from 945 ms to 990 ms", late, "Hz");
    EXPECT_NEAR(early / SquareHz(223), 1, 0.03)
        << "after the first step: " << early << " Hz, expected " << SquareHz(223) << " Hz (period 223)";
    EXPECT_NEAR(late / SquareHz(30), 1, 0.03)
        << "after 15 steps: " << late << " Hz, expected " << SquareHz(30) << " Hz (period 30)";
}

}  // namespace
