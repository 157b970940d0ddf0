#include "app/MemoryRenderer.h"

#include <algorithm>

#include "ppu/PPU.h"

bool CMemoryRenderer::Initialize() {
    for (auto& buffer : m_buffers) std::fill(buffer.begin(), buffer.end(), 0u);
    ++m_initializeCount;
    Lend();
    return true;
}

void CMemoryRenderer::EndFrame() {
    ++m_endFrameCount;
    std::swap(m_lent, m_finished);
    Lend();
}

void CMemoryRenderer::GetFrameBuffer(uint32_t** bits, int* pitch) {
    *bits = m_buffers[m_lent].data();
    *pitch = WIDTH * static_cast<int>(sizeof(uint32_t));
}

void CMemoryRenderer::Lend() {
    if (m_connectedPpu == nullptr) return;
    m_connectedPpu->LendFrameBuffer(m_buffers[m_lent].data(), WIDTH);
}

CMemorySoundRenderer::CMemorySoundRenderer() {
    // Ten seconds up front, so that a default headless run appends without
    // reallocating.
    m_stream.reserve(static_cast<size_t>(SAMPLE_RATE) * 10);
}

bool CMemorySoundRenderer::Initialize() {
    ++m_initializeCount;
    return true;
}

int32_t CMemorySoundRenderer::SetVolume(int32_t percent) {
    m_volume = percent;
    return 0;
}

int32_t CMemorySoundRenderer::Write(const uint8_t* samples, uint32_t count) {
    m_stream.insert(m_stream.end(), samples, samples + count);
    return 0;
}

void CMemorySoundRenderer::Rewind(uint32_t count) {
    m_stream.resize(m_stream.size() - std::min<size_t>(count, m_stream.size()));
}
