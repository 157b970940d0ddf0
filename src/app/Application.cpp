#include "app/Application.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "app/EmulationPass.h"
#include "app/Log.h"
#include "app/Renderer.h"
#include "app/Settings.h"
#include "app/SavePaths.h"
#include "app/SaveState.h"
#include "app/Screenshot.h"
#include "app/ZipCartridge.h"
#include "apu/PerformanceCounter.h"
#include "cartridge/Cartridge.h"
#include "system/Controller.h"
#include "system/Memory.h"
#include "system/System.h"

namespace {

constexpr int VOLUME_STEP_PERCENT = 10;

int64_t NowMicroseconds(CPerformanceCounter* counter) {
    if (counter == nullptr) return 0;
    const int64_t frequency = counter->Frequency();
    const int64_t now = counter->Now();
    // Split so that a large count cannot overflow the multiplication.
    return now / frequency * 1000000 + now % frequency * 1000000 / frequency;
}

bool HasCartridgeExtension(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".nes" || extension == ".zip";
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
    const CSettings& settings = app.m_settings;
    const bool silent = app.m_paused || app.m_fastForward || app.m_rewinding || settings.m_muted;
    app.m_soundRenderer->SetVolume(silent ? 0 : settings.m_volume);
}

void SetVolume(AppState& app, int percent) {
    app.m_settings.m_volume = std::clamp(percent, 0, 100);
    app.m_settings.m_muted = false;
    UpdateVolume(app);
    Notify(app, "Lautst\xC3\xA4rke " + std::to_string(app.m_settings.m_volume) + " %");
}

void ToggleMute(AppState& app) {
    app.m_settings.m_muted = !app.m_settings.m_muted;
    UpdateVolume(app);
    Notify(app, app.m_settings.m_muted ? "Ton aus" : "Ton an");
}

void ToggleFullscreen(AppState& app) {
    if (app.m_host->SetFullscreen(!app.m_fullscreen)) app.m_fullscreen = !app.m_fullscreen;
}

void ShowRecent(AppState& app) { app.m_host->SetRecentCartridges(app.m_settings.m_recent); }

void SetPaused(AppState& app, bool paused) {
    if (app.m_paused == paused) return;
    app.m_paused = paused;
    // The picture stays as it is.
    UpdateVolume(app);
    UpdateTitle(app);
    Notify(app, paused ? "Pause" : "Weiter");
}

// Holding the rewind key plays the game backwards, silently, from the
// states of the recent past; letting go plays on from where it stands.
void SetRewinding(AppState& app, bool rewinding) {
    if (app.m_rewinding == rewinding) return;
    app.m_rewinding = rewinding;
    UpdateVolume(app);
    if (rewinding) Notify(app, "Zur\xC3\xBC" "ckspulen");
}

// Keeps a state for rewinding every few frames of play.
void NoteFramesPlayed(AppState& app, int frames) {
    app.m_framesSinceRewindState += frames;
    if (app.m_framesSinceRewindState < CRewindRing::INTERVAL_FRAMES) return;
    app.m_framesSinceRewindState = 0;
    app.m_rewind.Push(EncodeState(*app.m_system));
}

// One pass backwards: the newest state kept is taken out and shown (one
// frame is run for its picture, silently), and the machine stands there.
void RewindPass(AppState& app) {
    CSystem& system = *app.m_system;
    if (!app.m_rewind.PopNewest(app.m_rewindState)) {
        RunEmulationPass(system, 0);  // as far back as it goes: the picture holds
        return;
    }
    const int skipCounter = system.m_skipCounter;
    if (DecodeState(system, app.m_rewindState.data(), app.m_rewindState.size()) != StateRefusal::None) return;
    RunFrameStep(system);
    DecodeState(system, app.m_rewindState.data(), app.m_rewindState.size());
    system.m_skipCounter = skipCounter;
    app.m_framesSinceRewindState = 0;
    FinishEmulationPass(system);
}

void SetFastForward(AppState& app, bool fast) {
    if (app.m_fastForward == fast) return;
    app.m_fastForward = fast;
    UpdateVolume(app);
    if (fast) Notify(app, "Schnelllauf");
}

// The first time a save of this cartridge goes to the fallback folder, the
// player is told where it went: the cartridge's own folder cannot be written.
void NoteSaveWritten(AppState& app, const std::string& path) {
    if (app.m_fallbackShown || !IsInFallbackFolder(path)) return;
    std::error_code failure;
    if (!std::filesystem::exists(path, failure)) return;
    app.m_fallbackShown = true;
    const std::string text = "Der Ordner der Cartridge ist schreibgesch\xC3\xBCtzt; gespeichert wird in " +
                             std::filesystem::path(path).parent_path().string();
    WriteLogText("- Saves: " + std::filesystem::path(path).parent_path().string());
    Notify(app, text);
}

// Writes the battery RAM when it is due; a failure is shown once per
// cartridge, since the next change tries again.
void KeepBatteryRam(AppState& app) {
    std::string error;
    const bool kept = app.m_battery.Poll(NowMicroseconds(app.m_system->m_performanceCounter) / 1000, error);
    if (kept && !app.m_fallbackShown && app.m_batteryInFallback) NoteSaveWritten(app, app.m_batteryPath);
    if (kept || app.m_batteryErrorShown) return;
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
    NoteSaveWritten(app, StateSlotPath(app.m_cartridgePath, app.m_stateSlot));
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
    app.m_rewind.Clear();
    Notify(app, "Zustand geladen (" + SlotText(app.m_stateSlot) + ")");
}

bool HandleCommand(AppState& app, int command);

// The picture shown, as a PNG beside the saves.
void TakeScreenshot(AppState& app) {
    if (!app.m_console->IsLoaded()) {
        ShowError(app, StateRefusalText(StateRefusal::NothingLoaded));
        return;
    }
    std::vector<uint32_t> pixels(static_cast<size_t>(Screenshot::WIDTH) * Screenshot::HEIGHT);
    const std::string path = Screenshot::NextPath(app.m_cartridgePath);
    std::string error = "Das Bild kann nicht gelesen werden.";
    if (path.empty() || !app.m_renderer->ReadPicture(pixels.data()) || !Screenshot::WritePng(path, pixels.data(), error)) {
        WriteLogText("- Screenshot: " + error);
        ShowError(app, error);
        return;
    }
    WriteLogText("- Screenshot: " + path);
    Notify(app, "Bildschirmfoto gespeichert: " + path);
    NoteSaveWritten(app, path);
}

void RunAction(AppState& app, Action action) {
    const bool loaded = app.m_system->m_cartridge->m_loaded;
    switch (action) {
        case Action::Quit:
            // Players press Escape to leave fullscreen; in the window it quits.
            if (app.m_fullscreen) {
                if (app.m_host->SetFullscreen(false)) app.m_fullscreen = false;
            } else {
                app.m_host->PostQuitMessage(0);
            }
            break;
        case Action::Fullscreen: ToggleFullscreen(app); break;
        case Action::Pause:
            if (loaded) SetPaused(app, !app.m_paused);
            break;
        case Action::FastForward: SetFastForward(app, true); break;
        case Action::SaveState: SaveStateToSlot(app); break;
        case Action::LoadState: LoadStateFromSlot(app); break;
        case Action::NextSlot:
            app.m_stateSlot = (app.m_stateSlot + 1) % 10;
            UpdateTitle(app);
            Notify(app, SlotText(app.m_stateSlot));
            break;
        case Action::Mute: ToggleMute(app); break;
        case Action::Reset: HandleCommand(app, IDM_RESET); break;
        case Action::PowerCycle: HandleCommand(app, IDM_POWER_CYCLE); break;
        case Action::Screenshot: TakeScreenshot(app); break;
        case Action::FrameAdvance:
            // One frame further, and paused again.
            if (loaded && app.m_paused) app.m_advanceFrames = 1;
            break;
        case Action::Rewind: SetRewinding(app, true); break;
    }
}

// Key presses: the actions bound to the key, the joypad buttons it presses
// (a key may do both), the digits choosing the state slot and Alt+Enter
// switching fullscreen.
bool HandleKeyDown(AppState& app, const AppMessage& message) {
    const int key = message.value;
    const CBindings& bindings = app.m_settings.m_bindings;
    if (key == VK_RETURN && message.alt) {
        ToggleFullscreen(app);
        return true;
    }
    if (key >= '0' && key <= '9' && !bindings.IsBound(key)) {
        app.m_stateSlot = key - '0';
        UpdateTitle(app);
        Notify(app, SlotText(app.m_stateSlot));
        return true;
    }
    for (int action = 0; action < ACTION_COUNT; ++action)
        if (bindings.Triggers(key, static_cast<Action>(action))) RunAction(app, static_cast<Action>(action));
    for (int joypad = 0; joypad < CBindings::JOYPADS; ++joypad)
        SetButton(app, joypad, bindings.ButtonOf(joypad, key), key, true);
    return true;  // no default handling for any key
}

void HandleKeyUp(AppState& app, int key) {
    const CBindings& bindings = app.m_settings.m_bindings;
    if (bindings.Triggers(key, Action::FastForward)) SetFastForward(app, false);
    if (bindings.Triggers(key, Action::Rewind)) SetRewinding(app, false);
    for (int joypad = 0; joypad < CBindings::JOYPADS; ++joypad)
        SetButton(app, joypad, bindings.ButtonOf(joypad, key), key, false);
}

void OpenRecent(AppState& app, size_t index) {
    if (index >= app.m_settings.m_recent.size()) return;
    const std::string path = app.m_settings.m_recent[index];
    std::error_code failure;
    if (!std::filesystem::is_regular_file(path, failure)) {
        app.m_settings.RemoveRecent(path);
        ShowRecent(app);
        ShowError(app, "Die Datei " + path + " gibt es nicht mehr; sie ist aus der Liste genommen.");
        return;
    }
    LoadCartridge(app, path);
}

// Power off and on: the cartridge comes fresh from its file (its battery
// RAM written and read back), the console's RAM is cleared, and the machine
// starts from its reset.
void PowerCycle(AppState& app) {
    if (!app.m_console->IsLoaded()) return;
    const std::string path = app.m_cartridgePath;
    LoadCartridge(app, path);
    for (int slot : {SLOT_CPU_RAM, SLOT_NAMETABLE_RAM}) {
        CMemory* memory = GetComponentAs<CMemory>(app.m_system, slot);
        if (memory != nullptr && memory->Data() != nullptr) std::fill_n(memory->Data(), memory->m_size, uint8_t{0});
    }
    app.m_console->PowerOn();
    Notify(app, "Aus- und eingeschaltet");
}

bool HandleCommand(AppState& app, int command) {
    if (command >= IDM_RECENT_FIRST && command < IDM_RECENT_FIRST + static_cast<int>(CSettings::RECENT_MAX)) {
        OpenRecent(app, static_cast<size_t>(command - IDM_RECENT_FIRST));
        return true;
    }
    switch (command) {
        case IDM_OPEN: {
            OpenFileRequest request = OPEN_ROM_REQUEST;
            if (!app.m_lastFolder.empty()) request.initialDirectory = app.m_lastFolder.c_str();
            std::string path;
            if (app.m_host->GetOpenFileName(request, path)) LoadCartridge(app, path);
            return true;
        }
        case IDM_RESET:
            app.m_system->PressReset();
            SetPaused(app, false);
            return true;
        case IDM_POWER_CYCLE:
            PowerCycle(app);
            SetPaused(app, false);
            return true;
        case IDM_MUTE:
            ToggleMute(app);
            return true;
        case IDM_VOLUME_UP:
            SetVolume(app, app.m_settings.m_volume + VOLUME_STEP_PERCENT);
            return true;
        case IDM_VOLUME_DOWN:
            SetVolume(app, app.m_settings.m_volume - VOLUME_STEP_PERCENT);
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
        case IDM_BINDINGS: {
            CBindingEditor editor(app.m_settings.m_bindings);
            if (!app.m_host->EditBindings(editor)) return true;
            app.m_settings.m_bindings = editor.Bindings();
            app.m_host->SetBindings(app.m_settings.m_bindings);
            // What the old keys held goes up: their releases now mean something else.
            for (int joypad = 0; joypad < CBindings::JOYPADS; ++joypad)
                for (int button = 0; button < BUTTON_COUNT; ++button)
                    for (int key = 0; key < CJoypadInput::KEY_SOURCES; ++key) SetButton(app, joypad, button, key, false);
            SetFastForward(app, false);
            SetRewinding(app, false);
            Notify(app, "Tasten belegt");
            return true;
        }
        case IDM_CONTROLS: {
            const std::string controls = ControlsText(app.m_settings.m_bindings);
            AboutBox box = ABOUT_BOX;
            box.controls = controls.c_str();
            app.m_host->DialogBox(box, AboutDialogProc);
            return true;
        }
        default:
            return false;
    }
}

void DefaultWindowProc(AppState& app, const AppMessage& message) {
    if (message.type == MessageType::Close) DestroyMainWindow(app);
}

}  // namespace

