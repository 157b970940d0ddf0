/*
 * Runs a square channel in jumps rather than cycle by cycle: RunTimer moves the duty sequence over
 * many cycles at once, and CyclesBeforeChange tells how far the output stays constant. Register
 * writes call CatchUp before touching a field, so that earlier cycles are played with the old
 * settings, and RefreshOutput once the new ones stand. The save-state fields common to the APU
 * channels are also written and read here.
 */
#include "apu/SquareWaveChannel.h"

#include "system/StateStream.h"

namespace {

// Steps from `step` until the duty sequence's level next differs from that
// of `step`, by duty and step.
constexpr std::array<std::array<uint8_t, 8>, 4> StepsBeforeFlip() {
    std::array<std::array<uint8_t, 8>, 4> table{};
    for (int duty = 0; duty < 4; ++duty) {
        const unsigned sequence = CSquareWaveChannel::DUTY_SEQUENCES[static_cast<size_t>(duty)];
        for (int step = 0; step < 8; ++step) {
            const unsigned level = (sequence >> step) & 1;
            // A sequence with only bit 1 set gives 1 at step 0, 1 at step 1 and 7 at step 2, where
            // the search wraps past step 7. The result stops at 8 if the level never differs.
            int steps = 1;
            while (steps < 8 && ((sequence >> ((step + steps) & 7)) & 1) == level) ++steps;
            table[static_cast<size_t>(duty)][static_cast<size_t>(step)] = static_cast<uint8_t>(steps);
        }
    }
    return table;
}

constexpr std::array<std::array<uint8_t, 8>, 4> STEPS_BEFORE_FLIP = StepsBeforeFlip();

}  // namespace

// The length counter, timer, sweep and envelope keep their values, so the output is zeroed
// directly instead of being worked out from them.
void CSquareWaveChannel::Reset() {
    CatchUp();
    m_output = 0;
    m_enabled = false;
    m_lengthHalt = false;
}

void CSquareWaveChannel::RunTimer(uint32_t cycles) {
    const uint32_t steps = RunDownTimer(m_countdown, TimerCycles(), cycles);
    if (steps == 0) return;
    // The mask drops whole rounds of the sequence: 5 steps from step 6 end at 11 & 7 = 3.
    m_sequenceStep = static_cast<uint8_t>((m_sequenceStep + steps) & 7);
    RefreshOutput();
}

uint32_t CSquareWaveChannel::CyclesBeforeChange() const {
    // Silent, it stays silent until a clock or a write changes that.
    if (m_lengthCounter == 0 || Muted() || m_envelope.Volume() == 0) return NO_CHANGE;
    const uint32_t steps = STEPS_BEFORE_FLIP[m_duty & 3][m_sequenceStep & 7];
    // The first step comes when the present countdown ends, the others a full period apart:
    // countdown 10, period 200 cycles and 3 steps give 10 + 2 x 200 = 410.
    return m_countdown + (steps - 1) * TimerCycles();
}

void CSquareWaveChannel::WriteRegister0(uint8_t value) {
    CatchUp();
    m_envelope.WriteControl(value);
    m_lengthHalt = (value & 0x20) != 0;
    // The sequence step is kept, so a new duty carries on from the same place in its pattern.
    m_duty = static_cast<uint8_t>(value >> 6);
    RefreshOutput();
}

// $9A, for example, enables the sweep with period 1, negate set and shift 2. The divider is not
// loaded here: the flag leaves that to the next ClockSweep.
void CSquareWaveChannel::WriteRegister1(uint8_t value) {
    CatchUp();
    m_sweepEnabled = (value & 0x80) != 0;
    m_sweepPeriod = static_cast<uint8_t>((value >> 4) & 7);
    m_sweepNegate = (value & 0x08) != 0;
    m_sweepShift = value & 7;
    m_sweepReload = true;
    RefreshOutput();
}

void CSquareWaveChannel::WriteRegister2(uint8_t value) {
    CatchUp();
    // Only the low eight bits change: $2FF written with $10 becomes $210. The countdown under way
    // is left to finish, so the new period counts from the next reload.
    m_timerPeriod = static_cast<uint16_t>((m_timerPeriod & 0x700) | value);
    RefreshOutput();
}

