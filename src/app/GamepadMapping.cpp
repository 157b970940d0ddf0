#include "app/GamepadMapping.h"

#include "system/Controller.h"

namespace {

int JoypadButtonOf(PadButton button) {
    switch (button) {
        case PadButton::FaceBottom: return BUTTON_B;
        case PadButton::FaceRight: return BUTTON_A;
        case PadButton::Back: return BUTTON_SELECT;
        case PadButton::Start: return BUTTON_START;
        case PadButton::DpadUp: return BUTTON_UP;
        case PadButton::DpadDown: return BUTTON_DOWN;
        case PadButton::DpadLeft: return BUTTON_LEFT;
        case PadButton::DpadRight: return BUTTON_RIGHT;
        default: return -1;
    }
}

}  // namespace

void CGamepadMapping::Button(PadButton button, bool pressed, std::vector<Change>& changes) {
    const int joypadButton = JoypadButtonOf(button);
    if (joypadButton < 0) return;
    m_fromButtons[joypadButton] = pressed;
    Report(changes);
}

void CGamepadMapping::Axis(PadAxis axis, int value, std::vector<Change>& changes) {
    if (axis == PadAxis::Other) return;
    const int negative = axis == PadAxis::LeftX ? BUTTON_LEFT : BUTTON_UP;
    const int positive = axis == PadAxis::LeftX ? BUTTON_RIGHT : BUTTON_DOWN;
    m_fromStick[negative] = value < -STICK_DEAD_ZONE;
    m_fromStick[positive] = value > STICK_DEAD_ZONE;
    Report(changes);
}

void CGamepadMapping::ReleaseAll(std::vector<Change>& changes) {
    for (int button = 0; button < BUTTON_COUNT; ++button) m_fromButtons[button] = m_fromStick[button] = false;
    Report(changes);
}

void CGamepadMapping::Report(std::vector<Change>& changes) {
    for (int button = 0; button < BUTTON_COUNT; ++button) {
        const bool held = m_fromButtons[button] || m_fromStick[button];
        if (held == m_held[button]) continue;
        m_held[button] = held;
        changes.push_back({button, held});
    }
}
