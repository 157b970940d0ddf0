#pragma once

#include <vector>

// A game controller's controls by where they sit on the pad (the bottom
// face button is "A" on one maker's pads and "cross" on another's).
enum class PadButton { FaceBottom, FaceRight, FaceLeft, FaceTop, Back, Start, DpadUp, DpadDown, DpadLeft, DpadRight, Other };
enum class PadAxis { LeftX, LeftY, Other };

// One game controller as one joypad. The buttons sit where the console's
// do: the bottom face button is B and the right one A, Back is Select,
// Start is Start. The d-pad and the left stick both give the directions.
class CGamepadMapping {
public:
    // The stick counts as pushed beyond this much of its travel (of 32767):
    // a worn stick resting off-centre presses nothing.
    static constexpr int STICK_DEAD_ZONE = 13000;

    struct Change {
        int button;  // joypad button index
        bool pressed;
        bool operator==(const Change&) const = default;
    };

    // A button went down or up; the joypad buttons that changed are added
    // to `changes`.
    void Button(PadButton button, bool pressed, std::vector<Change>& changes);
    // An axis moved to `value` (-32768 to 32767; up and left are negative).
    void Axis(PadAxis axis, int value, std::vector<Change>& changes);
    // The controller is gone: whatever it held is released.
    void ReleaseAll(std::vector<Change>& changes);

private:
    void Report(std::vector<Change>& changes);

    bool m_fromButtons[8] = {};
    bool m_fromStick[8] = {};
    bool m_held[8] = {};
};
