#pragma once

#include <array>
#include <cstdint>

#include "apu/Channel.h"
#include "apu/Envelope.h"

// A square (pulse) channel: $4000-$4003 or $4004-$4007. An 8-step duty
// sequence stepped every 2 x (period + 1) CPU cycles by an 11-bit timer, an
// envelope or constant volume, and a sweep unit that moves the period. It
// plays CPU / (16 x (period + 1)).
class CSquareWaveChannel final : public CAPUChannel {
public:
    // The duty sequences by register 0 bits 6-7 (12.5%, 25%, 50%, 25%
    // inverted), bit n the level of step n in the order they play after a
    // register 3 write: a note starts low except with the inverted duty.
    static constexpr std::array<uint8_t, 4> DUTY_SEQUENCES = {0x80, 0xC0, 0xF0, 0x3F};

    // `onesComplement`: square 1's negated sweep subtracts the change and 1
    // more; square 2's subtracts the change alone.
    explicit CSquareWaveChannel(bool onesComplement = false) : m_onesComplement(onesComplement) {}

    // --- Per-cycle work ---
    // The timer runs out every 2 x (period + 1) cycles and moves the duty
    // sequence on a step, whatever else the channel does.
    void ClockTimer() override {
        if (--m_countdown != 0) return;
        m_countdown = TimerCycles();
        m_sequenceStep = (m_sequenceStep + 1) & 7;
        RefreshOutput();
    }
    // Exactly `cycles` calls of ClockTimer.
    void RunTimer(uint32_t cycles) override;
    uint32_t CyclesBeforeChange() const override;
    // Output silent and channel disabled; the length counter and the timer
    // keep running, so a note goes on.
    void Reset() override;

    // --- Registers ---
    // Duty, envelope loop / length halt, constant volume or envelope period.
    void WriteRegister0(uint8_t value) override;
    // Sweep: enable, divider period, negate, shift; the divider reloads at
    // its next clock.
    void WriteRegister1(uint8_t value) override;
    // Period low byte.
    void WriteRegister2(uint8_t value) override;
    // Period high bits and length; restarts the duty sequence and the
    // envelope. The timer runs on, so the note oscillates from its first period.
    void WriteRegister3(uint8_t value) override;

    // Save states: the registers, counters and timer.
    void SaveState(CStateWriter& state) const;
    bool LoadState(CStateReader& state);

    // --- Frame-counter clocks ---
    // Half-frame: the sweep divider; when it runs out with the sweep
    // enabled, a shift and the channel not muted, the period takes the target.
    void ClockSweep();
    // Quarter-frame: the envelope divider and decay level.
    void ClockEnvelope() { m_envelope.Clock(); }

    // The output level as the sequence step, the volume, the length counter
    // and the mute make it now.
    void RefreshOutput() {
        const bool high = ((DUTY_SEQUENCES[m_duty & 3] >> m_sequenceStep) & 1) != 0;
        m_output = high && m_lengthCounter != 0 && !Muted() ? m_envelope.Volume() : 0;
    }
    // Silent whatever the sequence does: a period below 8, or a sweep target
    // past 11 bits (the sweep unit mutes even while disabled).
    bool Muted() const { return m_timerPeriod < 8 || (!m_sweepNegate && SweepTarget() > 0x7FF); }
    // The period the sweep would set.
    uint32_t SweepTarget() const {
        const uint32_t change = m_timerPeriod >> m_sweepShift;
        if (!m_sweepNegate) return m_timerPeriod + change;
        const uint32_t lower = change + (m_onesComplement ? 1u : 0u);
        return m_timerPeriod >= lower ? m_timerPeriod - lower : 0;
    }
    // CPU cycles between two steps of the sequence.
    uint32_t TimerCycles() const { return 2u * (m_timerPeriod + 1u); }

    bool m_sweepEnabled = false;
    bool m_sweepNegate = false;
    bool m_sweepReload = false;
    bool m_onesComplement = false;
    uint16_t m_timerPeriod = 0;
    // CPU cycles until the timer next runs out, 1 to TimerCycles().
    uint32_t m_countdown = 2;
    uint8_t m_sequenceStep = 0;
    uint8_t m_duty = 0;
    // The divider's period less one (bits 4-6), its count, and the shift.
    uint8_t m_sweepPeriod = 0;
    uint8_t m_sweepDivider = 0;
    uint8_t m_sweepShift = 0;
    CEnvelope m_envelope;
};
