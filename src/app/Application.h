#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/BatteryRam.h"
#include "app/BindingEditor.h"
#include "app/Console.h"
#include "app/FramePacer.h"
#include "app/JoypadInput.h"
#include "app/RewindRing.h"
#include "app/Settings.h"

class CController;
class CPerformanceCounter;
class CRenderer;
class CSoundRenderer;
class CSystem;

// Menu command ids, as the main window's menu sends them.
constexpr int IDM_CONTROLS = 104;
constexpr int IDM_OPEN = 32776;
constexpr int IDM_RESET = 32777;
constexpr int IDM_EXIT = 32779;
constexpr int IDM_SAVE_STATE = 32780;
constexpr int IDM_LOAD_STATE = 32781;
constexpr int IDM_POWER_CYCLE = 32782;
constexpr int IDM_MUTE = 32783;
constexpr int IDM_VOLUME_UP = 32784;
constexpr int IDM_VOLUME_DOWN = 32785;
constexpr int IDM_SCREENSHOT = 32786;
constexpr int IDM_BINDINGS = 32787;
// The "Zuletzt geöffnet" submenu: its place in the menu, and the command of
// its first entry (the newest), the others following.
constexpr int IDM_RECENT_MENU = 32790;
constexpr int IDM_RECENT_FIRST = 32800;

// Dialog results: the about box's OK button, and closing it any other way.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// Windows virtual-key codes. Hosts translate their own key codes to these;
// letters and digits are their upper-case ASCII codes.
constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_SPACE = 0x20;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_ADD = 0x6B;
constexpr int VK_SUBTRACT = 0x6D;
constexpr int VK_F5 = 0x74;
constexpr int VK_F7 = 0x76;
constexpr int VK_F11 = 0x7A;
constexpr int VK_F12 = 0x7B;
constexpr int VK_OEM_5 = 0xDC;  // the \ key of a US keyboard

// One entry of the main window's menu bar; "&" marks the access key, a null
// label is a separator.
struct MenuEntry {
    const char* popup;
    const char* label;
    int command;
};
inline constexpr MenuEntry MAIN_MENU[] = {
    {"Datei", "\xC3\x96&ffnen...", IDM_OPEN},  // "Ö&ffnen..." in UTF-8
    {"Datei", "Zuletzt ge\xC3\xB6""ffnet", IDM_RECENT_MENU},  // "Zuletzt geöffnet"
    {"Datei", "&Reset", IDM_RESET},
    {"Datei", "Aus- und einschalten", IDM_POWER_CYCLE},
    {"Datei", nullptr, 0},
    {"Datei", "Zustand speichern", IDM_SAVE_STATE},
    {"Datei", "Zustand laden", IDM_LOAD_STATE},
    {"Datei", nullptr, 0},
    {"Datei", "&Beenden", IDM_EXIT},
    {"Ton", "Ton aus/an (M)", IDM_MUTE},
    {"Ton", "Lauter", IDM_VOLUME_UP},
    {"Ton", "Leiser", IDM_VOLUME_DOWN},
    {"Controls", "&Controls", IDM_CONTROLS},
    {"Controls", "Tasten belegen...", IDM_BINDINGS},
};

inline constexpr const char* MAIN_WINDOW_TITLE = "Varnix";
// Added to the title while the emulation stands still.
inline constexpr const char* PAUSED_TITLE_SUFFIX = " - Pause";

// The about box.
struct AboutBox {
    const char* caption;
    const char* version;
    const char* controls;  // with line breaks and tabs
};
inline constexpr AboutBox ABOUT_BOX = {
    "About Varnix",
    "Varnix, Version 0.9",
    "Controls are:\nW, A, S, D\tfor Up, Left, Down, Right\nG, H\t\tfor B, A\nSPACE\t\tfor START\nB\t\tfor "
    "SELECT\n\nESC\t\tfor QUIT",
};

// How long a notice stays on the picture.
constexpr int NOTICE_MILLISECONDS = 2000;

// What the open dialog is asked to show.
struct OpenFileRequest {
    const char* title;
    const char* filterName;
    const char* filterPattern;
    const char* initialDirectory;
    int pathCharacters;  // the longest path the dialog may return
};
inline constexpr OpenFileRequest OPEN_ROM_REQUEST = {"Rom laden", "iNES Roms (*.nes, *.zip)", "*.nes;*.zip", ".",
                                                     255};

