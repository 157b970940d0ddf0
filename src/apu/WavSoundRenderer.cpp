#include "apu/WavSoundRenderer.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t FORMAT_CHUNK_SIZE = 16;
constexpr uint16_t FORMAT_PCM = 1;
constexpr uint16_t CHANNELS = 1;
constexpr uint16_t BITS_PER_SAMPLE = 16;
constexpr size_t HEADER_SIZE = CWavSoundRenderer::HEADER_BYTES;
// The most sample bytes whose padded chunk still fits the 32-bit RIFF size.
// What a stream whose length is unknown gives as its RIFF and data sizes.
constexpr uint32_t UNKNOWN_SIZE = 0xFFFFFFFFu;
constexpr uint32_t MAX_DATA_BYTES = (0xFFFFFFFFu - HEADER_SIZE) & ~1u;

void PutLittleEndian(std::array<uint8_t, HEADER_SIZE>& header, size_t offset, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) header[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

void PutTag(std::array<uint8_t, HEADER_SIZE>& header, size_t offset, const char (&tag)[5]) {
    for (size_t i = 0; i < 4; ++i) header[offset + i] = static_cast<uint8_t>(tag[i]);
}

std::array<uint8_t, HEADER_SIZE> Header(uint32_t dataSize) {
    const uint32_t padding = dataSize & 1;  // chunks are padded to an even length
    std::array<uint8_t, HEADER_SIZE> header{};
    PutTag(header, 0, "RIFF");
    PutLittleEndian(header, 4, static_cast<uint32_t>(HEADER_SIZE - 8 + dataSize + padding), 4);
    PutTag(header, 8, "WAVE");
    PutTag(header, 12, "fmt ");
    PutLittleEndian(header, 16, FORMAT_CHUNK_SIZE, 4);
    PutLittleEndian(header, 20, FORMAT_PCM, 2);
    PutLittleEndian(header, 22, CHANNELS, 2);
    PutLittleEndian(header, 24, CSoundRenderer::SAMPLE_RATE, 4);
    PutLittleEndian(header, 28, CSoundRenderer::SAMPLE_RATE * CHANNELS * BITS_PER_SAMPLE / 8, 4);
    PutLittleEndian(header, 32, CHANNELS * BITS_PER_SAMPLE / 8, 2);
    PutLittleEndian(header, 34, BITS_PER_SAMPLE, 2);
    PutTag(header, 36, "data");
    PutLittleEndian(header, 40, dataSize, 4);
    return header;
}

}  // namespace

CWavSoundRenderer::CWavSoundRenderer(std::string path) : CSoundRecorder(ONE_SECOND), m_file(std::move(path)) {}

bool CWavSoundRenderer::StartFile() {
    if (!m_opened) {
        m_opened = true;
        if (!m_file.Open()) return false;
        if (m_file.IsStream()) {
            // Nothing written to a pipe can be taken back: its header gives
            // the sizes of a stream of unknown length, all bits set, and a
            // stream started afresh goes on after what was written.
            std::array<uint8_t, HEADER_SIZE> header = Header(0);
            PutLittleEndian(header, 4, UNKNOWN_SIZE, 4);
            PutLittleEndian(header, 40, UNKNOWN_SIZE, 4);
            return m_file.Write(header.data(), header.size());
        }
    }
    if (m_file.IsStream()) return !m_file.Failed();
    m_dataBytes = 0;
    // The header's sizes are filled in by Save.
    const std::array<uint8_t, HEADER_SIZE> header = Header(0);
    return m_file.Truncate(0) && m_file.Write(header.data(), header.size());
}

bool CWavSoundRenderer::Initialize() {
    CSoundRecorder::Initialize();
    Restart();
    if (!StartFile()) return false;
    // Playback starts 960 samples behind the first written sample; until
    // that sample is reached the listener hears silence.
    const std::vector<int16_t> lead(static_cast<size_t>(WRITE_AHEAD_SAMPLES), 0);
    Write(lead.data(), static_cast<uint32_t>(lead.size()));
    return !m_file.Failed();
}

void CWavSoundRenderer::Commit(const int16_t* samples, size_t count) {
    // Little-endian whatever the machine, in pieces of a fixed buffer.
    std::array<uint8_t, 4096> bytes{};
    while (count != 0) {
        const size_t room = (MAX_DATA_BYTES - m_dataBytes) / 2;
        const size_t piece = std::min({count, bytes.size() / 2, room});
        if (piece == 0) return;
        for (size_t i = 0; i < piece; ++i) {
            const auto sample = static_cast<uint16_t>(samples[i]);
            bytes[2 * i] = static_cast<uint8_t>(sample);
            bytes[2 * i + 1] = static_cast<uint8_t>(sample >> 8);
        }
        if (!m_file.Write(bytes.data(), 2 * piece)) return;
        m_dataBytes += static_cast<uint32_t>(2 * piece);
        samples += piece;
        count -= piece;
    }
}

bool CWavSoundRenderer::Save() {
    // A stream never initialised still becomes a valid file.
    if (!m_opened) StartFile();
    Flush();
    if (m_file.IsStream()) return m_file.Commit();
    if ((m_dataBytes & 1) != 0) {
        const uint8_t padding = 0;
        m_file.Write(&padding, 1);
    }
    const std::array<uint8_t, HEADER_SIZE> header = Header(m_dataBytes);
    m_file.WriteAt(0, header.data(), header.size());
    return m_file.Commit();
}
