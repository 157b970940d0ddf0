#include "app/host/SdlHost.h"

#define GL_GLEXT_PROTOTYPES 1
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "app/EmulationPass.h"
#include "app/PictureViewport.h"
#include "app/host/X11Guard.h"
#include "apu/host/SDLSoundRenderer.h"

namespace {

// The menu's labels without the access-key marks.
std::string MenuLabel(const char* label) {
    std::string text;
    for (const char* c = label; *c != '\0'; ++c)
        if (*c != '&') text.push_back(*c);
    return text;
}

}  // namespace

CSdlHost::~CSdlHost() {
    // The shell is gone: nothing is left to write should the display go,
    // but a window destroyed from outside must not end the teardown.
    X11Guard::Install(nullptr);
    if (m_imguiReady) {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
    }
    // A window the X server already took cannot be destroyed again: SDL's
    // teardown would meet the error after it has given Xlib its own handler
    // back. The process ends next, which frees it all.
    if (X11Guard::WindowWasLost()) return;
    if (m_context != nullptr) SDL_GL_DeleteContext(m_context);
    if (m_window != nullptr) SDL_DestroyWindow(m_window);
    if (m_sdlReady) SDL_Quit();
    X11Guard::Uninstall();
}

bool CSdlHost::CreateMainWindow(const char* title) {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0 && SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "Cannot open a window: %s\n", SDL_GetError());
        return false;
    }
    m_sdlReady = true;
    // A window on the desktop, not a game that takes the screen: leave the
    // desktop's compositor on.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    const int pictureHeight = CGLRenderer::BACK_BUFFER_HEIGHT;
    m_window = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, CGLRenderer::BACK_BUFFER_WIDTH,
                                pictureHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    if (m_window == nullptr) {
        std::fprintf(stderr, "Cannot open a window: %s\n", SDL_GetError());
        return false;
    }
    m_context = SDL_GL_CreateContext(m_window);
    if (m_context == nullptr) {
        std::fprintf(stderr, "No OpenGL 3 context: %s\n", SDL_GetError());
        return false;
    }
    SDL_GL_MakeCurrent(m_window, m_context);

    SetPassPeriod(NTSC_FRAME_PERIOD);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // the program writes nothing but its log
    io.LogFilename = nullptr;
    // A window that draws only on events shows a steady caret.
    io.ConfigInputTextCursorBlink = false;
    ImGui::StyleColorsLight();
    const ImFont* font = io.Fonts->AddFontDefault();
    io.Fonts->Build();  // gives the font its size before the first frame
    ImGui_ImplSDL2_InitForOpenGL(m_window, m_context);
    ImGui_ImplOpenGL3_Init("#version 130");
    m_imguiReady = true;

    // The picture area of 640 x 511 lies below the menu bar.
    // (The menu bar is one frame high; before the first frame ImGui knows
    // the text height only from the built font.)
    const int menuHeight = static_cast<int>(std::lround(font->FontSize + 2.0f * ImGui::GetStyle().FramePadding.y));
    m_menuHeight = menuHeight;
    SDL_SetWindowSize(m_window, CGLRenderer::BACK_BUFFER_WIDTH, pictureHeight + menuHeight);
    SDL_SetWindowMinimumSize(m_window, 160, 128 + menuHeight);
    SDL_ShowWindow(m_window);
    return true;
}

void CSdlHost::SetPassPeriod(PassPeriod period) {
    if (m_context == nullptr) return;
    // Only a retrace at the console's rate paces the loop by itself;
    // anything else, or a display without one (SDL_GL_SetSwapInterval fails
    // under Xvfb), is paced by sleeping.
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(m_window);
    const double hertz =
        display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 ? static_cast<double>(mode.refresh_rate) : 0.0;
    const bool retrace = CFramePacer::RetraceMatches(hertz, period) && SDL_GL_SetSwapInterval(1) == 0;
    if (!retrace) SDL_GL_SetSwapInterval(0);
    m_pacer = CFramePacer(retrace, period);
}

