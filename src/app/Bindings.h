#pragma once

#include <string>
#include <vector>

// What each key and controller input does: the buttons of joypads 1 and 2
// and the player's actions, each with the keys and controller inputs bound
// to it (a controller drives its own joypad's buttons; any controller runs
// the actions). One key may serve several
// targets, and one target may have several keys (W and the Up arrow).
// Keys are Windows virtual-key codes (letters and digits as their upper-case
// ASCII codes).
enum class Action {
    Pause,
    FastForward,
    Rewind,
    SaveState,
    LoadState,
    NextSlot,
    Fullscreen,
    Screenshot,
    Mute,
    Reset,
    PowerCycle,
    FrameAdvance,
    Quit,
};
constexpr int ACTION_COUNT = 13;

// A game controller's controls by where they sit on the pad (the bottom
// face button is "A" on one maker's pads and "cross" on another's).
enum class PadButton {
    FaceBottom, FaceRight, FaceLeft, FaceTop, Back, Start, DpadUp, DpadDown, DpadLeft, DpadRight,
    LeftShoulder, RightShoulder, LeftStick, RightStick, Guide, Other,
};
enum class PadAxis { LeftX, LeftY, RightX, RightY, TriggerLeft, TriggerRight, Other };
// Controller inputs: the buttons (0-14), then each axis's two directions.
constexpr int PAD_AXIS_INPUTS = 16;
constexpr int PAD_INPUTS = PAD_AXIS_INPUTS + 2 * 6;

class CBindings {
public:
    static constexpr int JOYPADS = 2;
    static constexpr int BUTTONS = 8;
    // Targets 0-7 are joypad 1's buttons, 8-15 joypad 2's, then the actions.
    static constexpr int TARGETS = JOYPADS * BUTTONS + ACTION_COUNT;
    static constexpr int ButtonTarget(int joypad, int button) { return joypad * BUTTONS + button; }
    static constexpr int ActionTarget(Action action) { return JOYPADS * BUTTONS + static_cast<int>(action); }

    // The keys as they come: W A S D and the arrows, G and H for B and A,
    // B for Select, Space for Start; P, Tab, Backspace, F5, F7, F11, F12, M,
    // the \ key, Escape; the slot, reset and power cycle have no key.
    CBindings();

    // The keys of a target, in the order bound.
    const std::vector<int>& Keys(int target) const { return m_keys[target]; }
    // Binds `keys` alone to `target`.
    void SetKeys(int target, std::vector<int> keys);
    // The controller inputs of a target (PAD_INPUTS codes), and setting them.
    const std::vector<int>& PadInputs(int target) const { return m_pad[target]; }
    void SetPadInputs(int target, std::vector<int> inputs);
    // The joypad button (0-7) of `joypad` that `key` presses, or -1.
    int ButtonOf(int joypad, int key) const;
    // The key runs `action`.
    bool Triggers(int key, Action action) const;
    // Any target at all takes the key.
    bool IsBound(int key) const;

    // --- Names, as the settings file and the Controls box write them ---
    // "joypad1.a", ..., "joypad2.right", "pause", "fast_forward", ...
    static std::string TargetName(int target);
    // -1 for an unknown name.
    static int TargetOfName(const std::string& name);
    // "H", "5", "F12", "Space", "Up", "Backslash", ...; "Key 123" for a
    // key without a name.
    static std::string KeyName(int key);
    // 0 for a name no key has.
    static int KeyOfName(const std::string& name);
    // "FaceBottom", "DpadUp", "LeftShoulder", "LeftStickUp", "RightTrigger", ...
    static std::string PadInputName(int input);
    // -1 for a name no input has.
    static int PadInputOfName(const std::string& name);
    // "A (Spieler 1)", "Pause", "Zustand speichern", ... for the Controls box.
    static std::string TargetLabel(int target);

private:
    std::vector<int> m_keys[TARGETS];
    std::vector<int> m_pad[TARGETS];
};
