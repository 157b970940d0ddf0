/*
 * Keeps two pictures in memory and swaps their roles at each frame end.
 */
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

bool CMemoryRenderer::ReadPicture(uint32_t* pixels) {
    std::copy_n(FinishedPicture(), WIDTH * VISIBLE_HEIGHT, pixels);
    return true;
}

void CMemoryRenderer::Lend() {
    // Connect has to come before Initialize for the first frame to be lent.
    if (m_connectedPpu == nullptr) return;
    // The row length here is 256 pixels, while GetFrameBuffer reports 1024 bytes.
    m_connectedPpu->LendFrameBuffer(m_buffers[m_lent].data(), WIDTH);
}
