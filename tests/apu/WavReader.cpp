/*
 * Turns a mono 8- or 16-bit PCM WAV into samples scaled to -1 up to just below 1. ReadWav loads
 * the whole file into memory and hands it to ParseWav, which checks the RIFF header and then walks
 * the chunks in file order. The format chunk has to come before the data chunk, because its sample
 * width decides how the data is decoded. Both return false with a reason in `error`; on success
 * `error` is left as it was.
 */
#include "apu/WavReader.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

constexpr size_t RIFF_HEADER_BYTES = 12;
constexpr size_t CHUNK_HEADER_BYTES = 8;
// The fields ParseWav reads end here: the bits per sample take bytes 14 and 15 of the chunk.
constexpr size_t FORMAT_BYTES = 16;
// The RIFF and data sizes of a stream whose length was not known when its
// header was written.
constexpr uint32_t UNKNOWN_SIZE = 0xFFFFFFFFu;
constexpr uint32_t FORMAT_PCM = 1;

// Builds the value from the highest byte down, so bytes 10 27 (hex) give 0x2710, or 10000. The
// caller makes sure that `size` bytes, at most 4, exist at `offset`.
uint32_t LittleEndian(const std::vector<uint8_t>& bytes, size_t offset, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[offset + static_cast<size_t>(i)];
    return value;
}

// The array reference takes only four-character literals plus their terminator, hence the trailing
// space in "fmt ".
bool HasTag(const std::vector<uint8_t>& bytes, size_t offset, const char (&tag)[5]) {
    for (size_t i = 0; i < 4; ++i) {
        if (bytes[offset + i] != static_cast<uint8_t>(tag[i])) return false;
    }
    return true;
}

}  // namespace

bool ParseWav(const std::vector<uint8_t>& bytes, WavSound& sound, std::string& error) {
    // Clears an earlier result first; a later failure can still leave the rate and bit depth
    // filled in.
    sound = WavSound{};
    if (bytes.size() < RIFF_HEADER_BYTES || !HasTag(bytes, 0, "RIFF") || !HasTag(bytes, 8, "WAVE")) {
        error = "not a RIFF/WAVE file";
        return false;
    }
    bool haveFormat = false;
    uint32_t channels = 0;
    const bool streamed = LittleEndian(bytes, 4, 4) == UNKNOWN_SIZE;
    // Needing a whole chunk header keeps the tag and size reads in bounds and `bytes.size() -
    // body` from wrapping below zero. Fewer than 8 trailing bytes end the walk.
    for (size_t offset = RIFF_HEADER_BYTES; offset + CHUNK_HEADER_BYTES <= bytes.size();) {
        size_t size = LittleEndian(bytes, offset + 4, 4);
        const size_t body = offset + CHUNK_HEADER_BYTES;
        // A stream written where its writer could not go back to the header
        // announces unknown sizes: its data runs to the end.
        if (streamed && HasTag(bytes, offset, "data") && size == UNKNOWN_SIZE) size = std::min(size, bytes.size() - body);
        if (size > bytes.size() - body) {
            error = "a chunk announces " + std::to_string(size) + " bytes; " + std::to_string(bytes.size() - body) +
                    " are there";
            return false;
        }
        if (HasTag(bytes, offset, "fmt ")) {
            if (size < FORMAT_BYTES) {
                error = "the format chunk is too short";
                return false;
            }
            if (const uint32_t format = LittleEndian(bytes, body, 2); format != FORMAT_PCM) {
                error = "format " + std::to_string(format) + " is not PCM";
                return false;
            }
            channels = LittleEndian(bytes, body + 2, 2);
            const uint32_t rate = LittleEndian(bytes, body + 4, 4);
            sound.sampleRate = rate;
            sound.bitsPerSample = static_cast<int>(LittleEndian(bytes, body + 14, 2));
            if (channels != 1 || (sound.bitsPerSample != 8 && sound.bitsPerSample != 16) || rate == 0) {
                error = std::to_string(channels) + " channels of " + std::to_string(sound.bitsPerSample) + " bits at " +
                        std::to_string(rate) + " Hz: not mono 8- or 16-bit";
                return false;
            }
            haveFormat = true;
        } else if (HasTag(bytes, offset, "data")) {
            if (!haveFormat) {
                error = "the data chunk comes before the format chunk";
                return false;
            }
            // The format check let through only 8 or 16 bits, so this is 1 or 2. The division
            // below drops an incomplete last sample: 5 bytes of 16-bit data give 2 samples.
            const size_t bytesPerSample = static_cast<size_t>(sound.bitsPerSample / 8);
            sound.samples.resize(size / bytesPerSample);
            for (size_t i = 0; i < sound.samples.size(); ++i) {
                if (bytesPerSample == 1) {
                    // 8-bit samples are unsigned around 128: 0 becomes -1, 128 becomes 0.
                    sound.samples[i] = (static_cast<double>(bytes[body + i]) - 128) / 128;
                } else {
                    // The cast restores the sign: 0x8000 becomes -32768, which scales to -1.
                    const auto value = static_cast<int16_t>(LittleEndian(bytes, body + 2 * i, 2));
                    sound.samples[i] = static_cast<double>(value) / 32768;
                }
            }
            // The first data chunk ends the parse; whatever follows it is not looked at.
            return true;
        }
        // Chunks are padded to an even length.
        offset = body + size + (size & 1);
    }
    error = haveFormat ? "no data chunk" : "no format chunk";
    return false;
}

bool ReadWav(const std::string& path, WavSound& sound, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (!ParseWav(bytes, sound, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}
