#include "app/Application.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "app/EmulationPass.h"
#include "app/Log.h"
#include "app/Renderer.h"
#include "app/SavePaths.h"
#include "app/SaveState.h"
#include "apu/PerformanceCounter.h"
#include "cartridge/Cartridge.h"
#include "system/Controller.h"
#include "system/System.h"

namespace {

struct KeyBinding {
    int virtualKey;
    int button;
};
constexpr KeyBinding KEY_MAP[] = {
    {'H', BUTTON_A},  {'G', BUTTON_B},    {'B', BUTTON_SELECT}, {VK_SPACE, BUTTON_START},
    {'W', BUTTON_UP}, {'S', BUTTON_DOWN}, {'A', BUTTON_LEFT},   {'D', BUTTON_RIGHT},
    // The arrow keys, as in most players' hands.
    {VK_UP, BUTTON_UP}, {VK_DOWN, BUTTON_DOWN}, {VK_LEFT, BUTTON_LEFT}, {VK_RIGHT, BUTTON_RIGHT},
};

constexpr int KEY_PAUSE = 'P';
constexpr int32_t FULL_VOLUME_PERCENT = 100;

int64_t NowMicroseconds(CPerformanceCounter* counter) {
    if (counter == nullptr) return 0;
    const int64_t frequency = counter->Frequency();
    const int64_t now = counter->Now();
    // Split so that a large count cannot overflow the multiplication.
    return now / frequency * 1000000 + now % frequency * 1000000 / frequency;
}

bool HasNesExtension(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".nes";
}

void UpdateTitle(AppState& app) { app.m_host->SetWindowTitle(WindowTitle(app)); }

void Notify(AppState& app, const std::string& text) { app.m_host->ShowNotice(text); }

// An error is said on the picture too, where a player in fullscreen sees it.
void ShowError(AppState& app, const std::string& text) {
    Notify(app, text);
    app.m_host->MessageBox(text.c_str(), UNSUPPORTED_CAPTION);
}

std::string SlotText(int slot) { return "Platz " + std::to_string(slot); }

// Paused or running fast the sound is silent: the output keeps being fed in
// step with the clock, only at no volume (which the output glides to), so
// that the sound fades out and back in cleanly. Sound run faster than the
// clock could only be heard cut to pieces.
void UpdateVolume(AppState& app) {
    app.m_soundRenderer->SetVolume(app.m_paused || app.m_fastForward ? 0 : FULL_VOLUME_PERCENT);
}

void SetPaused(AppState& app, bool paused) {
    if (app.m_paused == paused) return;
    app.m_paused = paused;
    // The picture stays as it is.
    UpdateVolume(app);
    UpdateTitle(app);
    Notify(app, paused ? "Pause" : "Weiter");
}

void SetFastForward(AppState& app, bool fast) {
    if (app.m_fastForward == fast) return;
    app.m_fastForward = fast;
    UpdateVolume(app);
    if (fast) Notify(app, "Schnelllauf");
}

// Writes the battery RAM when it is due; a failure is shown once per
// cartridge, since the next change tries again.
void KeepBatteryRam(AppState& app) {
    std::string error;
    if (app.m_battery.Poll(NowMicroseconds(app.m_system->m_performanceCounter) / 1000, error) ||
        app.m_batteryErrorShown)
        return;
    app.m_batteryErrorShown = true;
    ShowError(app, error);
}

// Destruction of the main window: the window goes, then it is told so.
void DestroyMainWindow(AppState& app) {
    app.m_host->DestroyWindow();
    DispatchMessage(app, AppMessage{MessageType::Destroy, 0, 0});
}

// One source's hold on a joypad button; the button is down while any source holds it.
void SetButton(AppState& app, int joypad, int button, int source, bool pressed) {
    CController* controller = joypad == 1 ? app.m_controller2 : app.m_controller1;
    if (controller == nullptr || button < 0 || button >= BUTTON_COUNT) return;
    controller->m_buttons[button] = app.m_input.Set(joypad, button, source, pressed) ? 1 : 0;
}

// A paused machine shows its last finished picture, which a loaded state
// does not carry: one frame is run, silently, for the picture, and the
// machine goes back to the state as loaded.
void ShowPausedPicture(AppState& app) {
    CSystem& system = *app.m_system;
    const std::vector<uint8_t> loaded = EncodeState(system);
    const int skipCounter = system.m_skipCounter;
    RunFrameStep(system);
    DecodeState(system, loaded.data(), loaded.size());
    system.m_skipCounter = skipCounter;
}

// The current slot's state file; a refusal or failure is shown and changes nothing.
void SaveStateToSlot(AppState& app) {
    if (!app.m_system->m_cartridge->m_loaded) {
        ShowError(app, StateRefusalText(StateRefusal::NothingLoaded));
        return;
    }
    std::string error;
    if (!SaveStateFile(*app.m_system, StateSlotPath(app.m_cartridgePath, app.m_stateSlot), error)) {
        WriteLogText("- State: " + error);
        ShowError(app, error);
        return;
    }
    Notify(app, "Zustand gespeichert (" + SlotText(app.m_stateSlot) + ")");
}

void LoadStateFromSlot(AppState& app) {
    const StateRefusal refusal = app.m_system->m_cartridge->m_loaded
                                     ? LoadStateFile(*app.m_system, StateSlotPath(app.m_cartridgePath, app.m_stateSlot))
                                     : StateRefusal::NothingLoaded;
    if (refusal != StateRefusal::None) {
        ShowError(app, StateRefusalText(refusal));
        return;
    }
    if (app.m_paused) ShowPausedPicture(app);
    Notify(app, "Zustand geladen (" + SlotText(app.m_stateSlot) + ")");
}

bool HandleKeyDown(AppState& app, const AppMessage& message) {
    const int key = message.value;
    const bool loaded = app.m_system->m_cartridge->m_loaded;
    if (key == VK_ESCAPE) {
        // Players press Escape to leave fullscreen; in the window it quits.
        if (app.m_fullscreen) {
            if (app.m_host->SetFullscreen(false)) app.m_fullscreen = false;
        } else {
            app.m_host->PostQuitMessage(0);
        }
    } else if (key == VK_F11 || (key == VK_RETURN && message.alt)) {
        if (app.m_host->SetFullscreen(!app.m_fullscreen)) app.m_fullscreen = !app.m_fullscreen;
    } else if (key == KEY_PAUSE) {
        if (loaded) SetPaused(app, !app.m_paused);
    } else if (key == VK_TAB) {
        SetFastForward(app, true);
    } else if (key == VK_F5) {
        SaveStateToSlot(app);
    } else if (key == VK_F7) {
        LoadStateFromSlot(app);
    } else if (key >= '0' && key <= '9') {
        app.m_stateSlot = key - '0';
        UpdateTitle(app);
        Notify(app, SlotText(app.m_stateSlot));
    } else {
        SetButton(app, 0, JoypadButtonForKey(key), key, true);
    }
    return true;  // no default handling for any key
}

bool HandleCommand(AppState& app, int command) {
    switch (command) {
        case IDM_OPEN: {
            OpenFileRequest request = OPEN_ROM_REQUEST;
            if (!app.m_lastFolder.empty()) request.initialDirectory = app.m_lastFolder.c_str();
            std::string path;
            if (app.m_host->GetOpenFileName(request, path)) LoadCartridge(app, path);
            return true;
        }
        case IDM_RESET:
            app.m_system->Reset();
            SetPaused(app, false);
            return true;
        case IDM_SAVE_STATE:
            SaveStateToSlot(app);
            return true;
        case IDM_LOAD_STATE:
            LoadStateFromSlot(app);
            return true;
        case IDM_EXIT:
            DestroyMainWindow(app);
            return true;
        case IDM_CONTROLS:
            app.m_host->DialogBox(ABOUT_BOX, AboutDialogProc);
            return true;
        default:
            return false;
    }
}

void DefaultWindowProc(AppState& app, const AppMessage& message) {
    if (message.type == MessageType::Close) DestroyMainWindow(app);
}

}  // namespace

