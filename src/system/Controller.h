#pragma once

#include <cstdint>

#include "system/SystemComponent.h"

constexpr int BUTTON_A = 0;
constexpr int BUTTON_B = 1;
constexpr int BUTTON_SELECT = 2;
constexpr int BUTTON_START = 3;
constexpr int BUTTON_UP = 4;
constexpr int BUTTON_DOWN = 5;
constexpr int BUTTON_LEFT = 6;
constexpr int BUTTON_RIGHT = 7;
constexpr int BUTTON_COUNT = 8;

// A standard joypad: eight button states read out serially in the order A, B,
// Select, Start, Up, Down, Left, Right.
class CController : public CSystemComponent {
public:
    // Restarts the read-out and releases every button; m_connected stays. A
    // key held across a reset counts as released until it is pressed again.
    void Reset() override;

    // Save states: the read-out position (the buttons are the player's) (see CSystemComponent).
    void SaveState(CStateWriter& state) const override;
    bool LoadState(CStateReader& state) override;

    // One serial read: $40, with bit 1 set when not connected and bit 0 set
    // for a pressed button; once the eight buttons are out, the shift
    // register of a connected joypad has filled with ones from its serial
    // input, so every later read reports bit 0 set.
    uint8_t ReadSerial();

    bool m_connected = false;
    int32_t m_shiftIndex = 0;
    uint8_t m_buttons[BUTTON_COUNT] = {};
};