void CSquareWaveChannel::WriteRegister3(uint8_t value) {
    CatchUp();
    m_timerPeriod = static_cast<uint16_t>(((value & 7) << 8) | (m_timerPeriod & 0xFF));
    LoadLengthCounter(value);
    // The duty pattern starts over here, but the timer's countdown does not.
    m_sequenceStep = 0;
    m_envelope.Restart();
    RefreshOutput();
}

// The period is changed before the divider is reloaded, because both tests need the divider's old
// value. A sweep period of 3 counts 3, 2, 1, 0 and so acts on each fourth clock; a reload
// requested while the divider is above 0 restarts that count without changing the timer period.
void CSquareWaveChannel::ClockSweep() {
    if (m_sweepDivider == 0 && m_sweepEnabled && m_sweepShift != 0 && !Muted()) {
        m_timerPeriod = static_cast<uint16_t>(SweepTarget());
    }
    if (m_sweepDivider == 0 || m_sweepReload) {
        m_sweepDivider = m_sweepPeriod;
        m_sweepReload = false;
    } else {
        --m_sweepDivider;
    }
}

void CAPUChannel::SaveCommonState(CStateWriter& state) const {
    state.U8(m_output);
    state.Bool(m_enabled);
    state.U8(m_lengthCounter);
    state.Bool(m_lengthHalt);
    state.U32(m_timerCycleCount);
}

// Reads in the order SaveCommonState writes. Fields are overwritten before the check, so after a
// failure the channel holds the refused values.
void CAPUChannel::LoadCommonState(CStateReader& state) {
    m_output = state.U8();
    m_enabled = state.Bool();
    m_lengthCounter = state.U8();
    m_lengthHalt = state.Bool();
    m_timerCycleCount = state.U32();
    // A length comes from the table: 254 at most. (A square disabled by a
    // reset keeps counting its length down, so a disabled channel may hold one.)
    if (m_output > 15 || m_lengthCounter > 254) state.Fail();
}

// The order of both lists is the format: LoadState must name the same fields in the same order.
void CSquareWaveChannel::SaveState(CStateWriter& state) const {
    state.Tag("SQR ");
    SaveCommonState(state);
    for (bool value : {m_envelope.m_useEnvelope, m_envelope.m_envelopeLoop, m_envelope.m_start, m_sweepEnabled,
                       m_sweepNegate, m_sweepReload})
        state.Bool(value);
    state.U16(m_timerPeriod);
    state.U32(m_countdown);
    for (uint8_t value : {m_sequenceStep, m_duty, m_sweepPeriod, m_sweepDivider, m_sweepShift,
                          m_envelope.m_envelopeLevel, m_envelope.m_envelopePeriod, m_envelope.m_envelopeCounter})
        state.U8(value);
}

bool CSquareWaveChannel::LoadState(CStateReader& state) {
    if (!state.Tag("SQR ")) return false;
    LoadCommonState(state);
    for (bool* value : {&m_envelope.m_useEnvelope, &m_envelope.m_envelopeLoop, &m_envelope.m_start, &m_sweepEnabled,
                        &m_sweepNegate, &m_sweepReload})
        *value = state.Bool();
    m_timerPeriod = state.U16();
    m_countdown = state.U32();
    for (uint8_t* value : {&m_sequenceStep, &m_duty, &m_sweepPeriod, &m_sweepDivider, &m_sweepShift,
                           &m_envelope.m_envelopeLevel, &m_envelope.m_envelopePeriod, &m_envelope.m_envelopeCounter})
        *value = state.U8();
    // Every field within what the registers can set; the countdown within
    // the longest period, as a new period waits for the countdown under way.
    constexpr uint32_t LONGEST_PERIOD = 2 * (0x7FF + 1);
    // The longest period is 2 x 2048 = 4096 cycles. A countdown of 0 is refused, since a running
    // one stands at 1 or more.
    if (m_timerPeriod > 0x7FF || m_countdown < 1 || m_countdown > LONGEST_PERIOD || m_sequenceStep > 7 || m_duty > 3 ||
        m_sweepPeriod > 7 || m_sweepDivider > 7 || m_sweepShift > 7 || m_envelope.m_envelopeLevel > 15 ||
        m_envelope.m_envelopePeriod > 15 || m_envelope.m_envelopeCounter > 15)
        state.Fail();
    return state.Ok();
}
