#pragma once

#include <SDL.h>

#include <deque>

#include "app/Application.h"
#include "app/GamepadMapping.h"

// The game controllers on the two joypads: the first one plugged in drives
// joypad 1, the second joypad 2, and a controller plugged in while both are
// taken waits until one is pulled out. Controllers come and go at any time;
// one that goes releases whatever it held.
class CSdlGamepads {
public:
    static constexpr int JOYPADS = 2;

    CSdlGamepads() = default;
    ~CSdlGamepads();
    CSdlGamepads(const CSdlGamepads&) = delete;
    CSdlGamepads& operator=(const CSdlGamepads&) = delete;

    // Takes the controller events (devices added and removed, buttons, axes)
    // and appends the joypad changes they make to `messages`; false for
    // every other event.
    bool HandleEvent(const SDL_Event& event, std::deque<AppMessage>& messages);

    // The joypad (0 or 1) a controller drives; -1 for none.
    int JoypadOf(SDL_JoystickID id) const;

private:
    struct Pad {
        SDL_GameController* controller = nullptr;
        SDL_JoystickID id = -1;
        CGamepadMapping mapping;
    };

    void Open(int deviceIndex);
    void Close(int joypad, std::deque<AppMessage>& messages);
    void Append(int joypad, const std::vector<CGamepadMapping::Change>& changes, std::deque<AppMessage>& messages);

    Pad m_pads[JOYPADS];
};
