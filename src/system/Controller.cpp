#include "system/Controller.h"

void CController::Reset() {
    m_shiftIndex = 0;
    for (auto& button : m_buttons) button = 0;
}

uint8_t CController::ReadSerial() {
    uint8_t result = 0x40;
    if (!m_connected) result |= 0x02;
    if (m_shiftIndex < BUTTON_COUNT && m_buttons[m_shiftIndex] != 0) result |= 0x01;
    // Held at 8: every later read is alike, and the index cannot overflow.
    if (m_shiftIndex < BUTTON_COUNT) ++m_shiftIndex;
    return result;
}
