/*
 * Sends gamepad events into the mapping and checks the joypad and action changes it reports. The
 * mapping remembers which inputs are held and reports a change only when a button's overall state
 * flips, so results depend on earlier events. It appends to the caller's lists, which is why the
 * tests clear them between steps. Bindings decide which input drives what; without any set, the
 * built-in ones apply.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/GamepadMapping.h"
#include "system/Controller.h"

namespace {

using Changes = std::vector<CGamepadMapping::Change>;

// Face buttons are matched by position, not by letter: the bottom one is B and the right one A.
TEST(GamepadMappingTest, ButtonsSitWhereTheConsolesDo) {
    const struct {
        PadButton pad;
        int joypad;  // -1: nothing
    } map[] = {
        {PadButton::FaceBottom, BUTTON_B}, {PadButton::FaceRight, BUTTON_A},  {PadButton::Back, BUTTON_SELECT},
        {PadButton::Start, BUTTON_START},  {PadButton::DpadUp, BUTTON_UP},    {PadButton::DpadDown, BUTTON_DOWN},
        {PadButton::DpadLeft, BUTTON_LEFT}, {PadButton::DpadRight, BUTTON_RIGHT}, {PadButton::FaceLeft, -1},
        {PadButton::FaceTop, -1},          {PadButton::Other, -1},
    };
    for (const auto& entry : map) {
        // A new mapping for each row keeps a button held in one row from affecting the next.
        CGamepadMapping mapping;
        Changes changes;
        mapping.Button(entry.pad, true, changes);
        mapping.Button(entry.pad, false, changes);
        if (entry.joypad < 0) {
            EXPECT_TRUE(changes.empty()) << "pad button " << static_cast<int>(entry.pad);
        } else {
            EXPECT_EQ(changes, (Changes{{entry.joypad, true}, {entry.joypad, false}}))
                << "pad button " << static_cast<int>(entry.pad);
        }
    }
}

// One mapping goes through all the steps, so each row starts from the stick position the rows
// before it left. Reordering them changes the expected results.
TEST(GamepadMappingTest, LeftStickBeyondTheDeadZoneAndTheDpadShareTheDirections) {
    CGamepadMapping mapping;
    Changes changes;
    // 12000 is still inside the dead zone and -13001 is outside. Negative values mean left and up.
    // Going straight from left to right releases the old direction before pressing the new one, so
    // the joypad never has both held.
    const struct {
        PadAxis axis;
        int value;
        Changes expected;
    } steps[] = {
        {PadAxis::LeftX, 12000, {}},                                  // resting off-centre
        {PadAxis::LeftX, -13001, {{BUTTON_LEFT, true}}},
        {PadAxis::LeftX, 32767, {{BUTTON_LEFT, false}, {BUTTON_RIGHT, true}}},  // straight across
        {PadAxis::LeftY, -32768, {{BUTTON_UP, true}}},                // diagonal up-right
        {PadAxis::LeftX, 0, {{BUTTON_RIGHT, false}}},
        {PadAxis::Other, 32767, {}},                                  // the right stick
        {PadAxis::LeftY, 20000, {{BUTTON_UP, false}, {BUTTON_DOWN, true}}},
    };
    for (const auto& step : steps) {
        changes.clear();
        mapping.Axis(step.axis, step.value, changes);
        EXPECT_EQ(changes, step.expected) << "axis " << static_cast<int>(step.axis) << " at " << step.value;
    }
    // Down is held by the stick; the d-pad's down changes nothing until both let go.
    changes.clear();
    // Relies on the last row of the table, which left the stick at 20000. Each direction counts as
    // held while either source holds it, so only the last one to let go reports the release.
    mapping.Button(PadButton::DpadDown, true, changes);
    mapping.Axis(PadAxis::LeftY, 0, changes);
    EXPECT_TRUE(changes.empty());
    mapping.Button(PadButton::DpadDown, false, changes);
    EXPECT_EQ(changes, (Changes{{BUTTON_DOWN, false}}));

    // Unplugged with buttons held: all of them are released once.
    changes.clear();
    // These presses only set up what is held; their changes are thrown away so that the list shows
    // the releases alone.
    mapping.Button(PadButton::FaceRight, true, changes);
    mapping.Axis(PadAxis::LeftX, -30000, changes);
    changes.clear();
    mapping.ReleaseAll(changes);
    EXPECT_EQ(changes, (Changes{{BUTTON_A, false}, {BUTTON_LEFT, false}}));
}

// First uses the built-in bindings, then replaces some of them. Actions are reported in a list
// apart from the joypad buttons, so a shoulder button must leave the first list empty.
TEST(GamepadMappingTest, BindingsChooseTheInputsOfButtonsAndActions) {
    using Actions = std::vector<CGamepadMapping::ActionChange>;
    CGamepadMapping mapping;
    Changes changes;
    Actions actions;
    // As they come: the shoulders rewind and run fast.
    mapping.Button(PadButton::LeftShoulder, true, changes, actions);
    mapping.Button(PadButton::LeftShoulder, false, changes, actions);
    mapping.Button(PadButton::RightShoulder, true, changes, actions);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(actions, (Actions{{Action::Rewind, true}, {Action::Rewind, false}, {Action::FastForward, true}}));

    // Joypad 2's bindings for the second controller: X for A, the right trigger for Start, Y for pausing.
    CBindings bindings;
    // Setting the inputs of a target replaces the ones it had, so the right face button loses A
    // here. The joypad number counts from 0: the 1 is joypad 2 and must match the number given to
    // SetBindings below.
    bindings.SetPadInputs(CBindings::ButtonTarget(1, BUTTON_A), {CGamepadMapping::InputOf(PadButton::FaceLeft)});
    bindings.SetPadInputs(CBindings::ButtonTarget(1, BUTTON_START),
                          {CGamepadMapping::InputOf(PadAxis::TriggerRight, true)});
    // An action's target carries no joypad number, yet the second controller's mapping obeys it
    // too.
    bindings.SetPadInputs(CBindings::ActionTarget(Action::Pause), {CGamepadMapping::InputOf(PadButton::FaceTop)});
    CGamepadMapping second;
    second.SetBindings(bindings, 1);
    changes.clear();
    actions.clear();
    second.Button(PadButton::FaceRight, true, changes, actions);
    EXPECT_TRUE(changes.empty()) << "the right face button no longer presses A";
    second.Button(PadButton::FaceLeft, true, changes, actions);
    // A trigger is an axis but acts like a button: somewhere between 10000 and 30000 it counts as
    // pressed, and the smaller value must report nothing.
    second.Axis(PadAxis::TriggerRight, 10000, changes, actions);  // not far enough
    second.Axis(PadAxis::TriggerRight, 30000, changes, actions);
    second.Button(PadButton::FaceTop, true, changes, actions);
    EXPECT_EQ(changes, (Changes{{BUTTON_A, true}, {BUTTON_START, true}}));
    EXPECT_EQ(actions, (Actions{{Action::Pause, true}}));
    changes.clear();
    actions.clear();
    // Buttons and actions are both let go, each in its own list. The right face button is still
    // down as well, but it is bound to nothing and so adds no release.
    second.ReleaseAll(changes, actions);
    EXPECT_EQ(changes, (Changes{{BUTTON_A, false}, {BUTTON_START, false}}));
    EXPECT_EQ(actions, (Actions{{Action::Pause, false}}));
}

}  // namespace
