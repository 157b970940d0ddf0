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

#include "app/FileBrowser.h"
#include "app/PictureViewport.h"
#include "apu/host/SDLSoundRenderer.h"
#include "system/Controller.h"

namespace {

// The menu's labels without the access-key marks.
std::string MenuLabel(const char* label) {
    std::string text;
    for (const char* c = label; *c != '\0'; ++c)
        if (*c != '&') text.push_back(*c);
    return text;
}

// Windows virtual-key codes for SDL's key codes; 0 for keys the shell has no
// code for.
int VirtualKeyFor(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12) return 0x70 + (key - SDLK_F1);
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return 0x61 + (key - SDLK_KP_1);
    switch (key) {
        case SDLK_SPACE: return VK_SPACE;
        case SDLK_ESCAPE: return VK_ESCAPE;
        case SDLK_RETURN: return VK_RETURN;
        case SDLK_KP_ENTER: return VK_RETURN;
        case SDLK_TAB: return 0x09;
        case SDLK_BACKSPACE: return 0x08;
        case SDLK_LEFT: return VK_LEFT;
        case SDLK_UP: return VK_UP;
        case SDLK_RIGHT: return VK_RIGHT;
        case SDLK_DOWN: return VK_DOWN;
        case SDLK_KP_0: return 0x60;
        case SDLK_KP_PLUS: return VK_ADD;
        case SDLK_KP_MINUS: return VK_SUBTRACT;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT: return 0x10;
        case SDLK_LCTRL:
        case SDLK_RCTRL: return 0x11;
        default: return 0;
    }
}

// Text with line breaks and tabs, the tabs advancing to stops eight
// characters apart, as in a Windows dialog.
void DrawTabbedText(const char* text) {
    const float tabWidth = ImGui::CalcTextSize("xxxxxxxx").x;
    const char* line = text;
    while (true) {
        const char* lineEnd = std::strchr(line, '\n');
        if (lineEnd == nullptr) lineEnd = line + std::strlen(line);
        const float start = ImGui::GetCursorPosX();
        float x = 0.0f;
        bool first = true;
        const char* segment = line;
        while (true) {
            const char* tab = static_cast<const char*>(std::memchr(segment, '\t', static_cast<size_t>(lineEnd - segment)));
            const char* segmentEnd = tab != nullptr ? tab : lineEnd;
            if (first || segmentEnd > segment) {
                if (!first) ImGui::SameLine(start + x, 0.0f);
                ImGui::TextUnformatted(segment, segmentEnd);
                x += ImGui::CalcTextSize(segment, segmentEnd).x;
                first = false;
            }
            if (tab == nullptr) break;
            x = (std::floor(x / tabWidth) + 1.0f) * tabWidth;
            segment = tab + 1;
        }
        if (*lineEnd == '\0') break;
        line = lineEnd + 1;
    }
}

void CenterNextWindow() {
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
}

}  // namespace

CSdlHost::~CSdlHost() {
    if (m_imguiReady) {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
    }
    if (m_context != nullptr) SDL_GL_DeleteContext(m_context);
    if (m_window != nullptr) SDL_DestroyWindow(m_window);
    if (m_sdlReady) SDL_Quit();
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

    // Only a 60 Hz retrace paces the loop by itself; anything else, or a
    // display without one (SDL_GL_SetSwapInterval fails under Xvfb), is paced
    // by sleeping.
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(m_window);
    const bool sixtyHertz = display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate >= 59 &&
                            mode.refresh_rate <= 61;
    const bool retrace = sixtyHertz && SDL_GL_SetSwapInterval(1) == 0;
    if (!retrace) SDL_GL_SetSwapInterval(0);
    m_pacer = CFramePacer(retrace);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // the program writes nothing but its log
    io.LogFilename = nullptr;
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
    SDL_SetWindowSize(m_window, CGLRenderer::BACK_BUFFER_WIDTH, pictureHeight + menuHeight);
    SDL_SetWindowMinimumSize(m_window, 160, 128 + menuHeight);
    SDL_ShowWindow(m_window);
    return true;
}

