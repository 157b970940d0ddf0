#pragma once

#include <array>
#include <cstdint>

#include "apu/Channel.h"
#include "apu/Envelope.h"

// The noise channel, $400C-$400F: a 15-bit linear-feedback shift register
// shifted each time the timer runs out, with an envelope or constant volume.
class CNoiseWaveChannel final : public CAPUChannel {
public:
    // CPU cycles between two shifts by $400E bits 0-3, NTSC and PAL.
    static constexpr std::array<uint16_t, 16> NTSC_PERIODS = {4,   8,   16,  32,  64,  96,   128,  160,
                                                              202, 254, 380, 508, 762, 1016, 2034, 4068};
    static constexpr std::array<uint16_t, 16> PAL_PERIODS = {4,   8,   14,  30,  60,  88,   118,  148,
                                                             188, 236, 354, 472, 708, 944,  1890, 3778};

    // --- Per-cycle work ---
    // Each time the timer runs out the register shifts right, taking bit 0
    // xor bit 1 (bit 6 in short mode) into bit 14: from 1 that repeats every
    // 32767 or 93 shifts. The output is the volume while bit 0 is clear and
    // the length counter runs.
    void ClockTimer() override {
        if (--m_countdown != 0) return;
        m_countdown = m_timerPeriod;
        Shift(1);
        RefreshOutput();
    }
    // Exactly `cycles` calls of ClockTimer.
    void RunTimer(uint32_t cycles) override;
    uint32_t CyclesBeforeChange() const override;
    // Silent at once: length counter cleared, shift register back to 1;
    // the periods of the TV system.
    void Reset() override;
    void SetPal(bool pal) { m_periods = pal ? &PAL_PERIODS : &NTSC_PERIODS; }

    // --- Registers ---
    // Envelope loop / length halt, constant volume or envelope period.
    void WriteRegister0(uint8_t value) override;
    // $400D reaches nothing.
    void WriteRegister1(uint8_t) override {}
    // Mode (bit 7 set: short) and period index, from the next shift on.
    void WriteRegister2(uint8_t value) override;
    // Length; restarts the envelope.
    void WriteRegister3(uint8_t value) override;

    // Save states: the registers, counters and timer.
    void SaveState(CStateWriter& state) const;
    bool LoadState(CStateReader& state);

    // --- Frame-counter clock ---
    // Quarter-frame: the envelope divider and decay level.
    void ClockEnvelope() { m_envelope.Clock(); }

    // The output level as the register, the volume and the length counter make it now.
    void RefreshOutput() {
        m_output = (m_shiftRegister & 1) == 0 && m_lengthCounter != 0 ? m_envelope.Volume() : 0;
    }

    // Feedback from bit 6 ($400E bit 7 set); else from bit 1.
    bool m_shortMode = false;
    uint16_t m_timerPeriod = NTSC_PERIODS[0];
    // CPU cycles until the next shift, 1 to the period.
    uint32_t m_countdown = NTSC_PERIODS[0];
    uint16_t m_shiftRegister = 1;
    CEnvelope m_envelope;

private:
    // `shifts` shifts of the register at once.
    void Shift(uint32_t shifts);

    const std::array<uint16_t, 16>* m_periods = &NTSC_PERIODS;
};
