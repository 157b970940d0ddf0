#pragma once

#include <cstdint>

// The envelope unit that the square and the noise channels both hold: a
// constant volume, or a decay level that a divider clocked by the frame
// counter steps down from 15 (and round again when it loops).
class CEnvelope {
public:
    // Register 0 of the channel: bit 4 set gives the constant volume of bits
    // 0-3; clear, bits 0-3 set the divider period and the volume follows the
    // decay level from the next quarter-frame clock. Bit 5 loops the decay
    // (the same bit halts the length counter, which the channel keeps).
    void WriteControl(uint8_t value) {
        m_useEnvelope = (value & 0x10) == 0;
        if (m_useEnvelope) {
            m_envelopePeriod = static_cast<uint8_t>((value & 0x0F) + 1);
            m_envelopeCounter = 0;
        } else {
            m_volume = value & 0x0F;
        }
        m_envelopeLoop = (value & 0x20) != 0;
    }

    // Register 3 of the channel: the decay starts again at 15.
    void Restart() { m_envelopeLevel = 15; }

    // Quarter-frame clock: a fired divider steps the level down, from 0 back
    // to 15 only when looping; the volume follows the level unless constant.
    void Clock() {
        if (m_envelopeLevel != 0 || m_envelopeLoop) {
            if (++m_envelopeCounter == m_envelopePeriod) {
                m_envelopeLevel = m_envelopeLevel == 0 ? 15 : static_cast<uint8_t>(m_envelopeLevel - 1);
                m_envelopeCounter = 0;
            }
        }
        if (m_useEnvelope) m_volume = m_envelopeLevel;
    }

    // The level 0-15 the channel gives its output.
    uint8_t Volume() const { return m_volume; }

    bool m_useEnvelope = false;
    bool m_envelopeLoop = false;
    // Decay level 0-15.
    uint8_t m_envelopeLevel = 0;
    // Divider period plus one.
    uint8_t m_envelopePeriod = 0;
    uint8_t m_envelopeCounter = 0;
    uint8_t m_volume = 0;
};
