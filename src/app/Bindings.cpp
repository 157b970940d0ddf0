/*
 * Holds which keys and controller inputs serve each target, and translates targets, keys and
 * inputs to text and back. Targets are numbered in one row, the buttons of each joypad first and
 * the actions after them, and that number indexes both the key lists and the controller lists. The
 * lookups from text to number run through the matching number-to-text function, so a name is
 * spelled in one place only.
 */
#include "app/Bindings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "app/Application.h"
#include "system/Controller.h"

namespace {

constexpr const char* BUTTON_NAMES[CBindings::BUTTONS] = {"a", "b", "select", "start", "up", "down", "left", "right"};
constexpr const char* BUTTON_LABELS[CBindings::BUTTONS] = {"A", "B", "Select", "Start", "Hoch", "Runter", "Links", "Rechts"};
// Indexed by the target number less the joypad buttons, so the order must follow the Action values
// here and in the labels below. An entry left out at the end would be a null pointer, from which
// no std::string may be built.
constexpr const char* ACTION_NAMES[ACTION_COUNT] = {
    "pause",      "fast_forward", "rewind", "save_state", "load_state",  "next_slot",     "fullscreen",
    "screenshot", "mute",         "reset",  "power_cycle", "frame_advance", "quit",
};
// In UTF-8.
constexpr const char* ACTION_LABELS[ACTION_COUNT] = {
    "Pause",
    "Schnelllauf (halten)",
    "Zur\xC3\xBC" "ckspulen (halten)",
    "Zustand speichern",
    "Zustand laden",
    "N\xC3\xA4" "chster Platz",
    "Vollbild",
    "Bildschirmfoto",
    "Ton aus/an",
    "Reset",
    "Aus- und einschalten",
    "Einzelbild (in der Pause)",
    "Beenden",
};

struct NamedKey {
    int key;
    const char* name;
};
// Keys that KeyName does not name by rule. Each name must be unique, since KeyOfName returns the
// lowest key code that carries it.
constexpr NamedKey KEY_NAMES[] = {
    {VK_SPACE, "Space"},   {VK_ESCAPE, "Escape"}, {VK_RETURN, "Enter"},    {VK_TAB, "Tab"},
    {VK_BACK, "Backspace"}, {VK_LEFT, "Left"},    {VK_UP, "Up"},           {VK_RIGHT, "Right"},
    {VK_DOWN, "Down"},     {VK_ADD, "Keypad+"},   {VK_SUBTRACT, "Keypad-"}, {0x10, "Shift"},
    {0x11, "Ctrl"},        {VK_OEM_5, "Backslash"},
};

}  // namespace

// Only the first joypad gets keys, and the actions not listed here start without one.
CBindings::CBindings() {
    auto button = [&](int b, std::vector<int> keys) { m_keys[ButtonTarget(0, b)] = std::move(keys); };
    button(BUTTON_A, {'H'});
    button(BUTTON_B, {'G'});
    button(BUTTON_SELECT, {'B'});
    button(BUTTON_START, {VK_SPACE});
    button(BUTTON_UP, {'W', VK_UP});
    button(BUTTON_DOWN, {'S', VK_DOWN});
    button(BUTTON_LEFT, {'A', VK_LEFT});
    button(BUTTON_RIGHT, {'D', VK_RIGHT});
    auto action = [&](Action a, std::vector<int> keys) { m_keys[ActionTarget(a)] = std::move(keys); };
    action(Action::Pause, {'P'});
    action(Action::FastForward, {VK_TAB});
    action(Action::Rewind, {VK_BACK});
    action(Action::SaveState, {VK_F5});
    action(Action::LoadState, {VK_F7});
    action(Action::Fullscreen, {VK_F11});
    action(Action::Screenshot, {VK_F12});
    action(Action::Mute, {'M'});
    action(Action::FrameAdvance, {VK_OEM_5});
    action(Action::Quit, {VK_ESCAPE});

    // Both joypads alike: each controller drives its own.
    auto input = [](PadButton b) { return static_cast<int>(b); };
    // Each axis takes two numbers, the negative direction first: axis 1 gives PAD_AXIS_INPUTS + 2
    // for up and + 3 for down, the order AXIS_NAMES follows.
    auto axis = [](int a, bool positive) { return PAD_AXIS_INPUTS + 2 * a + (positive ? 1 : 0); };
    for (int joypad = 0; joypad < JOYPADS; ++joypad) {
        auto pad = [&](int b, std::vector<int> inputs) { m_pad[ButtonTarget(joypad, b)] = std::move(inputs); };
        pad(BUTTON_A, {input(PadButton::FaceRight)});
        pad(BUTTON_B, {input(PadButton::FaceBottom)});
        pad(BUTTON_SELECT, {input(PadButton::Back)});
        pad(BUTTON_START, {input(PadButton::Start)});
        pad(BUTTON_UP, {input(PadButton::DpadUp), axis(1, false)});
        pad(BUTTON_DOWN, {input(PadButton::DpadDown), axis(1, true)});
        pad(BUTTON_LEFT, {input(PadButton::DpadLeft), axis(0, false)});
        pad(BUTTON_RIGHT, {input(PadButton::DpadRight), axis(0, true)});
    }
    m_pad[ActionTarget(Action::Rewind)] = {input(PadButton::LeftShoulder)};
    m_pad[ActionTarget(Action::FastForward)] = {input(PadButton::RightShoulder)};
}