int JoypadButtonForKey(int virtualKey) {
    for (const KeyBinding& binding : KEY_MAP)
        if (binding.virtualKey == virtualKey) return binding.button;
    return -1;
}

int RunShell(CAppHost& host, const std::string& commandLine) {
    AppState app;
    app.m_host = &host;
    app.m_commandLine = commandLine;
    const int code = RunApplication(app);
    Shutdown(app);
    return code;
}

bool StartApplication(AppState& app) {
    CAppHost& host = *app.m_host;
    if (!host.CreateMainWindow(MAIN_WINDOW_TITLE)) return false;
    app.m_renderer = host.CreateVideoOutput();
    if (app.m_renderer == nullptr || !app.m_renderer->Initialize()) return false;
    app.m_soundRenderer = host.CreateSoundOutput();
    if (app.m_soundRenderer == nullptr || !app.m_soundRenderer->Initialize()) return false;

    app.m_console = std::make_unique<CConsole>(*app.m_renderer, *app.m_soundRenderer, host.PerformanceCounter());
    app.m_system = &app.m_console->System();
    app.m_controller1 = &app.m_console->Controller1();
    app.m_controller2 = &app.m_console->Controller2();

    // The whole text is the path, quotes and all.
    if (!app.m_commandLine.empty()) LoadCartridge(app, app.m_commandLine);
    return true;
}

int RunApplication(AppState& app) {
    if (!StartApplication(app)) return -1;
    int exitCode = 0;
    while (!RunMainLoopPass(app, exitCode)) {
    }
    return exitCode;
}

