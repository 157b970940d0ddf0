#pragma once

#include <array>
#include <cstdint>

#include "apu/Channel.h"
#include "apu/Envelope.h"

// The noise channel, $400C-$400F: a 15-bit linear-feedback shift register
// moved on every second timer expiry, with an envelope or constant volume.
class CNoiseWaveChannel final : public CAPUChannel {
public:
    // Timer periods by $400E bits 0-3; the register moves on every second
    // expiry, so the shift period is twice the value.
    static constexpr std::array<uint16_t, 16> PERIODS = {2,   4,   8,   16,  32,  48,  64,   80,
                                                         101, 127, 190, 254, 381, 508, 1017, 2034};

    // --- Per-tick work ---
    void OnMasterTick() override {}
    // An expiry with a nonzero length counter sets the output to the feedback
    // bit times the volume. The register shifts left and feeds back bits 14
    // and 13 (long mode) or 14 and 8 (short mode): from 1 that repeats every
    // 32767 or 93 shifts.
    void ClockTimer() override {
        if (--m_timer != 0) return;
        m_timer = m_timerPeriod;
        if (m_lengthCounter == 0) return;
        const uint16_t bit = FeedbackBit();
        if (m_shiftToggle) m_shiftRegister = static_cast<uint16_t>((m_shiftRegister << 1) | bit);
        m_shiftToggle = !m_shiftToggle;
        m_output = static_cast<uint8_t>(bit * m_envelope.Volume());
    }
    // Exactly `cycles` calls of ClockTimer.
    void RunTimer(uint32_t cycles) override;
    // Silent at once: length counter cleared, shift register back to 1.
    void Reset() override;

    // --- Registers ---
    // Envelope loop / length halt, constant volume or envelope period.
    void WriteRegister0(uint8_t value) override;
    // $400D reaches nothing.
    void WriteRegister1(uint8_t) override {}
    // Mode (bit 7 set: short) and period index.
    void WriteRegister2(uint8_t value) override;
    // Length; restarts the envelope at 15.
    void WriteRegister3(uint8_t value) override;

    // Save states: the registers, counters and timer.
    void SaveState(CStateWriter& state) const;
    bool LoadState(CStateReader& state);

    // --- Frame-counter clock ---
    // Quarter-frame: the envelope divider and decay level.
    void ClockEnvelope() { m_envelope.Clock(); }

    // Feedback from bit 13 ($400E bit 7 clear); else from bit 8.
    bool m_longMode = false;
    // The register moves on every second expiry.
    bool m_shiftToggle = false;
    uint16_t m_timerPeriod = 0;
    uint16_t m_timer = 0;
    uint16_t m_shiftRegister = 0;
    CEnvelope m_envelope;

private:
    uint16_t FeedbackBit() const {
        const unsigned tap = m_longMode ? 13u : 8u;
        return static_cast<uint16_t>(((m_shiftRegister >> 14) ^ (m_shiftRegister >> tap)) & 1u);
    }
};