// The refusal of a cartridge; the loader's reason follows on a second line.
inline constexpr const char* UNSUPPORTED_TEXT = "This cartridge is not supported.";
inline constexpr const char* UNSUPPORTED_CAPTION = "Info";

enum class MessageType {
    Quit,              // value: exit code
    KeyDown,           // value: virtual-key code; alt: an Alt key is held
    KeyUp,             // value: virtual-key code
    Command,           // value: menu command id
    Close,             // the user asked to close the main window
    Destroy,           // the main window is being destroyed
    ControllerButton,  // value: joypad button index; pressed: 1 down, 0 up; joypad: 0 or 1
    ControllerAction,  // value: Action; pressed: 1 down, 0 up; joypad: the controller's
    DropFile,          // path: a file dropped on the window
};

struct AppMessage {
    AppMessage() = default;
    AppMessage(MessageType messageType, int32_t messageValue = 0, int32_t messagePressed = 0)
        : type(messageType), value(messageValue), pressed(messagePressed) {}

    MessageType type = MessageType::Quit;
    int32_t value = 0;
    int32_t pressed = 0;
    int32_t joypad = 0;
    bool alt = false;
    std::string path;
};

// A dialog's state as its procedure sees it.
struct DialogState {
    bool ended = false;
    int result = 0;
};
enum class DialogMessage { InitDialog, Command };
// Answers one dialog message; true when it was handled.
using DialogProcedure = bool (*)(DialogState& dialog, DialogMessage message, int id);

// Ends a modal dialog; the dialog box call returns `result`.
inline void EndDialog(DialogState& dialog, int result) {
    dialog.ended = true;
    dialog.result = result;
}

// The windowing side the shell runs on: the main window, its message queue,
// modal dialogs and the two outputs. The desktop has an SDL implementation;
// tests drive the shell with a scripted one.
class CAppHost {
public:
    virtual ~CAppHost() = default;

    // Creates and shows the main window; false when it cannot.
    virtual bool CreateMainWindow(const char* title) = 0;
    virtual void SetWindowTitle(const std::string& title) = 0;
    // Fills the screen with the window, or gives it back its frame; false
    // when the display refuses.
    virtual bool SetFullscreen(bool fullscreen) = 0;
    // The whole multiple the window shows the picture at (0: unknown), and
    // a window sized for `scale`.
    virtual int WindowScale() = 0;
    virtual void SetWindowScale(int scale) = 0;
    // The entries of the "Zuletzt geöffnet" submenu, the newest first.
    virtual void SetRecentCartridges(const std::vector<std::string>& paths) = 0;
    // The outputs for the main window; the caller owns them.
    virtual CRenderer* CreateVideoOutput() = 0;
    virtual CSoundRenderer* CreateSoundOutput() = 0;
    // The wall clock the audio pacing runs against.
    virtual CPerformanceCounter* PerformanceCounter() = 0;

    // Takes at most one pending message, without waiting.
    virtual bool PeekMessage(AppMessage& message) = 0;
    // Queues the quit message, which ends the main loop with `code`.
    virtual void PostQuitMessage(int code) = 0;
    virtual void DestroyWindow() = 0;
    // A pass with nothing loaded: returns when a message is pending or when
    // the window has been redrawn at the next pass's time, whichever comes first.
    virtual void WaitForMessageOrRedraw() = 0;
    // The length of a pass from now on: one video frame of the cartridge's
    // TV system (NTSC's until one is loaded). The host paces its passes to it.
    virtual void SetPassPeriod(PassPeriod period) { (void)period; }
    // `lastWords` runs when the display is lost for good and the process
    // must end at once: it writes what must be kept.
    virtual void SetDisplayLostHandler(std::function<void()> lastWords) { (void)lastWords; }
    // The controller inputs in force from now on (the keys stay the shell's).
    virtual void SetBindings(const CBindings& bindings) { (void)bindings; }

    // Shows `text` over the picture for NOTICE_MILLISECONDS, in the window
    // and in fullscreen, in place of an earlier one.
    virtual void ShowNotice(const std::string& text) = 0;

