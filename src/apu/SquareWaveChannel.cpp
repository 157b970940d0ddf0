#include "apu/SquareWaveChannel.h"

void CSquareWaveChannel::Reset() {
    m_output = 0;
    m_enabled = false;
    m_lengthHalt = false;
}

void CSquareWaveChannel::WriteRegister0(uint8_t value) {
    m_useEnvelope = (value & 0x10) == 0;
    if (m_useEnvelope) {
        // The volume follows the envelope from the next quarter-frame clock.
        m_envelopePeriod = static_cast<uint8_t>((value & 0x0F) + 1);
        m_envelopeCounter = 0;
    } else {
        m_volume = value & 0x0F;
    }
    m_envelopeLoop = m_lengthHalt = (value & 0x20) != 0;
    m_dutyThreshold = DUTY_THRESHOLDS[value >> 6];
}

void CSquareWaveChannel::WriteRegister1(uint8_t value) {
    m_sweepEnabled = (value & 0x80) != 0;
    m_sweepPeriod = static_cast<uint8_t>(((value >> 4) & 7) + 1);
    m_sweepNegate = (value & 0x08) != 0;
    m_sweepShift = value & 7;
    m_sweepCounter = 0;
    if (m_timerPeriod < 8) m_muted = true;
}

void CSquareWaveChannel::WriteRegister2(uint8_t value) {
    m_timerPeriod = static_cast<uint16_t>((m_timerPeriod & 0x700) | value);
    m_muted = m_timerPeriod < 8;
}

void CSquareWaveChannel::WriteRegister3(uint8_t value) {
    m_timerPeriod = static_cast<uint16_t>(((value & 7) << 8) | (m_timerPeriod & 0xFF));
    LoadLengthCounter(value);
    // The mute follows the whole new period. Games write the low byte first:
    // $05 then $01 passes through period $005 on the way to $105, and a mute
    // latched there would silence the note.
    m_muted = m_timerPeriod < 8;
    m_sequenceStep = 0;
    m_output = 15;
    m_envelopeLevel = 15;
}

void CSquareWaveChannel::ClockSweep() {
    if (m_timerPeriod < 8) m_muted = true;
    uint16_t target = m_timerPeriod;
    // A muted channel's divider stands still.
    if (!m_muted && ++m_sweepCounter == m_sweepPeriod) {
        const uint16_t delta = static_cast<uint16_t>(m_timerPeriod >> m_sweepShift);
        if (m_sweepNegate) {
            target = static_cast<uint16_t>(m_timerPeriod - delta + m_negateAdjust);
        } else {
            target = static_cast<uint16_t>(m_timerPeriod + delta);
            // Past 11 bits the period cannot be reached: keep it, go silent.
            // The test runs whenever the divider fires, even with the sweep
            // disabled or a shift of 0.
            if ((target & 0x800) != 0) {
                target = m_timerPeriod;
                m_muted = true;
            }
        }
        m_sweepCounter = 0;
    }
    if (m_sweepEnabled && m_lengthCounter != 0 && m_sweepShift != 0) m_timerPeriod = target;
}

void CSquareWaveChannel::ClockEnvelope() {
    if (m_envelopeLevel != 0 || m_envelopeLoop) {
        if (++m_envelopeCounter == m_envelopePeriod) {
            m_envelopeLevel = m_envelopeLevel == 0 ? 15 : static_cast<uint8_t>(m_envelopeLevel - 1);
            m_envelopeCounter = 0;
        }
    }
    if (m_useEnvelope) m_volume = m_envelopeLevel;
}
