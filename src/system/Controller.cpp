/*
 * Reads a joypad's buttons out one bit at a time, through a position that stops after the last
 * button and that save states carry.
 */
#include "system/Controller.h"

#include "system/StateStream.h"

void CController::Reset() {
    m_shiftIndex = 0;
    for (auto& button : m_buttons) button = 0;
}

uint8_t CController::ReadSerial() {
    uint8_t result = 0x40;
    if (!m_connected) result |= 0x02;
    // Position 8 picks the second branch, so m_buttons is not read past its end.
    if (m_shiftIndex < BUTTON_COUNT ? m_buttons[m_shiftIndex] != 0 : m_connected) result |= 0x01;
    // Held at 8: every later read is alike, and the index cannot overflow.
    if (m_shiftIndex < BUTTON_COUNT) ++m_shiftIndex;
    return result;
}

void CController::SaveState(CStateWriter& state) const {
    state.Tag("PAD ");
    state.I32(m_shiftIndex);
}

bool CController::LoadState(CStateReader& state) {
    if (!state.Tag("PAD ")) return false;
    const int32_t index = state.I32();
    // BUTTON_COUNT itself is valid: all eight buttons are out.
    if (index < 0 || index > BUTTON_COUNT) state.Fail();
    if (!state.Ok()) return false;
    m_shiftIndex = index;
    return true;
}
