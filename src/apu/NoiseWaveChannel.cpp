#include "apu/NoiseWaveChannel.h"

#include <algorithm>
#include <bit>

#include "system/StateStream.h"

void CNoiseWaveChannel::Shift(uint32_t shifts) {
    // The bit shifted in at shift j is bit j xor bit tap + j of the register
    // before the run, as long as tap + j is at most 14: so up to 15 - tap
    // shifts are made at once.
    const unsigned tap = m_shortMode ? 6u : 1u;
    const unsigned run = 15u - tap;
    // The register repeats after 32767 shifts (93 in short mode from most
    // states), so a long run is cut to its remainder where that is exact.
    if (!m_shortMode) shifts %= 32767u;
    while (shifts != 0) {
        const unsigned n = shifts < run ? shifts : run;
        const unsigned old = m_shiftRegister;
        const unsigned fed = (old ^ (old >> tap)) & ((1u << n) - 1u);
        m_shiftRegister = static_cast<uint16_t>(((old >> n) | (fed << (15u - n))) & 0x7FFFu);
        shifts -= n;
    }
}

void CNoiseWaveChannel::RunTimer(uint32_t cycles) {
    const uint32_t shifts = RunDownTimer(m_countdown, m_timerPeriod, cycles);
    if (shifts == 0) return;
    Shift(shifts);
    RefreshOutput();
}

uint32_t CNoiseWaveChannel::CyclesBeforeChange() const {
    if (m_lengthCounter == 0 || m_envelope.Volume() == 0) return NO_CHANGE;
    // The next bits 0 are bits 1 to 14 as they stand: the output changes at
    // the first of them that differs from bit 0 (at the 14th shift at the
    // latest, as far as can be told without making them).
    const unsigned bits = m_shiftRegister;
    const unsigned differing = ((bits >> 1) ^ ((bits & 1) != 0 ? 0x3FFFu : 0u)) & 0x3FFFu;
    const uint32_t shifts = differing != 0 ? static_cast<uint32_t>(std::countr_zero(differing)) + 1 : 14;
    return m_countdown + (shifts - 1) * m_timerPeriod;
}

void CNoiseWaveChannel::Reset() {
    CatchUp();
    m_enabled = false;
    m_lengthHalt = false;
    m_lengthCounter = 0;
    m_shiftRegister = 1;
    m_timerPeriod = (*m_periods)[0];
    m_countdown = m_timerPeriod;
    RefreshOutput();
}

void CNoiseWaveChannel::WriteRegister0(uint8_t value) {
    CatchUp();
    m_envelope.WriteControl(value);
    m_lengthHalt = (value & 0x20) != 0;
    RefreshOutput();
}

void CNoiseWaveChannel::WriteRegister2(uint8_t value) {
    CatchUp();
    m_timerPeriod = (*m_periods)[value & 0x0F];
    m_shortMode = (value & 0x80) != 0;
}

void CNoiseWaveChannel::WriteRegister3(uint8_t value) {
    CatchUp();
    LoadLengthCounter(value);
    m_envelope.Restart();
    RefreshOutput();
}

void CNoiseWaveChannel::SaveState(CStateWriter& state) const {
    state.Tag("NOIS");
    SaveCommonState(state);
    for (bool value : {m_envelope.m_useEnvelope, m_envelope.m_envelopeLoop, m_envelope.m_start, m_shortMode})
        state.Bool(value);
    state.U16(m_timerPeriod);
    state.U32(m_countdown);
    state.U16(m_shiftRegister);
    for (uint8_t value : {m_envelope.m_envelopeLevel, m_envelope.m_envelopePeriod, m_envelope.m_envelopeCounter})
        state.U8(value);
}

bool CNoiseWaveChannel::LoadState(CStateReader& state) {
    if (!state.Tag("NOIS")) return false;
    LoadCommonState(state);
    for (bool* value : {&m_envelope.m_useEnvelope, &m_envelope.m_envelopeLoop, &m_envelope.m_start, &m_shortMode})
        *value = state.Bool();
    m_timerPeriod = state.U16();
    m_countdown = state.U32();
    m_shiftRegister = state.U16();
    for (uint8_t* value : {&m_envelope.m_envelopeLevel, &m_envelope.m_envelopePeriod, &m_envelope.m_envelopeCounter})
        *value = state.U8();
    // A new period waits for the countdown under way: the longest bounds it.
    bool knownPeriod = false;
    uint32_t longestPeriod = 0;
    for (uint16_t period : *m_periods) {
        knownPeriod = knownPeriod || period == m_timerPeriod;
        longestPeriod = std::max<uint32_t>(longestPeriod, period);
    }
    // Disabling (and a reset) clears the length.
    if ((!m_enabled && m_lengthCounter != 0) || !knownPeriod || m_countdown < 1 || m_countdown > longestPeriod || m_shiftRegister > 0x7FFF ||
        m_envelope.m_envelopeLevel > 15 || m_envelope.m_envelopePeriod > 15 || m_envelope.m_envelopeCounter > 15)
        state.Fail();
    return state.Ok();
}