bool RunMainLoopPass(AppState& app, int& exitCode) {
    AppMessage message;
    if (app.m_host->PeekMessage(message)) {
        if (message.type == MessageType::Quit) {
            WriteLogLine(message.value, "Main loop left (Code %d). Quitting...");
            exitCode = message.value;
            return true;
        }
        DispatchMessage(app, message);
    }
    CSystem& system = *app.m_system;
    if (!app.m_console->IsLoaded()) {
        // Nothing to emulate: wait for the user instead of spinning.
        app.m_host->WaitForMessageOrRedraw();
        return false;
    }
    if (app.m_paused) {
        RunEmulationPass(system, 0);
    } else if (app.m_fastForward) {
        // As many frames as the host manages in most of a pass; the pass's
        // presentation then keeps the window at 60 pictures a second.
        const int64_t start = NowMicroseconds(system.m_performanceCounter);
        for (int frame = 0; frame < FAST_FORWARD_MAX_FRAMES; ++frame) {
            RunFrameStep(system);
            if (NowMicroseconds(system.m_performanceCounter) - start >= FAST_FORWARD_BUDGET_MICROSECONDS) break;
        }
        FinishEmulationPass(system);
    } else {
        RunEmulationPass(system);
    }
    KeepBatteryRam(app);
    return false;
}

void LoadCartridge(AppState& app, const std::string& path) {
    CSystem& system = *app.m_system;
    // The running cartridge's RAM goes to its file before a load can put
    // another in its place. A refused load leaves that cartridge and its
    // RAM untouched, so its battery file stays attached.
    std::string error;
    if (!app.m_battery.Flush(error) && !app.m_batteryErrorShown) {
        app.m_batteryErrorShown = true;
        ShowError(app, error);
    }
    if (!app.m_console->Load(path)) {
        ShowError(app, std::string(UNSUPPORTED_TEXT) + "\n" + system.m_cartridge->m_refusal);
        return;
    }
    app.m_batteryErrorShown = false;
    app.m_cartridgePath = path;
    std::error_code failure;
    const std::filesystem::path absolute = std::filesystem::absolute(path, failure);
    if (!failure) app.m_lastFolder = absolute.parent_path().string();
    app.m_battery.Attach(system, CartridgeCompanionPath(path, ".sav"));
    app.m_console->PowerOn();
    SetPaused(app, false);
    UpdateTitle(app);
}

std::string WindowTitle(const AppState& app) {
    std::string title = MAIN_WINDOW_TITLE;
    if (app.m_cartridgePath.empty()) return title;
    title += " - " + std::filesystem::path(app.m_cartridgePath).stem().string();
    title += " [Platz " + std::to_string(app.m_stateSlot) + "]";
    if (app.m_paused) title += PAUSED_TITLE_SUFFIX;
    return title;
}

void DispatchMessage(AppState& app, const AppMessage& message) {
    if (!WindowProc(app, message)) DefaultWindowProc(app, message);
}

bool WindowProc(AppState& app, const AppMessage& message) {
    switch (message.type) {
        case MessageType::Destroy:
            app.m_host->PostQuitMessage(0);
            return true;
        case MessageType::KeyDown:
            return HandleKeyDown(app, message);
        case MessageType::KeyUp:
            if (message.value == VK_TAB) SetFastForward(app, false);
            SetButton(app, 0, JoypadButtonForKey(message.value), message.value, false);
            return true;
        case MessageType::ControllerButton:
            SetButton(app, message.joypad, message.value, CJoypadInput::ControllerSource(message.joypad),
                      message.pressed != 0);
            return true;
        case MessageType::DropFile:
            // As if opened from the menu, whose dialog offers only these.
            if (HasNesExtension(message.path)) {
                LoadCartridge(app, message.path);
            } else {
                ShowError(app, UNSUPPORTED_TEXT);
            }
            return true;
        case MessageType::Command:
            return HandleCommand(app, message.value & 0xFFFF);
        default:
            return false;
    }
}

bool AboutDialogProc(DialogState& dialog, DialogMessage message, int id) {
    switch (message) {
        case DialogMessage::InitDialog:
            return true;
        case DialogMessage::Command:
            if (id == IDOK || id == IDCANCEL) {
                EndDialog(dialog, id);
                return true;
            }
            return false;
    }
    return false;
}

void Shutdown(AppState& app) {
    if (app.m_console != nullptr) {
        // However the program ends, the game's saved progress goes to disk
        // (a failure is in the log: the window is gone by now).
        std::string error;
        app.m_battery.Detach(error);
    }
    app.m_console.reset();
    app.m_system = nullptr;
    app.m_controller1 = nullptr;
    app.m_controller2 = nullptr;
    delete app.m_renderer;
    app.m_renderer = nullptr;
    delete app.m_soundRenderer;
    app.m_soundRenderer = nullptr;
}
