#include "apu/SquareWaveChannel.h"

void CSquareWaveChannel::Reset() {
    CatchUp();
    m_output = 0;
    m_enabled = false;
    m_lengthHalt = false;
}

void CSquareWaveChannel::RunTimer(uint32_t cycles) {
    uint32_t expiries = RunDownTimer(m_timer, m_timerPeriod, cycles);
    if (expiries == 0 || m_lengthCounter == 0 || m_muted) return;
    // A step or threshold outside the sequence (only ever poked in by hand)
    // goes the long way, one expiry at a time.
    if (m_sequenceStep >= 16 || m_dutyThreshold >= 16) {
        for (; expiries != 0; --expiries) AdvanceSequence();
        return;
    }
    // Count the steps on past 16: the sequence reaches positions step + 1 up
    // to `last`. Only the latest threshold or restart among them decides the
    // output. A threshold of 0 (before any register 0 write) never matches:
    // its positions are the restarts, and a restart wins a tie.
    const uint64_t first = m_sequenceStep;
    const uint64_t last = first + expiries;
    const uint64_t lastRestart = last - last % 16;
    const bool restarted = lastRestart > first;
    bool dropped = false;
    uint64_t lastDrop = 0;
    if (last >= m_dutyThreshold) {
        lastDrop = last - (last - m_dutyThreshold) % 16;
        dropped = lastDrop > first;
    }
    if (dropped && (!restarted || lastDrop > lastRestart)) {
        m_output = 0;
    } else if (restarted) {
        m_output = m_envelope.Volume();
    }
    m_sequenceStep = static_cast<uint8_t>(last % 16);
}

void CSquareWaveChannel::WriteRegister0(uint8_t value) {
    CatchUp();
    m_envelope.WriteControl(value);
    m_lengthHalt = (value & 0x20) != 0;
    m_dutyThreshold = DUTY_THRESHOLDS[value >> 6];
}

void CSquareWaveChannel::WriteRegister1(uint8_t value) {
    CatchUp();
    m_sweepEnabled = (value & 0x80) != 0;
    m_sweepPeriod = static_cast<uint8_t>(((value >> 4) & 7) + 1);
    m_sweepNegate = (value & 0x08) != 0;
    m_sweepShift = value & 7;
    m_sweepCounter = 0;
    if (m_timerPeriod < 8) m_muted = true;
}

void CSquareWaveChannel::WriteRegister2(uint8_t value) {
    CatchUp();
    m_timerPeriod = static_cast<uint16_t>((m_timerPeriod & 0x700) | value);
    m_muted = m_timerPeriod < 8;
}

void CSquareWaveChannel::WriteRegister3(uint8_t value) {
    CatchUp();
    m_timerPeriod = static_cast<uint16_t>(((value & 7) << 8) | (m_timerPeriod & 0xFF));
    LoadLengthCounter(value);
    // The mute follows the whole new period. Games write the low byte first:
    // $05 then $01 passes through period $005 on the way to $105, and a mute
    // latched there would silence the note.
    m_muted = m_timerPeriod < 8;
    m_sequenceStep = 0;
    m_output = 15;
    m_envelope.Restart();
}

void CSquareWaveChannel::ClockSweep() {
    if (m_timerPeriod < 8) m_muted = true;
    uint16_t target = m_timerPeriod;
    // A muted channel's divider stands still.
    if (!m_muted && ++m_sweepCounter == m_sweepPeriod) {
        const uint16_t delta = static_cast<uint16_t>(m_timerPeriod >> m_sweepShift);
        if (m_sweepNegate) {
            target = static_cast<uint16_t>(m_timerPeriod - delta + m_negateAdjust);
        } else {
            target = static_cast<uint16_t>(m_timerPeriod + delta);
            // Past 11 bits the period cannot be reached: keep it, go silent.
            // The test runs whenever the divider fires, even with the sweep
            // disabled or a shift of 0.
            if ((target & 0x800) != 0) {
                target = m_timerPeriod;
                m_muted = true;
            }
        }
        m_sweepCounter = 0;
    }
    if (m_sweepEnabled && m_lengthCounter != 0 && m_sweepShift != 0) m_timerPeriod = target;
}

void CAPUChannel::SaveCommonState(CStateWriter& state) const {
    state.U8(m_output);
    state.Bool(m_enabled);
    state.U8(m_lengthCounter);
    state.Bool(m_lengthHalt);
    state.U32(m_timerCycleCount);
}

void CAPUChannel::LoadCommonState(CStateReader& state) {
    m_output = state.U8();
    m_enabled = state.Bool();
    m_lengthCounter = state.U8();
    m_lengthHalt = state.Bool();
    m_timerCycleCount = state.U32();
}

void CSquareWaveChannel::SaveState(CStateWriter& state) const {
    state.Tag("SQR ");
    SaveCommonState(state);
    for (bool value : {m_envelope.m_useEnvelope, m_envelope.m_envelopeLoop, m_sweepEnabled, m_sweepNegate, m_muted})
        state.Bool(value);
    state.U16(m_timerPeriod);
    state.U16(m_timer);
    for (uint8_t value : {m_sequenceStep, m_dutyThreshold, m_sweepPeriod, m_sweepCounter, m_sweepShift, m_negateAdjust,
                          m_envelope.m_envelopeLevel, m_envelope.m_envelopePeriod, m_envelope.m_envelopeCounter,
                          m_envelope.m_volume})
        state.U8(value);
}

bool CSquareWaveChannel::LoadState(CStateReader& state) {
    if (!state.Tag("SQR ")) return false;
    LoadCommonState(state);
    for (bool* value :
         {&m_envelope.m_useEnvelope, &m_envelope.m_envelopeLoop, &m_sweepEnabled, &m_sweepNegate, &m_muted})
        *value = state.Bool();
    m_timerPeriod = state.U16();
    m_timer = state.U16();
    for (uint8_t* value : {&m_sequenceStep, &m_dutyThreshold, &m_sweepPeriod, &m_sweepCounter, &m_sweepShift,
                           &m_negateAdjust, &m_envelope.m_envelopeLevel, &m_envelope.m_envelopePeriod,
                           &m_envelope.m_envelopeCounter, &m_envelope.m_volume})
        *value = state.U8();
    return state.Ok();
}
