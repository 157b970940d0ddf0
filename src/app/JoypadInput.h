#pragma once

#include <bitset>

// Who holds each button of the two joypads. A button is down while any of
// its sources holds it: a keyboard key and a game controller pressing the
// same button release it only when both have let go.
class CJoypadInput {
public:
    static constexpr int JOYPADS = 2;
    static constexpr int BUTTONS = 8;
    // Sources 0-255 are keys (by virtual-key code); the game controllers follow.
    static constexpr int KEY_SOURCES = 256;
    static constexpr int SOURCES = KEY_SOURCES + JOYPADS;
    static constexpr int ControllerSource(int joypad) { return KEY_SOURCES + joypad; }

    // Notes that `source` holds or let go of a button; true when the
    // button is down afterwards. Out-of-range arguments change nothing.
    bool Set(int joypad, int button, int source, bool held);
    // The button is held by at least one source.
    bool Held(int joypad, int button) const;
    // Every source lets go of every button (a dialog took the keyboard).
    void ReleaseAll();

private:
    std::bitset<SOURCES> m_holders[JOYPADS][BUTTONS];
};
