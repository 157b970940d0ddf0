#include "ppu/host/GLRenderer.h"

#define GL_GLEXT_PROTOTYPES 1
#include <SDL_opengl.h>

#include "ppu/PPU.h"

namespace {

constexpr GLsizeiptr FRAME_BYTES = CGLRenderer::FRAME_SIZE * CGLRenderer::FRAME_SIZE * 4;

bool FramebufferComplete(GLuint framebuffer) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return complete;
}

GLuint MakeTexture(int width, int height) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

GLuint MakeFramebuffer(GLuint texture) {
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return framebuffer;
}

}  // namespace

CGLRenderer::~CGLRenderer() { ReleaseResources(); }

void CGLRenderer::LendToPpu(uint32_t* bits, int pitchInPixels) {
    if (m_connectedPpu == nullptr) return;
    m_connectedPpu->LendFrameBuffer(bits, pitchInPixels);
}

void CGLRenderer::UnlockFrameSurface() {
    if (!m_locked) return;
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, m_pixelBuffer);
    glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    m_lockedBits = nullptr;
    m_lockedPitch = 0;
    m_locked = false;
}

void CGLRenderer::LockFrameSurface() {
    if (m_locked || !m_ready) return;
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, m_pixelBuffer);
    // Without an invalidate flag the buffer keeps its contents, so the rows
    // the PPU never writes stay black.
    void* bits = glMapBufferRange(GL_PIXEL_UNPACK_BUFFER, 0, FRAME_BYTES, GL_MAP_WRITE_BIT);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    if (bits == nullptr) {
        // No buffer to lend: the PPU's pixels go nowhere until the next lock.
        LendToPpu(nullptr, 0);
        return;
    }
    m_lockedBits = static_cast<uint32_t*>(bits);
    m_lockedPitch = FRAME_SIZE * 4;
    m_locked = true;
    LendToPpu(m_lockedBits, m_lockedPitch >> 2);
}

bool CGLRenderer::ClearFrameSurface() {
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, m_pixelBuffer);
    void* bits = glMapBufferRange(GL_PIXEL_UNPACK_BUFFER, 0, FRAME_BYTES, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
    if (bits != nullptr) {
        auto* pixels = static_cast<uint32_t*>(bits);
        for (int i = 0; i < FRAME_SIZE * FRAME_SIZE; ++i) pixels[i] = 0;
        glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
    }
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    return bits != nullptr;
}

void CGLRenderer::ReleaseResources() {
    // The PPU is not touched: at teardown it is already gone, and
    // Initialize lends it the new buffer (or none) right after.
    if (m_pixelBuffer != 0) {
        UnlockFrameSurface();
        glDeleteFramebuffers(1, &m_frameFramebuffer);
        glDeleteFramebuffers(1, &m_backFramebuffer);
        glDeleteTextures(1, &m_frameTexture);
        glDeleteTextures(1, &m_backTexture);
        glDeleteBuffers(1, &m_pixelBuffer);
    }
    m_frameFramebuffer = m_backFramebuffer = m_frameTexture = m_backTexture = m_pixelBuffer = 0;
    m_ready = false;
}

bool CGLRenderer::Initialize() {
    if (!m_window.HasGLContext()) {
        LendToPpu(nullptr, 0);
        return false;
    }
    ReleaseResources();

    glGenBuffers(1, &m_pixelBuffer);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, m_pixelBuffer);
    glBufferData(GL_PIXEL_UNPACK_BUFFER, FRAME_BYTES, nullptr, GL_STREAM_DRAW);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    m_frameTexture = MakeTexture(FRAME_SIZE, FRAME_SIZE);
    m_backTexture = MakeTexture(BACK_BUFFER_WIDTH, BACK_BUFFER_HEIGHT);
    m_frameFramebuffer = MakeFramebuffer(m_frameTexture);
    m_backFramebuffer = MakeFramebuffer(m_backTexture);
    if (glGetError() != GL_NO_ERROR || !FramebufferComplete(m_frameFramebuffer) ||
        !FramebufferComplete(m_backFramebuffer) || !ClearFrameSurface()) {
        ReleaseResources();
        LendToPpu(nullptr, 0);
        return false;
    }

    // Black frame texture and back buffer.
    glBindFramebuffer(GL_FRAMEBUFFER, m_backFramebuffer);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, m_frameFramebuffer);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    m_ready = true;
    if (m_connectedSystem != nullptr) LockFrameSurface();
    return true;
}

void CGLRenderer::EndFrame() {
    if (!m_ready) return;
    UnlockFrameSurface();
    // The upload reads the pixel buffer on the device: no copy of the
    // picture is made on the processor.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, m_pixelBuffer);
    glBindTexture(GL_TEXTURE_2D, m_frameTexture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, FRAME_SIZE, FRAME_SIZE, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);

    // Both textures keep the picture's top row first; 256 x 256 onto the
    // 511 x 511 rectangle at column 64, point sampled.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_frameFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_backFramebuffer);
    glBlitFramebuffer(0, 0, FRAME_SIZE, FRAME_SIZE, PICTURE_LEFT, 0, PICTURE_LEFT + PICTURE_SIZE, PICTURE_SIZE,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    LockFrameSurface();
}

void CGLRenderer::Present() { m_window.PresentWindow(); }

void CGLRenderer::GetFrameBuffer(uint32_t** bits, int* pitch) {
    *bits = m_lockedBits;
    *pitch = m_lockedPitch;
}

bool CGLRenderer::ReadPicture(uint32_t* pixels) {
    if (!m_ready || !m_window.HasGLContext()) return false;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_frameFramebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // The frame texture's first row is the picture's top row.
    glReadPixels(0, 0, FRAME_SIZE, VISIBLE_ROWS, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (int i = 0; i < FRAME_SIZE * VISIBLE_ROWS; ++i) pixels[i] &= 0x00FFFFFFu;
    return glGetError() == GL_NO_ERROR;
}

void CGLRenderer::DrawBackBuffer(int x, int y, int width, int height) {
    if (!m_ready || width <= 0 || height <= 0) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_backFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The back buffer's first row is the top of the picture, the window's
    // first row its bottom: the blit turns it upright.
    glBlitFramebuffer(0, 0, BACK_BUFFER_WIDTH, BACK_BUFFER_HEIGHT, x, y + height, x + width, y, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void CGLRenderer::DrawPicture(int x, int y, int width, int height) {
    if (!m_ready || width <= 0 || height <= 0) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_frameFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The frame texture's first row is the top of the picture: upright as
    // for the back buffer.
    glBlitFramebuffer(0, 0, FRAME_SIZE, VISIBLE_ROWS, x, y + height, x + width, y, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}
