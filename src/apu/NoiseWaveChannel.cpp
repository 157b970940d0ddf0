#include "apu/NoiseWaveChannel.h"

void CNoiseWaveChannel::RunTimer(uint32_t cycles) {
    const uint32_t expiries = RunDownTimer(m_timer, m_timerPeriod, cycles);
    if (expiries == 0 || m_lengthCounter == 0) return;
    // The toggle alternates, so the expiries that shift are every second one
    // starting with the first or the second. An expiry that does not shift
    // only sets the output, which the last expiry overwrites anyway.
    const bool oddCount = (expiries & 1) != 0;
    const bool lastShifts = m_shiftToggle == oddCount;
    uint32_t shifts = expiries / 2 + (m_shiftToggle && oddCount ? 1 : 0);
    // A bit shifted in is bit 14 xor the tap bit of the register then. The
    // next tap + 1 bits therefore come from bits the register already holds,
    // and that many shifts can be done at once: new bit k (from the bottom)
    // of a run of n is old bit 15 - n + k xor old bit tap + 1 - n + k.
    const unsigned run = m_longMode ? 14u : 9u;
    while (shifts != 0) {
        const unsigned n = shifts < run ? shifts : run;
        const unsigned old = m_shiftRegister;
        const unsigned fed = ((old >> (15 - n)) ^ (old >> (run - n))) & ((1u << n) - 1u);
        m_shiftRegister = static_cast<uint16_t>((old << n) | fed);
        shifts -= n;
    }
    if (oddCount) m_shiftToggle = !m_shiftToggle;
    // The last expiry's bit: shifted in just now, or read from the register as it stands.
    const uint16_t bit = lastShifts ? static_cast<uint16_t>(m_shiftRegister & 1u) : FeedbackBit();
    m_output = static_cast<uint8_t>(bit * m_envelope.Volume());
}

void CNoiseWaveChannel::Reset() {
    CatchUp();
    m_output = 0;
    m_enabled = false;
    m_lengthHalt = false;
    m_lengthCounter = 0;
    m_shiftRegister = 1;
    m_shiftToggle = false;
}

void CNoiseWaveChannel::WriteRegister0(uint8_t value) {
    CatchUp();
    m_envelope.WriteControl(value);
    m_lengthHalt = (value & 0x20) != 0;
}

void CNoiseWaveChannel::WriteRegister2(uint8_t value) {
    CatchUp();
    m_timerPeriod = PERIODS[value & 0x0F];
    m_longMode = (value & 0x80) == 0;
}

void CNoiseWaveChannel::WriteRegister3(uint8_t value) {
    CatchUp();
    LoadLengthCounter(value);
    m_envelope.Restart();
}

void CNoiseWaveChannel::SaveState(CStateWriter& state) const {
    state.Tag("NOIS");
    SaveCommonState(state);
    for (bool value : {m_envelope.m_useEnvelope, m_envelope.m_envelopeLoop, m_longMode, m_shiftToggle})
        state.Bool(value);
    for (uint16_t value : {m_timerPeriod, m_timer, m_shiftRegister}) state.U16(value);
    for (uint8_t value : {m_envelope.m_envelopeLevel, m_envelope.m_envelopePeriod, m_envelope.m_envelopeCounter,
                          m_envelope.m_volume})
        state.U8(value);
}

bool CNoiseWaveChannel::LoadState(CStateReader& state) {
    if (!state.Tag("NOIS")) return false;
    LoadCommonState(state);
    for (bool* value : {&m_envelope.m_useEnvelope, &m_envelope.m_envelopeLoop, &m_longMode, &m_shiftToggle})
        *value = state.Bool();
    for (uint16_t* value : {&m_timerPeriod, &m_timer, &m_shiftRegister}) *value = state.U16();
    for (uint8_t* value : {&m_envelope.m_envelopeLevel, &m_envelope.m_envelopePeriod, &m_envelope.m_envelopeCounter,
                           &m_envelope.m_volume})
        *value = state.U8();
    return state.Ok();
}
