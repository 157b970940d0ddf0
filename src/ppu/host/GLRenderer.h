#pragma once

#include <cstdint>

#include "app/Renderer.h"

// What the video output needs of the window that shows its picture.
class CVideoWindow {
public:
    virtual ~CVideoWindow() = default;
    // The window's OpenGL context exists and is current.
    virtual bool HasGLContext() = 0;
    // Shows the window: the picture area (drawn by the video output's
    // DrawBackBuffer), the menu bar and any dialog; then waits until the next
    // pass is due.
    virtual void PresentWindow() = 0;
};

// The video output on OpenGL. The PPU draws straight into a mapped pixel
// buffer of 256 x 256 pixels; at every frame end the buffer is unmapped,
// uploaded to the frame texture on the device, stretched with point sampling
// onto the 640 x 511 back buffer at columns 64-574, and mapped again. Present
// shows the window, which draws the picture (DrawPicture) in whole multiples
// of the console's pixels.
class CGLRenderer : public CRenderer {
public:
    static constexpr int FRAME_SIZE = 256;
    static constexpr int VISIBLE_ROWS = 240;
    static constexpr int BACK_BUFFER_WIDTH = 640;
    static constexpr int BACK_BUFFER_HEIGHT = 511;
    static constexpr int PICTURE_LEFT = 64;
    static constexpr int PICTURE_SIZE = 511;

    explicit CGLRenderer(CVideoWindow& window) : m_window(window) {}
    ~CGLRenderer() override;

    CGLRenderer(const CGLRenderer&) = delete;
    CGLRenderer& operator=(const CGLRenderer&) = delete;

    // Releases the device objects of an earlier call and creates them anew:
    // a black frame buffer (rows 240-255 stay black for its life) and a black
    // back buffer; lends the frame buffer to a connected PPU. False, with no
    // buffer lent, when the window has no context or an object cannot be made.
    bool Initialize() override;
    void EndFrame() override;
    void Present() override;
    // The lent buffer and its pitch in bytes; null and 0 while none is lent.
    void GetFrameBuffer(uint32_t** bits, int* pitch) override;
    // Read back from the frame texture on the device.
    bool ReadPicture(uint32_t* pixels) override;

    // Draws the back buffer stretched over the rectangle of the window's
    // framebuffer whose lower left corner is (x, y), with point sampling.
    void DrawBackBuffer(int x, int y, int width, int height);

    // Draws the visible 256 x 240 of the last finished picture over the
    // rectangle of the window's framebuffer whose lower left corner is
    // (x, y), with point sampling.
    void DrawPicture(int x, int y, int width, int height);

    bool Ready() const { return m_ready; }

private:
    void ReleaseResources();
    void LockFrameSurface();
    void UnlockFrameSurface();
    bool ClearFrameSurface();
    void LendToPpu(uint32_t* bits, int pitchInPixels);

    CVideoWindow& m_window;
    bool m_ready = false;
    unsigned int m_pixelBuffer = 0;       // the frame buffer the PPU draws into
    unsigned int m_frameTexture = 0;      // its copy on the device
    unsigned int m_frameFramebuffer = 0;  // reads the frame texture
    unsigned int m_backTexture = 0;       // the 640 x 511 back buffer
    unsigned int m_backFramebuffer = 0;
    uint32_t* m_lockedBits = nullptr;
    int m_lockedPitch = 0;  // bytes
    bool m_locked = false;
};
