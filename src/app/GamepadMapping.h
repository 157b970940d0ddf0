#pragma once

#include <vector>

#include "app/Bindings.h"

// One game controller as one joypad, by the controller bindings of
// CBindings: each joypad button and action is held while any of its
// controller inputs is (a button, or an axis pushed one way beyond the dead
// zone). As they come, the buttons sit where the console's do: the bottom
// face button is B and the right one A, Back is Select, Start is Start;
// the d-pad and the left stick both give the directions; the left and
// right shoulder buttons rewind and run fast.
class CGamepadMapping {
public:
    // The stick counts as pushed beyond this much of its travel (of 32767):
    // a worn stick resting off-centre presses nothing.
    static constexpr int STICK_DEAD_ZONE = 13000;
    // A trigger counts as pulled beyond this much of its travel.
    static constexpr int TRIGGER_THRESHOLD = 16000;

    struct Change {
        int button;  // joypad button index
        bool pressed;
        bool operator==(const Change&) const = default;
    };
    struct ActionChange {
        Action action;
        bool pressed;
        bool operator==(const ActionChange&) const = default;
    };

    // The bindings as they come, for joypad 1.
    CGamepadMapping();
    // Takes the controller inputs of `joypad`'s buttons and of the actions.
    void SetBindings(const CBindings& bindings, int joypad);

    // A button went down or up; the joypad buttons and actions that changed
    // are added to `changes` and `actions`.
    void Button(PadButton button, bool pressed, std::vector<Change>& changes, std::vector<ActionChange>& actions);
    void Button(PadButton button, bool pressed, std::vector<Change>& changes);
    // An axis moved to `value` (-32768 to 32767; up and left are negative;
    // triggers 0 to 32767).
    void Axis(PadAxis axis, int value, std::vector<Change>& changes, std::vector<ActionChange>& actions);
    void Axis(PadAxis axis, int value, std::vector<Change>& changes);
    // The controller is gone: whatever it held is released.
    void ReleaseAll(std::vector<Change>& changes, std::vector<ActionChange>& actions);
    void ReleaseAll(std::vector<Change>& changes);

    // The input codes of a button and of an axis's two directions (for a
    // trigger, only the second).
    static int InputOf(PadButton button) { return static_cast<int>(button); }
    static int InputOf(PadAxis axis, bool positive) {
        return PAD_AXIS_INPUTS + 2 * static_cast<int>(axis) + (positive ? 1 : 0);
    }

private:
    void Report(std::vector<Change>& changes, std::vector<ActionChange>& actions);

    bool m_inputHeld[PAD_INPUTS] = {};
    std::vector<int> m_buttonInputs[CBindings::BUTTONS];
    std::vector<int> m_actionInputs[ACTION_COUNT];
    bool m_held[CBindings::BUTTONS] = {};
    bool m_actionHeld[ACTION_COUNT] = {};
};
