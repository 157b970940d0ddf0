#include "apu/WavSoundRenderer.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <utility>

namespace {

constexpr uint32_t FORMAT_CHUNK_SIZE = 16;
constexpr uint16_t FORMAT_PCM = 1;
constexpr uint16_t CHANNELS = 1;
constexpr uint16_t BITS_PER_SAMPLE = 8;
constexpr size_t HEADER_SIZE = 44;

void PutLittleEndian(std::array<uint8_t, HEADER_SIZE>& header, size_t offset, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) header[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

void PutTag(std::array<uint8_t, HEADER_SIZE>& header, size_t offset, const char (&tag)[5]) {
    for (size_t i = 0; i < 4; ++i) header[offset + i] = static_cast<uint8_t>(tag[i]);
}

}  // namespace

CWavSoundRenderer::CWavSoundRenderer(std::string path)
    : CSoundRecorder(static_cast<size_t>(SAMPLE_RATE) * 60), m_path(std::move(path)) {}

CWavSoundRenderer::~CWavSoundRenderer() {
    if (m_initialized) Save();
}

bool CWavSoundRenderer::Initialize() {
    CSoundRecorder::Initialize();
    // Playback starts 441 samples behind the first written sample; until
    // that sample is reached the listener hears silence.
    m_stream.assign(static_cast<size_t>(WRITE_AHEAD_SAMPLES), 0);
    m_initialized = Save();
    return m_initialized;
}

bool CWavSoundRenderer::Save() const {
    // RIFF sizes are 32-bit; a stream beyond that (over 54 hours) keeps its
    // first 4 GB less the header.
    const size_t dataSize = std::min<size_t>(m_stream.size(), 0xFFFFFFFFu - HEADER_SIZE - 1);
    const size_t padding = dataSize & 1;  // chunks are padded to an even length
    std::array<uint8_t, HEADER_SIZE> header{};
    PutTag(header, 0, "RIFF");
    PutLittleEndian(header, 4, static_cast<uint32_t>(HEADER_SIZE - 8 + dataSize + padding), 4);
    PutTag(header, 8, "WAVE");
    PutTag(header, 12, "fmt ");
    PutLittleEndian(header, 16, FORMAT_CHUNK_SIZE, 4);
    PutLittleEndian(header, 20, FORMAT_PCM, 2);
    PutLittleEndian(header, 22, CHANNELS, 2);
    PutLittleEndian(header, 24, SAMPLE_RATE, 4);
    PutLittleEndian(header, 28, SAMPLE_RATE * CHANNELS * BITS_PER_SAMPLE / 8, 4);
    PutLittleEndian(header, 32, CHANNELS * BITS_PER_SAMPLE / 8, 2);
    PutLittleEndian(header, 34, BITS_PER_SAMPLE, 2);
    PutTag(header, 36, "data");
    PutLittleEndian(header, 40, static_cast<uint32_t>(dataSize), 4);

    std::ofstream file(m_path, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    file.write(reinterpret_cast<const char*>(m_stream.data()), static_cast<std::streamsize>(dataSize));
    if (padding != 0) file.put('\0');
    return static_cast<bool>(file);
}
