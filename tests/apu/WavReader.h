#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A mono PCM sound as read from a WAV file, in full-scale units: an 8-bit
// (unsigned) sample reads as (byte - 128) / 128, a 16-bit (signed) one as
// value / 32768, so silence is exactly 0 in both.
struct WavSound {
    double sampleRate = 0;
    int bitsPerSample = 0;
    std::vector<double> samples;
};

// Reads a RIFF/WAVE image: its "fmt " chunk (PCM, one channel, 8 or 16
// bits, any rate) and its "data" chunk; other chunks are passed over. A
// stream of unknown length (RIFF and data sizes $FFFFFFFF) has its data
// run to the end of the bytes. False with the reason in `error` for anything
// else, any other chunk that runs past the end among it.
bool ParseWav(const std::vector<uint8_t>& bytes, WavSound& sound, std::string& error);

// ParseWav on the file at `path`; a file that cannot be read is refused too.
bool ReadWav(const std::string& path, WavSound& sound, std::string& error);
