#pragma once

#include <array>
#include <cstdint>

#include "apu/Channel.h"
#include "apu/Envelope.h"

// A square (pulse) channel: $4000-$4003 or $4004-$4007. A 16-step duty
// sequence clocked by an 11-bit timer, an envelope or constant volume, and a
// sweep unit that moves the period.
class CSquareWaveChannel final : public CAPUChannel {
public:
    // Step of the 16-step sequence at which the output drops to 0, by
    // register 0 bits 6-7: duty 1/8, 1/4, 1/2, 3/4.
    static constexpr std::array<uint8_t, 4> DUTY_THRESHOLDS = {2, 4, 8, 12};

    // `negateAdjust` is what a negated sweep adds back: 1 for square 1, 0 for square 2.
    explicit CSquareWaveChannel(uint8_t negateAdjust = 0) : m_negateAdjust(negateAdjust) {}

    // --- Per-tick work ---
    void OnMasterTick() override {}
    // One expiry every period CPU cycles (65536 for period 0). An expiry
    // advances the sequence unless the length counter is 0 or the channel is
    // muted; the output then keeps its level.
    void ClockTimer() override {
        if (--m_timer != 0) return;
        m_timer = m_timerPeriod;
        if (m_lengthCounter == 0 || m_muted) return;
        AdvanceSequence();
    }
    // Exactly `cycles` calls of ClockTimer.
    void RunTimer(uint32_t cycles) override;
    // Output silent and channel disabled; the length counter and the timer
    // keep running, so a note goes on.
    void Reset() override;

    // --- Registers ---
    // Duty, envelope loop / length halt, constant volume or envelope period.
    void WriteRegister0(uint8_t value) override;
    // Sweep: enable, divider period, negate, shift.
    void WriteRegister1(uint8_t value) override;
    // Period low byte; the channel is muted exactly when the period is below 8.
    void WriteRegister2(uint8_t value) override;
    // Period high bits and length; muted exactly when the period is below 8.
    // Restarts the sequence with the output at 15, whatever the volume.
    void WriteRegister3(uint8_t value) override;

    // Save states: the registers, counters and timer.
    void SaveState(CStateWriter& state) const;
    bool LoadState(CStateReader& state);

    // --- Frame-counter clocks ---
    // Half-frame: the sweep divider; a fired divider computes the target
    // period (an overflow past 11 bits mutes the channel).
    void ClockSweep();
    // Quarter-frame: the envelope divider and decay level.
    void ClockEnvelope() { m_envelope.Clock(); }

    bool m_sweepEnabled = false;
    bool m_sweepNegate = false;
    // The waveform is frozen: period below 8, or a sweep overflow.
    bool m_muted = false;
    uint16_t m_timerPeriod = 0;
    uint16_t m_timer = 0;
    uint8_t m_sequenceStep = 0;
    uint8_t m_dutyThreshold = 0;
    // Divider period plus one.
    uint8_t m_sweepPeriod = 0;
    uint8_t m_sweepCounter = 0;
    uint8_t m_sweepShift = 0;
    uint8_t m_negateAdjust = 0;
    // Gives the level the output takes when the duty sequence restarts.
    CEnvelope m_envelope;

private:
    // One step of the duty sequence: the output drops to 0 at the threshold
    // and takes the volume when the sequence restarts after step 15.
    void AdvanceSequence() {
        ++m_sequenceStep;
        if (m_sequenceStep == m_dutyThreshold) {
            m_output = 0;
        } else if (m_sequenceStep == 16) {
            m_output = m_envelope.Volume();
            m_sequenceStep = 0;
        }
    }
};
