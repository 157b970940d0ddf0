#pragma once

#include <SDL.h>

#include <cstdint>
#include <deque>
#include <functional>

#include "app/Application.h"
#include "app/FramePacer.h"
#include "app/host/SdlGamepads.h"
#include "apu/PerformanceCounter.h"
#include "ppu/host/GLRenderer.h"

// The desktop host: an SDL window with an OpenGL context, the menu bar and
// dialogs drawn with Dear ImGui, SDL's keyboard and game-controller events
// turned into the shell's messages, and the pacing of the window's redraws.
class CSdlHost : public CAppHost, public CVideoWindow {
public:
    CSdlHost() = default;
    ~CSdlHost() override;

    CSdlHost(const CSdlHost&) = delete;
    CSdlHost& operator=(const CSdlHost&) = delete;

    bool CreateMainWindow(const char* title) override;
    void SetWindowTitle(const std::string& title) override;
    // The desktop's own resolution: no mode switch, the picture is scaled.
    bool SetFullscreen(bool fullscreen) override;
    CRenderer* CreateVideoOutput() override;
    CSoundRenderer* CreateSoundOutput() override;
    CPerformanceCounter* PerformanceCounter() override { return &m_counter; }

    // Pending SDL events that are no message of the shell (mouse motion and
    // buttons, window events) go to the menu and dialogs without using up
    // the pass, so a stream of mouse motion cannot delay a key.
    bool PeekMessage(AppMessage& message) override;
    void PostQuitMessage(int code) override;
    void DestroyWindow() override;
    void WaitForMessageOrRedraw() override;

    void MessageBox(const char* text, const char* caption) override;
    bool GetOpenFileName(const OpenFileRequest& request, std::string& path) override;
    int DialogBox(const AboutBox& box, DialogProcedure procedure) override;

    bool HasGLContext() override { return m_context != nullptr; }
    void PresentWindow() override;

    // Draws one picture of the window into its back buffer, without showing
    // it: the menu bar (not in fullscreen), the console's picture in whole
    // multiples centred below it with black around, and an open dialog,
    // which says whether it stays open.
    void RenderWindow();
    // The window's height taken by the menu bar in the last picture, in pixels.
    int MenuBarPixels() const { return m_menuPixels; }
    SDL_Window* Window() const { return m_window; }
    // The joypad (0 or 1) a game controller drives; -1 for none.
    int JoypadOf(SDL_JoystickID id) const { return m_gamepads.JoypadOf(id); }

private:
    // RenderWindow, then shows it.
    void DrawWindow();
    float DrawMenuBar();
    // Runs a modal dialog: the window keeps being drawn and paced, the shell
    // gets no messages (key releases and a close request wait in the queue
    // for after the dialog) until `dialog` returns false. Its argument asks
    // the dialog to close as if cancelled.
    void RunModal(const std::function<bool(bool cancel)>& dialog);
    bool TranslateEvent(const SDL_Event& event, AppMessage& message);
    void Sleep(int64_t nanoseconds);

    SDL_Window* m_window = nullptr;
    SDL_GLContext m_context = nullptr;
    bool m_sdlReady = false;
    bool m_imguiReady = false;
    bool m_windowDestroyed = false;
    CGLRenderer* m_video = nullptr;  // owned by the shell
    CMonotonicCounter m_counter;
    CFramePacer m_pacer;

    std::deque<AppMessage> m_messages;
    bool m_quitPosted = false;
    int m_quitCode = 0;
    bool m_closeQueued = false;

    bool m_menuOpen = false;   // a menu of the menu bar was open in the last picture
    bool m_closeMenu = false;  // Escape asked for it to close

    bool m_fullscreen = false;
    int m_menuPixels = 0;

    std::function<bool(bool)> m_dialog;
    bool m_cancelDialog = false;
    // Keys pressed since the dialog's last picture, in order: Enter, Escape,
    // Up, Down and Backspace. They are taken from the events themselves: a
    // key pressed and released between two pictures would be missed in
    // ImGui's key states.
    std::vector<int> m_dialogKeys;
    bool DialogKey(int virtualKey) const;

    CSdlGamepads m_gamepads;
};
