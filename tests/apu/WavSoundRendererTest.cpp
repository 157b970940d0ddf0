/*
 * Checks the WAV file a renderer leaves behind by reading it back byte by byte. The tests follow
 * the same path: `Initialize` starts the stream, `Write` and `Rewind` change its end, and `Save`
 * puts the finished file at its path, where `ReadWavSamples` checks the header and returns the
 * samples. Each test has a temporary file of its own name and removes it if it made one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "apu/WavSoundRenderer.h"

namespace {

std::filesystem::path TempWav(const std::string& name) {
    return std::filesystem::temp_directory_path() / ("varnix_" + name + ".wav");
}

// A file that cannot be opened comes back as an empty vector, which `ReadWavSamples` then reports
// as too short.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Starts at the highest byte and shifts down to the lowest, so 80 BB gives $BB80 = 48000. The
// caller makes sure that `offset + size` lies inside `bytes`.
uint32_t LittleEndian(const std::vector<uint8_t>& bytes, size_t offset, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[offset + static_cast<size_t>(i)];
    return value;
}

// The samples of a 22050 Hz unsigned 8-bit mono WAV file, after checking its header.
std::vector<int16_t> ReadWavSamples(const std::filesystem::path& path) {
    const std::vector<uint8_t> file = ReadFile(path);
    EXPECT_GE(file.size(), 44u);
    // EXPECT only records a failure, so this return is what keeps the header reads below inside
    // the vector.
    if (file.size() < 44) return {};
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    EXPECT_EQ(LittleEndian(file, 4, 4), file.size() - 8) << "RIFF size";
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(LittleEndian(file, 16, 4), 16u);
    EXPECT_EQ(LittleEndian(file, 20, 2), 1u) << "PCM";
    EXPECT_EQ(LittleEndian(file, 22, 2), 1u) << "mono";
    EXPECT_EQ(LittleEndian(file, 24, 4), 48000u) << "sample rate";
    EXPECT_EQ(LittleEndian(file, 28, 4), 96000u) << "byte rate";
    EXPECT_EQ(LittleEndian(file, 32, 2), 2u) << "block alignment";
    EXPECT_EQ(LittleEndian(file, 34, 2), 16u) << "bits per sample";
    EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
    const uint32_t size = LittleEndian(file, 40, 4);
    EXPECT_EQ(file.size(), 44u + size);
    EXPECT_EQ(size % 2, 0u) << "whole 16-bit samples";
    if (file.size() < 44u + size) return {};
    std::vector<int16_t> samples;
    // The cast brings the sign back: FE FF reads as $FFFE and becomes -2.
    for (uint32_t i = 0; i + 1 < size; i += 2) samples.push_back(static_cast<int16_t>(LittleEndian(file, 44 + i, 2)));
    return samples;
}

TEST(WavSoundRendererTest, InitializeStartsTheStreamWithTheSilentLead) {
    const auto path = TempWav("lead");
    // A file left by an earlier run that stopped halfway would make the check for its absence
    // fail.
    std::filesystem::remove(path);
    CWavSoundRenderer wav(path.string());
    ASSERT_TRUE(wav.Initialize());
    EXPECT_FALSE(std::filesystem::exists(path)) << "the file appears only when it is complete";
    const int16_t block[] = {1, -2, 3};
    wav.Write(block, 3);
    // The second call has to drop the three samples just written; only its own lead of 960 zeros,
    // 20 ms at 48000 Hz, may reach the file.
    ASSERT_TRUE(wav.Initialize());
    ASSERT_TRUE(wav.Save()) << wav.Error();
    EXPECT_EQ(ReadWavSamples(path), std::vector<int16_t>(960, 0)) << "each Initialize starts afresh";
    std::filesystem::remove(path);
}

TEST(WavSoundRendererTest, WriteAppendsRewindTakesBackTheLastSamples) {
    const auto path = TempWav("stream");
    CWavSoundRenderer wav(path.string());
    ASSERT_TRUE(wav.Initialize());
    std::vector<int16_t> block(221);
    // Products below -32768 wrap in the cast, from -33000 at the 110th sample on. The expected
    // values go through the same cast, so both sides wrap alike.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<int16_t>(-300 * static_cast<int>(i + 1));
    wav.Write(block.data(), 221);
    // Leaves 200 of the 221 samples, and the next write has to go on right behind them.
    wav.Rewind(21);
    wav.Write(block.data(), 5);
    EXPECT_EQ(wav.SetVolume(100), 0);
    ASSERT_TRUE(wav.Save()) << wav.Error();
    std::vector<int16_t> expected(960, 0);
    for (int i = 1; i <= 200; ++i) expected.push_back(static_cast<int16_t>(-300 * i));
    for (int i = 1; i <= 5; ++i) expected.push_back(static_cast<int16_t>(-300 * i));
    EXPECT_EQ(ReadWavSamples(path), expected);
    std::filesystem::remove(path);
}

// Minutes of sound stream through a second of memory: the file holds every
// sample, with the sizes in the header matching what is there.
TEST(WavSoundRendererTest, LongStreamGoesToTheFileAsItGrows) {
    const auto path = TempWav("long");
    CWavSoundRenderer wav(path.string());
    ASSERT_TRUE(wav.Initialize());
    std::vector<int16_t> expected(960, 0);
    std::vector<int16_t> block(480);
    for (int n = 0; n < 30000; ++n) {  // five minutes
        // The step from block to block differs from the step inside a block, so a lost, doubled or
        // shifted block shows up in the comparison.
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<int16_t>(n * 7919 + static_cast<int>(i) * 31);
        wav.Write(block.data(), static_cast<uint32_t>(block.size()));
        expected.insert(expected.end(), block.begin(), block.end());
        if (n % 50 == 0) {
            // Taken from the block just written, 600 times in all: 960 + 14,400,000 - 60,000
            // samples remain at the end.
            wav.Rewind(100);
            expected.erase(expected.end() - 100, expected.end());
        }
        ASSERT_LE(wav.Held().size(), 2 * CSoundRecorder::ONE_SECOND + block.size()) << "block " << n;
    }
    ASSERT_TRUE(wav.Save()) << wav.Error();
    EXPECT_EQ(ReadWavSamples(path), expected);
    std::filesystem::remove(path);
}

TEST(WavSoundRendererTest, RewindPastTheStartLeavesAnEmptyStream) {
    const auto path = TempWav("empty");
    CWavSoundRenderer wav(path.string());
    ASSERT_TRUE(wav.Initialize());
    // Far more than the 960 samples there are, so the lead goes too and the count must stop at
    // zero.
    wav.Rewind(100000);
    EXPECT_TRUE(wav.Held().empty());
    const int16_t sample = -7;
    wav.Write(&sample, 1);
    ASSERT_TRUE(wav.Save());
    EXPECT_EQ(ReadWavSamples(path), std::vector<int16_t>{-7});
    std::filesystem::remove(path);
}

TEST(WavSoundRendererTest, WithoutSaveNoFileAndAnEarlierOneStays) {
    const auto path = TempWav("kept");
    // The temporary stream closes at the end of this statement, so its bytes are on disk before
    // the renderer starts.
    std::ofstream(path, std::ios::binary) << "earlier";
    {
        CWavSoundRenderer wav(path.string());
        ASSERT_TRUE(wav.Initialize());
        const int16_t block[] = {1, -2, 3};
        wav.Write(block, 3);
    }
    // Read after the inner block, so the renderer's destructor has run and may not have touched
    // the file either.
    EXPECT_EQ(ReadFile(path), std::vector<uint8_t>({'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
    std::filesystem::remove(path);
}

TEST(WavSoundRendererTest, UnwritablePathFailsInitialize) {
    // The parent directory does not exist, so no file can be opened there; the system's own text
    // for that ends the message.
    const auto path = std::filesystem::temp_directory_path() / "varnix_no_such_dir" / "x.wav";
    CWavSoundRenderer wav(path.string());
    EXPECT_FALSE(wav.Initialize());
    EXPECT_FALSE(wav.Save());
    EXPECT_EQ(wav.Error(), "Cannot write " + path.string() + ": No such file or directory");
}

}  // namespace
