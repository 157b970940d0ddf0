#include "apu/NoiseWaveChannel.h"

void CNoiseWaveChannel::Reset() {
    m_output = 0;
    m_enabled = false;
    m_lengthHalt = false;
    m_lengthCounter = 0;
    m_shiftRegister = 1;
    m_shiftToggle = false;
}

void CNoiseWaveChannel::WriteRegister0(uint8_t value) {
    m_useEnvelope = (value & 0x10) == 0;
    if (m_useEnvelope) {
        m_envelopePeriod = static_cast<uint8_t>((value & 0x0F) + 1);
        m_envelopeCounter = 0;
    } else {
        m_volume = value & 0x0F;
    }
    m_envelopeLoop = m_lengthHalt = (value & 0x20) != 0;
}

void CNoiseWaveChannel::WriteRegister2(uint8_t value) {
    m_timerPeriod = PERIODS[value & 0x0F];
    m_longMode = (value & 0x80) == 0;
}

void CNoiseWaveChannel::WriteRegister3(uint8_t value) {
    LoadLengthCounter(value);
    m_envelopeLevel = 15;
}

void CNoiseWaveChannel::ClockEnvelope() {
    if (m_envelopeLevel != 0 || m_envelopeLoop) {
        if (++m_envelopeCounter == m_envelopePeriod) {
            m_envelopeLevel = m_envelopeLevel == 0 ? 15 : static_cast<uint8_t>(m_envelopeLevel - 1);
            m_envelopeCounter = 0;
        }
    }
    if (m_useEnvelope) m_volume = m_envelopeLevel;
}
