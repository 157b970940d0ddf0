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
// SdlHost.cpp holds the window, its drawing, pacing and the modal loop;
// SdlInput.cpp the events and the message queue; SdlDialogs.cpp the dialogs;
// SdlGamepads.cpp the game controllers.
class CSdlHost : public CAppHost, public CVideoWindow {
public:
    static constexpr int PICTURES_AFTER_EVENT = 3;
    // An idle window still looks at the clock this often, so that nothing
    // can leave it asleep for good.
    static constexpr int IDLE_WAIT_MILLISECONDS = 500;

    CSdlHost() = default;
    ~CSdlHost() override;

    CSdlHost(const CSdlHost&) = delete;
    CSdlHost& operator=(const CSdlHost&) = delete;

    // --- Window and outputs (SdlHost.cpp) ---
    bool CreateMainWindow(const char* title) override;
    void SetWindowTitle(const std::string& title) override;
    // The desktop's own resolution: no mode switch, the picture is scaled.
    bool SetFullscreen(bool fullscreen) override;
    // The picture's whole multiple in the picture area now.
    int WindowScale() override;
    // A window of 320 x 256 points per multiple less one row (640 x 511 at
    // 2, the size it opens at) below the menu bar.
    void SetWindowScale(int scale) override;
    void SetRecentCartridges(const std::vector<std::string>& paths) override { m_recent = paths; }
    CRenderer* CreateVideoOutput() override;
    CSoundRenderer* CreateSoundOutput() override;
    CPerformanceCounter* PerformanceCounter() override { return &m_counter; }

    // --- Messages (SdlInput.cpp) ---
    // Pending SDL events that are no message of the shell (mouse motion and
    // buttons, window events) go to the menu and dialogs without using up
    // the pass, so a stream of mouse motion cannot delay a key.
    bool PeekMessage(AppMessage& message) override;
    void PostQuitMessage(int code) override;

    // --- Window lifetime, drawing and pacing (SdlHost.cpp) ---
    void DestroyWindow() override;
    // With nothing loaded: draws only while pictures are due after an
    // event, and otherwise sleeps until the next one.
    void WaitForMessageOrRedraw() override;
    // Waits for the retrace where the display refreshes at the period's
    // rate, else sleeps to its deadlines.
    void SetPassPeriod(PassPeriod period) override;
    // On X11: a window destroyed from outside becomes a close request, a
    // lost connection runs `lastWords` and ends the process with 0.
    void SetDisplayLostHandler(std::function<void()> lastWords) override;
    void SetBindings(const CBindings& bindings) override { m_gamepads.SetBindings(bindings); }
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

    // --- Dialogs (SdlDialogs.cpp) ---
    // Drawn at the picture's top left over a dark box until it expires.
    void ShowNotice(const std::string& text) override;
    // The notice on the picture now; empty when none.
    const std::string& Notice() const { return m_notice; }
    void MessageBox(const char* text, const char* caption) override;
    bool GetOpenFileName(const OpenFileRequest& request, std::string& path) override;
    int DialogBox(const AboutBox& box, DialogProcedure procedure) override;
    // A table of every joypad button and action with its keys; "Ãndern"
    // waits for the next key, "Leeren" unbinds, "Standard" brings back the
    // keys as they come.
    bool EditBindings(CBindingEditor& editor) override;

private:
    // RenderWindow, then shows it.
    void DrawWindow();
    float DrawMenuBar();
    // Runs a modal dialog: the window keeps being drawn and paced, the shell
    // gets no messages (key releases and a close request wait in the queue
    // for after the dialog) until `dialog` returns false. Its argument asks
    // the dialog to close as if cancelled. Between events it draws nothing
    // and waits.
    void RunModal(const std::function<bool(bool cancel)>& dialog);
    void Sleep(int64_t nanoseconds);
    // SdlInput.cpp: hands an event to the menu and dialogs and notes that
    // the window must be drawn again; a shell message for an SDL event
    // (false: none).
    void NoteEvent(const SDL_Event& event);
    bool TranslateEvent(const SDL_Event& event, AppMessage& message);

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

    // Pictures still to draw since the last event. Between events nothing in
    // the window changes, so an idle window or a dialog draws nothing and
    // waits; ImGui needs a few pictures to settle a change (a menu opening,
    // a hover), hence more than one.
    int m_picturesToDraw = 0;

    bool m_menuOpen = false;   // a menu of the menu bar was open in the last picture
    bool m_closeMenu = false;  // Escape asked for it to close

    std::vector<std::string> m_recent;  // the "Zuletzt geöffnet" submenu
    int m_menuHeight = 0;               // the menu bar's height in points, as the window opened
    bool m_fullscreen = false;
    int m_windowedWidth = 0;  // the window's size before fullscreen
    int m_windowedHeight = 0;
    int m_menuPixels = 0;

    std::function<bool(bool)> m_dialog;
    bool m_cancelDialog = false;
    // Keys pressed since the dialog's last picture, in order: Enter, Escape,
    // Up, Down and Backspace. They are taken from the events themselves: a
    // key pressed and released between two pictures would be missed in
    // ImGui's key states.
    std::vector<int> m_dialogKeys;
    std::vector<int> m_dialogAnyKeys;  // every key pressed since the dialog's last picture
    // SdlDialogs.cpp: whether the key was pressed since the last picture.
    bool DialogKey(int virtualKey) const;

    CSdlGamepads m_gamepads;

    std::string m_notice;
    int64_t m_noticeUntil = 0;  // on m_counter's clock
    // SdlDialogs.cpp: draws the notice at (x, y) in window points, or
    // forgets it once it has expired.
    void DrawNotice(float x, float y);
};
