/*
 * Checks the WAV parser against images built in memory. `Image` lays out a small mono PCM file
 * from its fields, with `Put`, `PutTag` and `Append` writing the bytes, so a test changes the one
 * field it is about and hands the result to `ParseWav`. The first test compares decoded samples
 * exactly; the second expects a refusal, the right reason and no samples for each damaged image.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "apu/WavReader.h"

namespace {

// Writes the low byte first, as RIFF numbers are stored: 48000 ($BB80) in 4 bytes gives 80 BB 00
// 00. `size` must not pass 4, the width of the shifted value.
void Put(std::vector<uint8_t>& bytes, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutTag(std::vector<uint8_t>& bytes, const char* tag) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(tag[i]));
}

void Append(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& more) {
    for (uint8_t byte : more) bytes.push_back(byte);
}

// A WAV image: RIFF header, "fmt " chunk, any chunks in `between`, "data"
// chunk announcing `announced` bytes (-1: as many as `data` holds).
struct Image {
    uint32_t format = 1, channels = 1, rate = 48000, bits = 16;
    std::vector<uint8_t> data;
    std::vector<uint8_t> between;
    // Wider than the 32-bit field it fills, so that -1 stays apart from large sizes such as
    // $FFFFFFF0.
    int64_t announced = -1;
    bool dataFirst = false;

    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> fmt, chunk;
        PutTag(fmt, "fmt ");
        Put(fmt, 16, 4);
        Put(fmt, format, 2);
        Put(fmt, channels, 2);
        Put(fmt, rate, 4);
        Put(fmt, rate * channels * bits / 8, 4);
        Put(fmt, channels * bits / 8, 2);
        Put(fmt, bits, 2);
        PutTag(chunk, "data");
        Put(chunk, announced < 0 ? static_cast<uint32_t>(data.size()) : static_cast<uint32_t>(announced), 4);
        Append(chunk, data);
        std::vector<uint8_t> bytes;
        PutTag(bytes, "RIFF");
        // Counts the "WAVE" tag and the chunks but not the 8 bytes before them: 4 + 24 + 0 + 12 =
        // 40 for four bytes of data. It follows the bytes really present, whatever `announced`
        // says.
        Put(bytes, static_cast<uint32_t>(4 + fmt.size() + between.size() + chunk.size()), 4);
        PutTag(bytes, "WAVE");
        Append(bytes, dataFirst ? chunk : fmt);
        Append(bytes, between);
        Append(bytes, dataFirst ? fmt : chunk);
        return bytes;
    }
};

TEST(WavReaderTest, ReadsEightAndSixteenBitMonoAtTheirRate) {
    Image eight;
    eight.rate = 22050;
    eight.bits = 8;
    eight.data = {0, 128, 255, 64};
    WavSound sound;
    std::string error;
    ASSERT_TRUE(ParseWav(eight.Bytes(), sound, error)) << error;
    EXPECT_EQ(sound.sampleRate, 22050);
    EXPECT_EQ(sound.bitsPerSample, 8);
    EXPECT_EQ(sound.samples, (std::vector<double>{-1.0, 0.0, 127.0 / 128, -0.5})) << "unsigned: 128 is silence";

    Image sixteen;
    // Pairs with the low byte first: $8000 is -32768, $0000 is 0, $7FFF is 32767 and $4000 is
    // 16384, or 0.5 of full scale.
    sixteen.data = {0x00, 0x80, 0x00, 0x00, 0xFF, 0x7F, 0x00, 0x40};
    // A chunk of odd length before the data, padded to an even one.
    sixteen.between = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    // `sound` still holds the 8-bit result here, so the four samples expected below also show that
    // parsing replaces the old ones.
    ASSERT_TRUE(ParseWav(sixteen.Bytes(), sound, error)) << error;
    EXPECT_EQ(sound.sampleRate, 48000);
    EXPECT_EQ(sound.bitsPerSample, 16);
    EXPECT_EQ(sound.samples, (std::vector<double>{-1.0, 0.0, 32767.0 / 32768, 0.5})) << "signed, little-endian";
}

TEST(WavReaderTest, RefusesWhatItCannotRead) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;  // part of the message
    };
    auto with = [](auto change) {
        Image image;
        image.data = {1, 2, 3, 4};
        change(image);
        return image.Bytes();
    };
    std::vector<uint8_t> notWave = with([](Image&) {});
    notWave[8] = 'X';
    std::vector<uint8_t> cut = with([](Image&) {});
    // Drops the last data byte while the chunk still announces four.
    cut.resize(cut.size() - 1);
    std::vector<uint8_t> formatOnly = with([](Image&) {});
    // Keeps the 12-byte RIFF header, the 8-byte chunk header and the 16 bytes of format, which
    // ends the image just before the data chunk.
    formatOnly.resize(12 + 8 + 16);
    const Case cases[] = {
        {"empty", {}, "not a RIFF/WAVE file"},
        {"not WAVE", notWave, "not a RIFF/WAVE file"},
        {"stereo", with([](Image& i) { i.channels = 2; }), "2 channels"},
        {"24 bits", with([](Image& i) { i.bits = 24; }), "24 bits"},
        {"floating point", with([](Image& i) { i.format = 3; }), "format 3 is not PCM"},
        {"rate 0", with([](Image& i) { i.rate = 0; }), "at 0 Hz"},
        {"data before format", with([](Image& i) { i.dataFirst = true; }), "before the format"},
        {"data past the end", with([](Image& i) { i.announced = 0xFFFFFFF0; }), "4294967280 bytes; 4 are"},
        {"data cut short", cut, "4 bytes; 3 are"},
        {"no data", formatOnly, "no data chunk"},
        {"a chunk past the end", with([](Image& i) { i.between = {'L', 'I', 'S', 'T', 0xFF, 0xFF, 0, 0}; }),
         "65535 bytes"},
    };
    for (const Case& c : cases) {
        WavSound sound;
        std::string error;
        EXPECT_FALSE(ParseWav(c.bytes, sound, error)) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
        EXPECT_TRUE(sound.samples.empty()) << c.name;
    }
    WavSound sound;
    std::string error;
    EXPECT_FALSE(ReadWav("/nonexistent/varnix.wav", sound, error));
    EXPECT_NE(error.find("/nonexistent/varnix.wav"), std::string::npos) << error;
}

}  // namespace
