#pragma once

#include <cstdint>

#include "apu/Channel.h"

// The triangle channel, $4008-$400B: a 32-step ramp 15..0, 0..15 stepped
// every period + 1 CPU cycles by an 11-bit timer, gated by the length counter
// and the linear counter: it plays CPU / (32 x (period + 1)). It has no
// volume; m_lengthHalt doubles as the linear-counter control flag. A gated
// triangle holds its level, as on the console.
class CTriangleWaveChannel final : public CAPUChannel {
public:
    // Periods below this step the ramp at 28 kHz and more, above any
    // output's Nyquist frequency: what reaches the output of such a tone is
    // its mean, half-way up the ramp, which the mixer is given instead.
    static constexpr uint16_t ULTRASONIC_PERIOD = 2;

    // --- Per-cycle work ---
    // An expiry advances the ramp while both counters are nonzero; otherwise
    // the level is held.
    void ClockTimer() override {
        if (--m_countdown != 0) return;
        m_countdown = m_timerPeriod + 1u;
        if (m_linearCounter == 0 || m_lengthCounter == 0) return;
        m_sequenceStep = (m_sequenceStep + 1) & 31;
        RefreshOutput();
    }
    // Exactly `cycles` calls of ClockTimer.
    void RunTimer(uint32_t cycles) override;
    uint32_t CyclesBeforeChange() const override;
    // Silent at once: both counters are cleared.
    void Reset() override;

    // --- Registers ---
    // Control flag (bit 7) and linear-counter reload value.
    void WriteRegister0(uint8_t value) override;
    // $4009 reaches nothing.
    void WriteRegister1(uint8_t) override {}
    void WriteRegister2(uint8_t value) override;
    // Period high bits and length; sets the linear-counter reload flag.
    void WriteRegister3(uint8_t value) override;

    // Save states: the registers, counters and timer.
    void SaveState(CStateWriter& state) const;
    bool LoadState(CStateReader& state);

    // --- Frame-counter clock ---
    // Quarter-frame: reload or count down; the reload flag drops unless the
    // control flag holds it.
    void ClockLinearCounter();

    // The level for the mixer in half steps (0-30): twice the ramp's level,
    // or 15 for the ramp's mean while an ultrasonic period runs it.
    uint8_t MixLevel() const {
        const bool running = m_linearCounter != 0 && m_lengthCounter != 0;
        return running && m_timerPeriod < ULTRASONIC_PERIOD ? 15 : static_cast<uint8_t>(2 * m_output);
    }

    uint16_t m_timerPeriod = 0;
    // CPU cycles until the timer next runs out, 1 to period + 1.
    uint32_t m_countdown = 1;
    uint8_t m_sequenceStep = 0;
    uint8_t m_linearReload = 0;
    uint8_t m_linearCounter = 0;
    bool m_linearReloadFlag = false;

    // Steps 0-15 fall from 15 to 0, steps 16-31 rise from 0 to 15.
    void RefreshOutput() {
        m_output = m_sequenceStep < 16 ? static_cast<uint8_t>(15 - m_sequenceStep) : static_cast<uint8_t>(m_sequenceStep - 16);
    }
};