void CSdlHost::SetWindowTitle(const std::string& title) {
    if (m_window != nullptr) SDL_SetWindowTitle(m_window, title.c_str());
}

bool CSdlHost::SetFullscreen(bool fullscreen) {
    if (m_window == nullptr) return false;
    if (SDL_SetWindowFullscreen(m_window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) return false;
    m_fullscreen = fullscreen;
    return true;
}

CRenderer* CSdlHost::CreateVideoOutput() {
    m_video = new CGLRenderer(*this);
    return m_video;
}

CSoundRenderer* CSdlHost::CreateSoundOutput() { return new CSDLSoundRenderer(); }

void CSdlHost::Sleep(int64_t nanoseconds) {
    if (nanoseconds > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(nanoseconds));
}

bool CSdlHost::TranslateEvent(const SDL_Event& event, AppMessage& message) {
    switch (event.type) {
        case SDL_QUIT:
        case SDL_WINDOWEVENT:
            if (event.type == SDL_WINDOWEVENT && event.window.event != SDL_WINDOWEVENT_CLOSE) return false;
            // Closing the window brings both events; the shell hears of it once.
            if (m_closeQueued) return false;
            m_closeQueued = true;
            message = {MessageType::Close, 0, 0};
            return true;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // Auto-repeat would change nothing but take up passes.
            if (event.key.repeat != 0) return false;
            const int virtualKey = VirtualKeyFor(event.key.keysym.sym);
            if (virtualKey == 0) return false;
            // An open menu has the keyboard, as on Windows: Escape closes it,
            // and no key press reaches the window meanwhile.
            if (event.type == SDL_KEYDOWN && m_menuOpen) {
                if (virtualKey == VK_ESCAPE) m_closeMenu = true;
                return false;
            }
            message = {event.type == SDL_KEYDOWN ? MessageType::KeyDown : MessageType::KeyUp, virtualKey, 0};
            message.alt = (event.key.keysym.mod & KMOD_ALT) != 0;
            return true;
        }
        case SDL_DROPFILE: {
            // SDL hands over the string; it is ours to free.
            if (event.drop.file == nullptr) return false;
            message = {MessageType::DropFile, 0, 0};
            message.path = event.drop.file;
            SDL_free(event.drop.file);
            return true;
        }
        default:
            return false;
    }
}

bool CSdlHost::PeekMessage(AppMessage& message) {
    if (!m_messages.empty()) {
        message = m_messages.front();
        m_messages.pop_front();
        return true;
    }
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        if (m_imguiReady) ImGui_ImplSDL2_ProcessEvent(&event);
        if (m_gamepads.HandleEvent(event, m_messages)) {
            if (m_messages.empty()) continue;
            message = m_messages.front();
            m_messages.pop_front();
            return true;
        }
        if (TranslateEvent(event, message)) return true;
    }
    // As with Windows' quit message: delivered once nothing else is pending.
    if (m_quitPosted) {
        m_quitPosted = false;
        message = {MessageType::Quit, m_quitCode, 0};
        return true;
    }
    return false;
}

void CSdlHost::PostQuitMessage(int code) {
    m_quitPosted = true;
    m_quitCode = code;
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
    while (m_dialog) {
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            if (m_imguiReady) ImGui_ImplSDL2_ProcessEvent(&event);
            std::deque<AppMessage> padMessages;
            if (m_gamepads.HandleEvent(event, padMessages)) {
                // Released joypad buttons must not stay held after the dialog.
                for (const AppMessage& padMessage : padMessages)
                    if (padMessage.pressed == 0) m_messages.push_back(padMessage);
                continue;
            }
            AppMessage message;
            if (!TranslateEvent(event, message)) continue;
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
        DrawWindow();
        m_dialogKeys.clear();
        Sleep(m_pacer.SleepAfterSwap(m_counter.Now()));
    }
    m_dialog = nullptr;
    m_cancelDialog = false;
    m_dialogKeys.clear();
}

bool CSdlHost::DialogKey(int virtualKey) const {
    return std::find(m_dialogKeys.begin(), m_dialogKeys.end(), virtualKey) != m_dialogKeys.end();
}

