#pragma once

#include <cstdint>

// The envelope unit that the square and the noise channels both hold: a
// constant volume, or a decay level that a divider clocked by the frame
// counter steps down from 15 (and round again when it loops).
class CEnvelope {
public:
    // Register 0 of the channel: bits 0-3 are the constant volume (bit 4
    // set) or the divider's period less one (bit 4 clear), from now on. Bit 5
    // loops the decay (the same bit halts the length counter, which the
    // channel keeps).
    void WriteControl(uint8_t value) {
        m_useEnvelope = (value & 0x10) == 0;
        m_envelopePeriod = value & 0x0F;
        m_envelopeLoop = (value & 0x20) != 0;
    }

    // Register 3 of the channel: the next quarter-frame clock starts the
    // decay again at 15.
    void Restart() { m_start = true; }

    // Quarter-frame clock: a pending start sets the level to 15 and reloads
    // the divider; otherwise a divider that runs out reloads and steps the
    // level down, from 0 back to 15 only when looping.
    void Clock() {
        if (m_start) {
            m_start = false;
            m_envelopeLevel = 15;
            m_envelopeCounter = m_envelopePeriod;
        } else if (m_envelopeCounter != 0) {
            --m_envelopeCounter;
        } else {
            m_envelopeCounter = m_envelopePeriod;
            if (m_envelopeLevel != 0) {
                --m_envelopeLevel;
            } else if (m_envelopeLoop) {
                m_envelopeLevel = 15;
            }
        }
    }

    // The level 0-15 the channel gives its output.
    uint8_t Volume() const { return m_useEnvelope ? m_envelopeLevel : m_envelopePeriod; }

    bool m_useEnvelope = false;
    bool m_envelopeLoop = false;
    bool m_start = false;
    // Decay level 0-15.
    uint8_t m_envelopeLevel = 0;
    // Register bits 0-3: the divider's period less one, or the constant volume.
    uint8_t m_envelopePeriod = 0;
    uint8_t m_envelopeCounter = 0;
};