    // Modal: the main loop stands still until each returns.
    virtual void MessageBox(const char* text, const char* caption) = 0;
    // True and the chosen full path when the user confirms.
    virtual bool GetOpenFileName(const OpenFileRequest& request, std::string& path) = 0;
    // The key binding dialog on `editor`: true when the player confirmed it.
    virtual bool EditBindings(CBindingEditor& editor) = 0;
    // Runs `procedure` until it ends the dialog; returns the dialog's result.
    virtual int DialogBox(const AboutBox& box, DialogProcedure procedure) = 0;
};

// The application record: one per process.
struct AppState {
    CAppHost* m_host = nullptr;  // the main window and its platform
    std::string m_commandLine;   // the path named on the command line; empty: none
    std::string m_settingsPath;  // the settings file; empty: none read or written
    CSettings m_settings;
    std::unique_ptr<CConsole> m_console;
    CSystem* m_system = nullptr;  // not owned: the console's
    CRenderer* m_renderer = nullptr;
    CSoundRenderer* m_soundRenderer = nullptr;
    CController* m_controller1 = nullptr;  // not owned: the joypads in their slots
    CController* m_controller2 = nullptr;
    CJoypadInput m_input;  // who holds each joypad button: keys and controllers

    std::string m_cartridgePath;  // the cartridge loaded; empty: none
    std::string m_lastFolder;     // where the open dialog starts: the last cartridge's folder
    CBatteryRam m_battery;
    bool m_batteryErrorShown = false;  // one message per cartridge, however often a write fails
    std::string m_batteryPath;         // the cartridge's .sav
    bool m_batteryInFallback = false;  // ... lies in the fallback folder
    bool m_fallbackShown = false;      // the player was told saves go to the fallback folder
    bool m_paused = false;
    int m_advanceFrames = 0;  // frames the next paused pass runs (frame advance)
    bool m_fastForward = false;  // Tab held
    bool m_rewinding = false;    // Backspace held
    CRewindRing m_rewind;
    std::vector<uint8_t> m_rewindState;  // the state taken out of the ring, its room reused
    int m_framesSinceRewindState = 0;
    bool m_fullscreen = false;
    int m_stateSlot = 1;  // 0-9
};

// Frames run in one pass while Tab is held: as many as fit into this much
// wall-clock time, and never more than the cap.
constexpr int FAST_FORWARD_MAX_FRAMES = 30;
constexpr int64_t FAST_FORWARD_BUDGET_MICROSECONDS = 12000;

// The program entry: runs the application on `host` with the settings in
// `settingsPath` (none read or written when empty), tears it down and
// returns the exit code (0 after a quit, -1 when start-up failed).
int RunShell(CAppHost& host, const std::string& commandLine, const std::string& settingsPath = {});

// Start-up and the main loop; returns the exit code.
int RunApplication(AppState& app);
// Window, outputs, system, and the command-line load; false when the
// window or an output could not be made.
bool StartApplication(AppState& app);
// One pass of the main loop: at most one message, then one emulated pass
// while a cartridge is loaded. True when the quit message ended the loop.
bool RunMainLoopPass(AppState& app, int& exitCode);

// Loads `path` in place of the current cartridge, whose battery RAM is
// written first; a refused one gets a message box with the reason, and the
// current cartridge runs on as it was.
void LoadCartridge(AppState& app, const std::string& path);

// The window title: the program's name, the cartridge's file name without
// its extension and the state slot, and whether the emulation is paused.
std::string WindowTitle(const AppState& app);

// Delivers one message to the main window.
void DispatchMessage(AppState& app, const AppMessage& message);
// The main window's own handling; false leaves the message to the default
// handling, which turns Close into the window's destruction.
bool WindowProc(AppState& app, const AppMessage& message);
bool AboutDialogProc(DialogState& dialog, DialogMessage message, int id);

// What must outlive a display lost at once: the battery RAM, the settings
// and the log's last line, as after a quit with code 0.
void WriteWhatMustBeKept(AppState& app);

// Writes the battery RAM, destroys the system (cartridge first), then the
// video and the sound output.
void Shutdown(AppState& app);

// The Controls box's text: the original list, then every key in force for
// each joypad button and action, and the game controllers' buttons.
std::string ControlsText(const CBindings& bindings);

// The joypad-1 button of a virtual key (H, G, B, Space, W, S, A, D and the
// arrow keys), or -1.
int JoypadButtonForKey(int virtualKey);