void CBindings::SetPadInputs(int target, std::vector<int> inputs) {
    if (target >= 0 && target < TARGETS) m_pad[target] = std::move(inputs);
}

std::string CBindings::PadInputName(int input) {
    static constexpr const char* BUTTON_NAMES_PAD[] = {
        "FaceBottom", "FaceRight",    "FaceLeft",      "FaceTop",   "Back",       "Start",
        "DpadUp",     "DpadDown",     "DpadLeft",      "DpadRight", "LeftShoulder", "RightShoulder",
        "LeftStickPress", "RightStickPress", "Guide",
    };
    static constexpr const char* AXIS_NAMES[] = {
        "LeftStickLeft",  "LeftStickRight", "LeftStickUp", "LeftStickDown", "RightStickLeft", "RightStickRight",
        "RightStickUp",   "RightStickDown", "-",           "LeftTrigger",   "-",              "RightTrigger",
    };
    if (input >= 0 && input < static_cast<int>(std::size(BUTTON_NAMES_PAD))) return BUTTON_NAMES_PAD[input];
    // A "-" marks the negative half of a trigger's axis, which has no name and yields the empty
    // string like a number out of range.
    if (input >= PAD_AXIS_INPUTS && input < PAD_AXIS_INPUTS + static_cast<int>(std::size(AXIS_NAMES)) &&
        AXIS_NAMES[input - PAD_AXIS_INPUTS][0] != '-')
        return AXIS_NAMES[input - PAD_AXIS_INPUTS];
    return {};
}

int CBindings::PadInputOfName(const std::string& name) {
    // Inputs without a name give an empty string, so an empty name would otherwise match the first
    // of them.
    if (name.empty()) return -1;
    for (int input = 0; input < PAD_INPUTS; ++input)
        if (PadInputName(input) == name) return input;
    return -1;
}

void CBindings::SetKeys(int target, std::vector<int> keys) {
    if (target >= 0 && target < TARGETS) m_keys[target] = std::move(keys);
}

// Where a key serves several buttons of this joypad, the lowest button number is returned; the
// other joypad is not looked at.
int CBindings::ButtonOf(int joypad, int key) const {
    if (joypad < 0 || joypad >= JOYPADS) return -1;
    for (int b = 0; b < BUTTONS; ++b) {
        const std::vector<int>& keys = m_keys[ButtonTarget(joypad, b)];
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) return b;
    }
    return -1;
}

bool CBindings::Triggers(int key, Action action) const {
    const std::vector<int>& keys = m_keys[ActionTarget(action)];
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

bool CBindings::IsBound(int key) const {
    for (const std::vector<int>& keys : m_keys)
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) return true;
    return false;
}

// With 8 buttons for each joypad, target 11 is button 11 % 8 = 3 of joypad 11 / 8 + 1 = 2, so
// "joypad2.start".
std::string CBindings::TargetName(int target) {
    if (target < 0 || target >= TARGETS) return {};
    if (target < JOYPADS * BUTTONS)
        return "joypad" + std::to_string(target / BUTTONS + 1) + "." + BUTTON_NAMES[target % BUTTONS];
    return ACTION_NAMES[target - JOYPADS * BUTTONS];
}

int CBindings::TargetOfName(const std::string& name) {
    for (int target = 0; target < TARGETS; ++target)
        if (TargetName(target) == name) return target;
    return -1;
}

std::string CBindings::TargetLabel(int target) {
    if (target < 0 || target >= TARGETS) return {};
    if (target < JOYPADS * BUTTONS)
        return std::string(BUTTON_LABELS[target % BUTTONS]) + " (Spieler " + std::to_string(target / BUTTONS + 1) + ")";
    return ACTION_LABELS[target - JOYPADS * BUTTONS];
}

// Letters and digits have key codes equal to their characters. The function keys and the keypad
// digits are runs of codes, so 0x74 gives "F5" and 0x65 "Keypad5". Any other key without an entry
// in the table still gets a text, such as "Key 200".
std::string CBindings::KeyName(int key) {
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return std::string(1, static_cast<char>(key));
    if (key >= 0x70 && key <= 0x7B) return "F" + std::to_string(key - 0x70 + 1);
    if (key >= 0x60 && key <= 0x69) return "Keypad" + std::to_string(key - 0x60);
    for (const NamedKey& named : KEY_NAMES)
        if (named.key == key) return named.name;
    return "Key " + std::to_string(key);
}

// The search starts at 1 because 0 is the answer for an unknown name.
int CBindings::KeyOfName(const std::string& name) {
    for (int key = 1; key < 256; ++key) {
        const std::string known = KeyName(key);
        // The numbered fallback texts are not accepted as names, so "Key 200" gives 0. The space
        // in the tested prefix keeps "Keypad5" from being refused with them.
        if (known.rfind("Key ", 0) != 0 && known == name) return key;
    }
    return 0;
}