void CSdlHost::SetDisplayLostHandler(std::function<void()> lastWords) {
    if (m_sdlReady) X11Guard::Install(std::move(lastWords));
}

void CSdlHost::SetWindowTitle(const std::string& title) {
    if (m_window != nullptr) SDL_SetWindowTitle(m_window, title.c_str());
}

bool CSdlHost::SetFullscreen(bool fullscreen) {
    if (m_window == nullptr) return false;
    if (fullscreen && !m_fullscreen) SDL_GetWindowSize(m_window, &m_windowedWidth, &m_windowedHeight);
    if (SDL_SetWindowFullscreen(m_window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) return false;
    // Without a window manager the window would keep the screen's size in
    // SDL's books, and the picture would be laid out for it.
    if (!fullscreen && m_fullscreen && m_windowedWidth > 0) SDL_SetWindowSize(m_window, m_windowedWidth, m_windowedHeight);
    m_fullscreen = fullscreen;
    return true;
}

int CSdlHost::WindowScale() {
    if (m_window == nullptr || m_fullscreen) return 0;
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(m_window, &width, &height);
    const PictureRect picture = PictureViewport(width, height - m_menuHeight);
    return picture.width / 256;
}

void CSdlHost::SetWindowScale(int scale) {
    if (m_window == nullptr || scale < 1) return;
    SDL_SetWindowSize(m_window, 320 * scale, 256 * scale - 1 + m_menuHeight);
}

CRenderer* CSdlHost::CreateVideoOutput() {
    m_video = new CGLRenderer(*this);
    return m_video;
}

CSoundRenderer* CSdlHost::CreateSoundOutput() { return new CSDLSoundRenderer(); }

void CSdlHost::Sleep(int64_t nanoseconds) {
    if (nanoseconds > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(nanoseconds));
}

void CSdlHost::DestroyWindow() {
    // The window only disappears: its OpenGL context lives on until the
    // outputs have released their device objects at teardown.
    if (m_window != nullptr) SDL_HideWindow(m_window);
    m_windowDestroyed = true;
}

float CSdlHost::DrawMenuBar() {
    float height = 0.0f;
    if (!ImGui::BeginMainMenuBar()) return height;
    ImGui::BeginDisabled(m_dialog != nullptr);
    const char* popup = nullptr;
    bool open = false;
    bool anyOpen = false;
    for (const MenuEntry& entry : MAIN_MENU) {
        if (popup == nullptr || std::strcmp(popup, entry.popup) != 0) {
            if (open) ImGui::EndMenu();
            popup = entry.popup;
            open = ImGui::BeginMenu(popup);
            if (open && m_closeMenu) ImGui::CloseCurrentPopup();
            anyOpen = anyOpen || open;
        }
        if (!open) continue;
        if (entry.label == nullptr) {
            ImGui::Separator();
        } else if (entry.command == IDM_RECENT_MENU) {
            if (ImGui::BeginMenu(MenuLabel(entry.label).c_str(), !m_recent.empty())) {
                for (size_t i = 0; i < m_recent.size(); ++i) {
                    ImGui::PushID(static_cast<int>(i));
                    if (ImGui::MenuItem(m_recent[i].c_str()))
                        m_messages.push_back({MessageType::Command, IDM_RECENT_FIRST + static_cast<int>(i), 0});
                    ImGui::PopID();
                }
                ImGui::EndMenu();
            }
        } else if (ImGui::MenuItem(MenuLabel(entry.label).c_str())) {
            m_messages.push_back({MessageType::Command, entry.command, 0});
        }
    }
    if (open) ImGui::EndMenu();
    ImGui::EndDisabled();
    m_menuOpen = anyOpen && !m_closeMenu;
    m_closeMenu = false;
    height = ImGui::GetWindowSize().y;
    ImGui::EndMainMenuBar();
    return height;
}

void CSdlHost::DrawWindow() {
    if (m_windowDestroyed || m_context == nullptr) return;
    RenderWindow();
    SDL_GL_SwapWindow(m_window);
    if (m_picturesToDraw > 0) --m_picturesToDraw;
}

void CSdlHost::RenderWindow() {
    if (m_windowDestroyed || m_context == nullptr) return;
    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(m_window, &width, &height);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, width, height);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    // In fullscreen the picture has the screen to itself; the keys still work.
    const float menuHeight = m_fullscreen ? 0.0f : DrawMenuBar();
    DrawNotice(0.0f, menuHeight);
    bool dialogOpen = true;
    if (m_dialog) dialogOpen = m_dialog(m_cancelDialog);
    ImGui::Render();

    m_menuPixels = static_cast<int>(std::lround(menuHeight * ImGui::GetIO().DisplayFramebufferScale.y));
    const int areaHeight = height - m_menuPixels;
    const PictureRect picture = PictureViewport(width, areaHeight);
    // The area lies at the bottom of the framebuffer, whose rows count upwards.
    if (m_video != nullptr && picture.width > 0)
        m_video->DrawPicture(picture.x, areaHeight - picture.y - picture.height, picture.width, picture.height);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (!dialogOpen) m_dialog = nullptr;
}