std::string ControlsText(const CBindings& bindings) {
    std::string text = ABOUT_BOX.controls;
    text += "\n\nIn Kraft:";
    for (int target = 0; target < CBindings::TARGETS; ++target) {
        const std::vector<int>& keys = bindings.Keys(target);
        const std::vector<int>& inputs = bindings.PadInputs(target);
        if (keys.empty() && inputs.empty()) continue;
        text += "\n" + CBindings::TargetLabel(target) + ":";
        std::string names;
        for (int key : keys) names += (names.empty() ? " " : ", ") + CBindings::KeyName(key);
        for (int input : inputs) names += (names.empty() ? " " : ", ") + std::string("Pad ") + CBindings::PadInputName(input);
        text += names;
    }
    text += "\nAlt+Enter: Vollbild\n0-9: Platz";
    return text;
}

int JoypadButtonForKey(int virtualKey) { return CBindings().ButtonOf(0, virtualKey); }

int RunShell(CAppHost& host, const std::string& commandLine, const std::string& settingsPath) {
    AppState app;
    app.m_host = &host;
    app.m_commandLine = commandLine;
    app.m_settingsPath = settingsPath;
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

    if (!app.m_settingsPath.empty()) {
        std::vector<std::string> skipped;
        app.m_settings.Load(app.m_settingsPath, skipped);
        // A bad line costs only itself: the program starts with the defaults for it.
        for (const std::string& line : skipped) WriteLogText("- Settings: " + app.m_settingsPath + ", " + line + " skipped");
    }
    app.m_lastFolder = app.m_settings.m_lastFolder;
    host.SetBindings(app.m_settings.m_bindings);
    ShowRecent(app);
    if (app.m_settings.m_windowScale > 0) host.SetWindowScale(app.m_settings.m_windowScale);
    if (app.m_settings.m_fullscreen && host.SetFullscreen(true)) app.m_fullscreen = true;
    UpdateVolume(app);

    host.SetDisplayLostHandler([&app] { WriteWhatMustBeKept(app); });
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
        RunEmulationPass(system, app.m_advanceFrames);
        app.m_advanceFrames = 0;
    } else if (app.m_rewinding) {
        RewindPass(app);
    } else if (app.m_fastForward) {
        // As many frames as the host manages in most of a pass; the pass's
        // presentation then keeps the window at one picture a frame's time.
        const int64_t start = NowMicroseconds(system.m_performanceCounter);
        int frames = 0;
        while (frames < FAST_FORWARD_MAX_FRAMES) {
            RunFrameStep(system);
            ++frames;
            if (NowMicroseconds(system.m_performanceCounter) - start >= FAST_FORWARD_BUDGET_MICROSECONDS) break;
        }
        FinishEmulationPass(system, frames);
        NoteFramesPlayed(app, frames);
    } else {
        RunEmulationPass(system);
        NoteFramesPlayed(app, 1);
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
    bool loaded = false;
    if (ZipCartridge::IsZipPath(path)) {
        WriteLogText("Loading cartridge \"" + path + "\"...");
        std::vector<uint8_t> image;
        std::string entry;
        std::string reason;
        if (!ZipCartridge::ReadFirstImage(path, image, entry, reason)) {
            WriteLogText("- " + reason);
            ShowError(app, std::string(UNSUPPORTED_TEXT) + "\n" + reason);
            return;
        }
        WriteLogText("- From the archive: " + entry);
        loaded = app.m_console->LoadImage(image);
    } else {
        loaded = app.m_console->Load(path);
    }
    if (!loaded) {
        ShowError(app, std::string(UNSUPPORTED_TEXT) + "\n" + system.m_cartridge->m_refusal);
        return;
    }
    app.m_batteryErrorShown = false;
    app.m_cartridgePath = path;
    std::error_code failure;
    const std::filesystem::path absolute = std::filesystem::absolute(path, failure);
    if (!failure) {
        app.m_lastFolder = absolute.parent_path().string();
        app.m_settings.AddRecent(absolute.string());
        ShowRecent(app);
    }
    app.m_batteryPath = CartridgeCompanionPath(path, ".sav");
    app.m_batteryInFallback = IsInFallbackFolder(app.m_batteryPath);
    app.m_fallbackShown = false;
    app.m_battery.Attach(system, app.m_batteryPath);
    app.m_console->PowerOn();
    app.m_host->SetPassPeriod(VideoFramePeriod(system));
    app.m_rewind.Prepare();
    app.m_framesSinceRewindState = 0;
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
            HandleKeyUp(app, message.value);
            return true;
        case MessageType::ControllerAction: {
            const Action action = static_cast<Action>(std::clamp(message.value, 0, ACTION_COUNT - 1));
            if (message.pressed != 0) {
                RunAction(app, action);
            } else if (action == Action::FastForward) {
                SetFastForward(app, false);
            } else if (action == Action::Rewind) {
                SetRewinding(app, false);
            }
            return true;
        }
        case MessageType::ControllerButton:
            SetButton(app, message.joypad, message.value, CJoypadInput::ControllerSource(message.joypad),
                      message.pressed != 0);
            return true;
        case MessageType::DropFile:
            // As if opened from the menu, whose dialog offers only these.
            if (HasCartridgeExtension(message.path)) {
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

void WriteWhatMustBeKept(AppState& app) {
    if (app.m_console == nullptr) return;
    std::string error;
    app.m_battery.Flush(error);
    if (!app.m_settingsPath.empty()) {
        app.m_settings.m_lastFolder = app.m_lastFolder;
        app.m_settings.m_fullscreen = app.m_fullscreen;
        app.m_settings.Save(app.m_settingsPath, error);
    }
    WriteLogLine(0, "Main loop left (Code %d). Quitting...");
}

void Shutdown(AppState& app) {
    if (!app.m_settingsPath.empty() && app.m_console != nullptr) {
        app.m_settings.m_lastFolder = app.m_lastFolder;
        app.m_settings.m_fullscreen = app.m_fullscreen;
        const int scale = app.m_host->WindowScale();
        if (scale > 0) app.m_settings.m_windowScale = scale;
        std::string error;
        if (!app.m_settings.Save(app.m_settingsPath, error)) WriteLogText("- Settings: " + error);
    }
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
