/*
 * Keeps one flag per source for each joypad button, so a button held by two sources stays held
 * until both let go.
 */
#include "app/JoypadInput.h"

bool CJoypadInput::Set(int joypad, int button, int source, bool held) {
    if (joypad < 0 || joypad >= JOYPADS || button < 0 || button >= BUTTONS) return false;
    // An unknown source changes nothing, but the caller still gets the button's present state.
    if (source >= 0 && source < SOURCES) m_holders[joypad][button].set(static_cast<size_t>(source), held);
    return m_holders[joypad][button].any();
}

bool CJoypadInput::Held(int joypad, int button) const {
    if (joypad < 0 || joypad >= JOYPADS || button < 0 || button >= BUTTONS) return false;
    return m_holders[joypad][button].any();
}

void CJoypadInput::ReleaseAll() {
    for (auto& joypad : m_holders)
        for (auto& holders : joypad) holders.reset();
}
