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
    // The controller inputs of every controller from now on.
    void SetBindings(const CBindings& bindings);
    // The inputs pressed since the last call, in order (a button, an axis
    // pushed most of its way), for the binding dialog.
    std::vector<int> TakePresses();

private:
    struct Pad {
        SDL_GameController* controller = nullptr;
        SDL_JoystickID id = -1;
        CGamepadMapping mapping;
    };

    void Open(int deviceIndex);
    void Close(int joypad, std::deque<AppMessage>& messages);
    void Append(int joypad, const std::vector<CGamepadMapping::Change>& changes,
                const std::vector<CGamepadMapping::ActionChange>& actions, std::deque<AppMessage>& messages);

    static constexpr size_t PRESSES_KEPT = 64;
    static constexpr int PRESS_TRAVEL = 24000;

    Pad m_pads[JOYPADS];
    CBindings m_bindings;
    std::vector<int> m_presses;
};