void CSdlHost::PresentWindow() {
    DrawWindow();
    Sleep(m_pacer.SleepAfterSwap(m_counter.Now()));
}

void CSdlHost::WaitForMessageOrRedraw() {
    if (!m_messages.empty() || m_quitPosted) return;
    if (m_picturesToDraw == 0) {
        // Nothing changed since the last picture: sleep until an event
        // arrives; the next pass takes it.
        SDL_WaitEventTimeout(nullptr, IDLE_WAIT_MILLISECONDS);
        return;
    }
    const int64_t wait = m_pacer.TimeUntilDue(m_counter.Now());
    if (wait > 0) {
        const int milliseconds = static_cast<int>((wait + 999999) / 1000000);
        if (SDL_WaitEventTimeout(nullptr, milliseconds) != 0) return;
        // SDL's wait ends on whole milliseconds; the rest is slept out.
        Sleep(m_pacer.TimeUntilDue(m_counter.Now()));
    }
    DrawWindow();
    m_pacer.PassShown(m_counter.Now());
}

void CSdlHost::RunModal(const std::function<bool(bool cancel)>& dialog) {
    m_dialog = dialog;
    m_cancelDialog = false;
    m_picturesToDraw = PICTURES_AFTER_EVENT;
    while (m_dialog) {
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            NoteEvent(event);
            std::deque<AppMessage> padMessages;
            if (m_gamepads.HandleEvent(event, padMessages)) {
                // Released joypad buttons must not stay held after the dialog.
                for (const AppMessage& padMessage : padMessages)
                    if (padMessage.pressed == 0) m_messages.push_back(padMessage);
                continue;
            }
            AppMessage message;
            if (!TranslateEvent(event, message)) continue;
            if (message.type == MessageType::KeyDown) m_dialogAnyKeys.push_back(message.value);
            if (message.type == MessageType::KeyDown &&
                (message.value == VK_RETURN || message.value == VK_ESCAPE || message.value == VK_UP ||
                 message.value == VK_DOWN || message.value == VK_BACK))
                m_dialogKeys.push_back(message.value);
            // The main window takes no input while the dialog is up; what
            // must not get lost waits for after it.
            if (message.type == MessageType::Close) {
                m_cancelDialog = true;
                m_messages.push_back(message);
            } else if (message.type == MessageType::KeyUp) {
                m_messages.push_back(message);
            }
        }
        if (m_windowDestroyed) break;
        if (m_picturesToDraw == 0) {
            // The dialog looks as it did: wait for the next event.
            SDL_WaitEventTimeout(nullptr, IDLE_WAIT_MILLISECONDS);
            continue;
        }
        DrawWindow();
        m_dialogKeys.clear();
        m_dialogAnyKeys.clear();
        Sleep(m_pacer.SleepAfterSwap(m_counter.Now()));
    }
    m_dialog = nullptr;
    m_cancelDialog = false;
    m_dialogKeys.clear();
    m_dialogAnyKeys.clear();
}

