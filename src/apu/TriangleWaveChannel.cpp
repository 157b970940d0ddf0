#include "apu/TriangleWaveChannel.h"

void CTriangleWaveChannel::Reset() {
    m_output = 0;
    m_enabled = false;
    m_lengthHalt = false;
    m_linearCounter = 0;
    m_lengthCounter = 0;
}

void CTriangleWaveChannel::WriteRegister0(uint8_t value) {
    m_linearReload = value & 0x7F;
    m_lengthHalt = (value & 0x80) != 0;
}

void CTriangleWaveChannel::WriteRegister2(uint8_t value) {
    m_timerPeriod = static_cast<uint16_t>((m_timerPeriod & 0x700) | value);
}

void CTriangleWaveChannel::WriteRegister3(uint8_t value) {
    m_timerPeriod = static_cast<uint16_t>(((value & 7) << 8) | (m_timerPeriod & 0xFF));
    LoadLengthCounter(value);
    m_linearReloadFlag = true;
}

void CTriangleWaveChannel::ClockLinearCounter() {
    if (m_linearReloadFlag) {
        m_linearCounter = m_linearReload;
    } else if (m_linearCounter != 0) {
        --m_linearCounter;
    }
    if (!m_lengthHalt) m_linearReloadFlag = false;
}
