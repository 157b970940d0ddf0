#include "app/Application.h"

#include "app/EmulationPass.h"
#include "app/Log.h"
#include "app/Renderer.h"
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
};

// Destruction of the main window: the window goes, then it is told so.
void DestroyMainWindow(AppState& app) {
    app.m_host->DestroyWindow();
    DispatchMessage(app, AppMessage{MessageType::Destroy, 0, 0});
}

void SetButton(AppState& app, int button, bool pressed) {
    if (app.m_controller1 != nullptr && button >= 0 && button < BUTTON_COUNT)
        app.m_controller1->m_buttons[button] = pressed ? 1 : 0;
}

bool HandleCommand(AppState& app, int command) {
    switch (command) {
        case IDM_OPEN: {
            std::string path;
            if (app.m_host->GetOpenFileName(OPEN_ROM_REQUEST, path)) LoadCartridge(app, path);
            return true;
        }
        case IDM_RESET:
            app.m_system->Reset();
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
    if (!app.m_console->IsLoaded()) {
        // Nothing to emulate: wait for the user instead of spinning.
        app.m_host->WaitForMessageOrRedraw();
        return false;
    }
    RunEmulationPass(*app.m_system);
    return false;
}

void LoadCartridge(AppState& app, const std::string& path) {
    if (!app.m_console->Load(path)) app.m_host->MessageBox(UNSUPPORTED_TEXT, UNSUPPORTED_CAPTION);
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
            if (message.value == VK_ESCAPE) {
                app.m_host->PostQuitMessage(0);
            } else {
                SetButton(app, JoypadButtonForKey(message.value), true);
            }
            return true;  // no default handling for any key
        case MessageType::KeyUp:
            SetButton(app, JoypadButtonForKey(message.value), false);
            return true;
        case MessageType::ControllerButton:
            SetButton(app, message.value, message.pressed != 0);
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
    app.m_console.reset();
    app.m_system = nullptr;
    app.m_controller1 = nullptr;
    delete app.m_renderer;
    app.m_renderer = nullptr;
    delete app.m_soundRenderer;
    app.m_soundRenderer = nullptr;
}