void CSdlHost::MessageBox(const char* text, const char* caption) {
    bool opened = false;
    RunModal([&](bool cancel) {
        if (!opened) {
            ImGui::OpenPopup(caption);
            opened = true;
        }
        bool open = !cancel;
        CenterNextWindow();
        if (ImGui::BeginPopupModal(caption, &open, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
            ImGui::TextUnformatted(text);
            ImGui::Spacing();
            const float buttonWidth = 80.0f;
            ImGui::SetCursorPosX((ImGui::GetWindowWidth() - buttonWidth) * 0.5f);
            if (ImGui::Button("OK", ImVec2(buttonWidth, 0.0f)) || DialogKey(VK_RETURN) || DialogKey(VK_ESCAPE))
                open = false;
            if (!open) ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        return open;
    });
}

int CSdlHost::DialogBox(const AboutBox& box, DialogProcedure procedure) {
    DialogState state;
    procedure(state, DialogMessage::InitDialog, 0);
    bool opened = false;
    RunModal([&](bool cancel) {
        if (!opened) {
            ImGui::OpenPopup(box.caption);
            opened = true;
        }
        if (cancel) procedure(state, DialogMessage::Command, IDCANCEL);
        bool open = true;
        CenterNextWindow();
        if (ImGui::BeginPopupModal(box.caption, &open, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
            ImGui::TextUnformatted(box.version);
            ImGui::Spacing();
            DrawTabbedText(box.controls);
            ImGui::Spacing();
            const float buttonWidth = 80.0f;
            ImGui::SetCursorPosX((ImGui::GetWindowWidth() - buttonWidth) * 0.5f);
            if (ImGui::Button("OK", ImVec2(buttonWidth, 0.0f)) || DialogKey(VK_RETURN))
                procedure(state, DialogMessage::Command, IDOK);
            if (DialogKey(VK_ESCAPE)) procedure(state, DialogMessage::Command, IDCANCEL);
            if (!open && !state.ended) procedure(state, DialogMessage::Command, IDCANCEL);
            if (state.ended) ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        } else if (!state.ended) {
            procedure(state, DialogMessage::Command, IDCANCEL);
        }
        return !state.ended;
    });
    return state.result;
}

bool CSdlHost::GetOpenFileName(const OpenFileRequest& request, std::string& path) {
    CFileBrowser browser(request.initialDirectory, request.filterPattern);
    std::string name(static_cast<size_t>(request.pathCharacters) + 1, '\0');  // starts empty
    std::string hint;
    bool opened = false;
    bool confirmed = false;
    bool nameActive = false;       // the name field had the keyboard in the last picture
    bool scrollToSelection = false;
    // The name field follows the selection, as a click on a file fills it in.
    auto showSelection = [&]() {
        const int selected = browser.Selected();
        name.assign(name.size(), '\0');
        if (selected >= 0 && !browser.Entries()[static_cast<size_t>(selected)].isFolder)
            std::snprintf(name.data(), name.size(), "%s", browser.Entries()[static_cast<size_t>(selected)].name.c_str());
        scrollToSelection = true;
        hint.clear();
    };
    auto takeFile = [&](const std::string& chosen) {
        if (chosen.size() < static_cast<size_t>(request.pathCharacters)) {
            path = chosen;
            confirmed = true;
            return true;
        }
        hint = "Der Pfad ist zu lang.";
        return false;
    };
    RunModal([&](bool cancel) {
        if (!opened) {
            ImGui::OpenPopup(request.title);
            opened = true;
        }
        bool open = !cancel;
        bool choose = false;
        std::string enterFolder;
        // The keys of this picture, in the order pressed: Up and Down move
        // the selection, Backspace goes up a folder (unless the name field is
        // being edited), Enter opens the typed name or else the selection.
        for (const int key : m_dialogKeys) {
            if (!open || confirmed) break;
            if (key == VK_ESCAPE) {
                open = false;
            } else if (key == VK_UP || key == VK_DOWN) {
                browser.MoveSelection(key == VK_UP ? -1 : 1);
                showSelection();
            } else if (key == VK_BACK && !nameActive) {
                if (browser.GoUp()) showSelection();
            } else if (key == VK_RETURN) {
                if (name[0] != '\0') {
                    choose = true;
                    break;
                }
                std::string chosen;
                const CFileBrowser::Choice choice = browser.OpenSelected(chosen);
                if (choice == CFileBrowser::Choice::Folder) showSelection();
                if (choice == CFileBrowser::Choice::File && takeFile(chosen)) open = false;
            }
        }
        CenterNextWindow();
        ImGui::SetNextWindowSize(ImVec2(560.0f, 400.0f), ImGuiCond_Appearing);
        if (ImGui::BeginPopupModal(request.title, &open, ImGuiWindowFlags_NoSavedSettings)) {
            ImGui::TextUnformatted("Suchen in:");
            ImGui::SameLine();
            ImGui::TextUnformatted(browser.Folder().c_str());
            if (ImGui::Button("Aufw\xC3\xA4rts")) enterFolder = "..";  // "Aufwärts"

            const float footer = ImGui::GetFrameHeightWithSpacing() * 3.0f + ImGui::GetTextLineHeightWithSpacing();
            ImGui::BeginChild("entries", ImVec2(0.0f, -footer), true);
            const auto& entries = browser.Entries();
            for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
                const CFileBrowser::Entry& entry = entries[static_cast<size_t>(i)];
                const std::string label = entry.isFolder ? "[" + entry.name + "]" : entry.name;
                ImGui::PushID(i);
                if (ImGui::Selectable(label.c_str(), browser.Selected() == i, ImGuiSelectableFlags_AllowDoubleClick)) {
                    browser.Select(i);
                    const bool doubleClick = ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
                    if (entry.isFolder) {
                        if (doubleClick) enterFolder = entry.name;
                    } else {
                        std::snprintf(name.data(), name.size(), "%s", entry.name.c_str());
                        choose = doubleClick;
                    }
                }
                if (scrollToSelection && browser.Selected() == i) ImGui::SetScrollHereY();
                ImGui::PopID();
            }
            scrollToSelection = false;
            if (!browser.Error().empty()) ImGui::TextDisabled("%s", browser.Error().c_str());
            ImGui::EndChild();

            ImGui::TextUnformatted("Dateiname:");
            ImGui::SameLine(90.0f);
            ImGui::SetNextItemWidth(-1.0f);
            // Enter is taken from the key events above, so a quick press counts.
            ImGui::InputText("##name", name.data(), name.size());
            nameActive = ImGui::IsItemActive();
            ImGui::TextUnformatted("Dateityp:");
            ImGui::SameLine(90.0f);
            ImGui::SetNextItemWidth(-1.0f);
            if (ImGui::BeginCombo("##filter", request.filterName)) {
                ImGui::Selectable(request.filterName, true);
                ImGui::EndCombo();
            }
            if (!hint.empty()) {
                ImGui::TextUnformatted(hint.c_str());
                ImGui::SameLine();
            }
            ImGui::SetCursorPosX(ImGui::GetWindowWidth() - 2.0f * 90.0f - ImGui::GetStyle().WindowPadding.x);
            if (ImGui::Button("\xC3\x96""ffnen", ImVec2(84.0f, 0.0f))) choose = true;  // "Öffnen"
            ImGui::SameLine();
            if (ImGui::Button("Abbrechen", ImVec2(84.0f, 0.0f))) open = false;

            if (!enterFolder.empty()) {
                if (enterFolder == "..") {
                    browser.GoUp();
                } else {
                    browser.Enter(enterFolder);
                }
                showSelection();
            }
            if (choose && open && !confirmed) {
                std::string chosen;
                switch (browser.Choose(name.c_str(), chosen)) {
                    case CFileBrowser::Choice::Folder:
                        showSelection();
                        break;
                    case CFileBrowser::Choice::File:
                        if (takeFile(chosen)) open = false;
                        break;
                    case CFileBrowser::Choice::Missing:
                        hint = "Die Datei wurde nicht gefunden.";
                        break;
                }
            }
            if (confirmed) open = false;
            if (!open) ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        } else {
            open = false;
        }
        return open;
    });
    return confirmed;
}
