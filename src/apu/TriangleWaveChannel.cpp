#include "apu/TriangleWaveChannel.h"

void CTriangleWaveChannel::RunTimer(uint32_t cycles) {
    const uint32_t expiries = RunDownTimer(m_timer, m_timerPeriod, cycles);
    if (expiries == 0 || m_linearCounter == 0 || m_lengthCounter == 0) return;
    // The ramp is 32 steps long; a wrapping sum keeps the step modulo 32.
    m_sequenceStep = static_cast<uint8_t>((m_sequenceStep + expiries) & 31);
    m_output = m_sequenceStep < 16 ? m_sequenceStep : static_cast<uint8_t>(31 - m_sequenceStep);
}

void CTriangleWaveChannel::Reset() {
    CatchUp();
    m_output = 0;
    m_enabled = false;
    m_lengthHalt = false;
    m_linearCounter = 0;
    m_lengthCounter = 0;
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
    state.U16(m_timer);
    for (uint8_t value : {m_sequenceStep, m_linearReload, m_linearCounter}) state.U8(value);
    state.Bool(m_linearReloadFlag);
}

bool CTriangleWaveChannel::LoadState(CStateReader& state) {
    if (!state.Tag("TRI ")) return false;
    LoadCommonState(state);
    m_timerPeriod = state.U16();
    m_timer = state.U16();
    for (uint8_t* value : {&m_sequenceStep, &m_linearReload, &m_linearCounter}) *value = state.U8();
    m_linearReloadFlag = state.Bool();
    // The sequence indexes 32 steps.
    if (m_sequenceStep > 31) state.Fail();
    return state.Ok();
}
