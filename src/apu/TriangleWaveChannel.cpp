#include "apu/TriangleWaveChannel.h"

#include "system/StateStream.h"

void CTriangleWaveChannel::RunTimer(uint32_t cycles) {
    const uint32_t steps = RunDownTimer(m_countdown, m_timerPeriod + 1u, cycles);
    if (steps == 0 || m_linearCounter == 0 || m_lengthCounter == 0) return;
    // The ramp is 32 steps long; a wrapping sum keeps the step modulo 32.
    m_sequenceStep = static_cast<uint8_t>((m_sequenceStep + steps) & 31);
    RefreshOutput();
}

uint32_t CTriangleWaveChannel::CyclesBeforeChange() const {
    // Held by its counters, or at a period whose ramp the mixer sees as its mean.
    if (m_linearCounter == 0 || m_lengthCounter == 0 || m_timerPeriod < ULTRASONIC_PERIOD) return NO_CHANGE;
    // Steps 15 and 31 repeat the level of the step before them (0 and 15).
    const uint32_t steps = (m_sequenceStep == 15 || m_sequenceStep == 31) ? 2 : 1;
    return m_countdown + (steps - 1) * (m_timerPeriod + 1u);
}

void CTriangleWaveChannel::Reset() {
    CatchUp();
    m_enabled = false;
    m_lengthHalt = false;
    m_linearCounter = 0;
    m_lengthCounter = 0;
    m_sequenceStep = 0;
    RefreshOutput();
}

void CTriangleWaveChannel::WriteRegister0(uint8_t value) {
    CatchUp();
    m_linearReload = value & 0x7F;
    m_lengthHalt = (value & 0x80) != 0;
}

void CTriangleWaveChannel::WriteRegister2(uint8_t value) {
    CatchUp();
    m_timerPeriod = static_cast<uint16_t>((m_timerPeriod & 0x700) | value);
}

void CTriangleWaveChannel::WriteRegister3(uint8_t value) {
    CatchUp();
    m_timerPeriod = static_cast<uint16_t>(((value & 7) << 8) | (m_timerPeriod & 0xFF));
    LoadLengthCounter(value);
    m_linearReloadFlag = true;
}

void CTriangleWaveChannel::ClockLinearCounter() {
    if (m_linearReloadFlag) {
        m_linearCounter = m_linearReload;
    } else if (m_linearCounter != 0) {
        --m_linearCounter;
    }
    if (!m_lengthHalt) m_linearReloadFlag = false;
}

void CTriangleWaveChannel::SaveState(CStateWriter& state) const {
    state.Tag("TRI ");
    SaveCommonState(state);
    state.U16(m_timerPeriod);
    state.U32(m_countdown);
    for (uint8_t value : {m_sequenceStep, m_linearReload, m_linearCounter}) state.U8(value);
    state.Bool(m_linearReloadFlag);
}

bool CTriangleWaveChannel::LoadState(CStateReader& state) {
    if (!state.Tag("TRI ")) return false;
    LoadCommonState(state);
    m_timerPeriod = state.U16();
    m_countdown = state.U32();
    for (uint8_t* value : {&m_sequenceStep, &m_linearReload, &m_linearCounter}) *value = state.U8();
    m_linearReloadFlag = state.Bool();
    // A new period waits for the countdown under way: the longest bounds it.
    // Disabling (and a reset) clears the length.
    if ((!m_enabled && m_lengthCounter != 0) || m_sequenceStep > 31 || m_timerPeriod > 0x7FF || m_countdown < 1 || m_countdown > 0x7FF + 1u ||
        m_linearReload > 0x7F || m_linearCounter > 0x7F)
        state.Fail();
    RefreshOutput();
    return state.Ok();
}
