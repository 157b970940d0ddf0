/*
 * Turns controller events into presses and releases of joypad buttons and actions. An event only
 * updates the held flags of its input codes; Report then works out each target afresh from its
 * bound inputs and adds just the differences from what it last reported. Two inputs bound to one
 * target thus give one press, and the release comes when the last one lets go.
 */
#include "app/GamepadMapping.h"

#include <algorithm>

CGamepadMapping::CGamepadMapping() { SetBindings(CBindings(), 0); }

// Held inputs stay as they are and nothing is reported here: a target whose state differs under
// the new bindings is reported at the next event.
void CGamepadMapping::SetBindings(const CBindings& bindings, int joypad) {
    for (int button = 0; button < CBindings::BUTTONS; ++button)
        m_buttonInputs[button] = bindings.PadInputs(CBindings::ButtonTarget(joypad, button));
    for (int action = 0; action < ACTION_COUNT; ++action)
        m_actionInputs[action] = bindings.PadInputs(CBindings::ActionTarget(static_cast<Action>(action)));
}

void CGamepadMapping::Button(PadButton button, bool pressed, std::vector<Change>& changes,
                             std::vector<ActionChange>& actions) {
    if (button == PadButton::Other) return;
    m_inputHeld[InputOf(button)] = pressed;
    Report(changes, actions);
}

// Report still notes the dropped action changes as told, so a later call does not repeat them.
void CGamepadMapping::Button(PadButton button, bool pressed, std::vector<Change>& changes) {
    std::vector<ActionChange> actions;
    Button(button, pressed, changes, actions);
}

void CGamepadMapping::Axis(PadAxis axis, int value, std::vector<Change>& changes, std::vector<ActionChange>& actions) {
    if (axis == PadAxis::Other) return;
    const bool trigger = axis == PadAxis::TriggerLeft || axis == PadAxis::TriggerRight;
    const int threshold = trigger ? TRIGGER_THRESHOLD : STICK_DEAD_ZONE;
    // Both directions are set on each event, so a stick jumping from -20000 to 20000 releases one
    // and presses the other; exactly 13000 still counts as rest.
    m_inputHeld[InputOf(axis, false)] = !trigger && value < -threshold;
    m_inputHeld[InputOf(axis, true)] = value > threshold;
    Report(changes, actions);
}

void CGamepadMapping::Axis(PadAxis axis, int value, std::vector<Change>& changes) {
    std::vector<ActionChange> actions;
    Axis(axis, value, changes, actions);
}

void CGamepadMapping::ReleaseAll(std::vector<Change>& changes, std::vector<ActionChange>& actions) {
    std::fill(std::begin(m_inputHeld), std::end(m_inputHeld), false);
    Report(changes, actions);
}

void CGamepadMapping::ReleaseAll(std::vector<Change>& changes) {
    std::vector<ActionChange> actions;
    ReleaseAll(changes, actions);
}

void CGamepadMapping::Report(std::vector<Change>& changes, std::vector<ActionChange>& actions) {
    auto anyHeld = [&](const std::vector<int>& inputs) {
        // A code outside the table counts as not held.
        return std::any_of(inputs.begin(), inputs.end(),
                           [&](int input) { return input >= 0 && input < PAD_INPUTS && m_inputHeld[input]; });
    };
    for (int button = 0; button < CBindings::BUTTONS; ++button) {
        const bool held = anyHeld(m_buttonInputs[button]);
        if (held == m_held[button]) continue;
        m_held[button] = held;
        changes.push_back({button, held});
    }
    for (int action = 0; action < ACTION_COUNT; ++action) {
        const bool held = anyHeld(m_actionInputs[action]);
        if (held == m_actionHeld[action]) continue;
        m_actionHeld[action] = held;
        actions.push_back({static_cast<Action>(action), held});
    }
}
