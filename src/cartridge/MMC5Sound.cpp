#include "cartridge/MMC5Sound.h"

#include "apu/APU.h"
#include "apu/Channel.h"
#include "apu/SquareWaveChannel.h"
#include "system/StateStream.h"

namespace {

// Moves a square's countdown on by `cycles` and its sequence by the steps
// that run out: the countdown runs out on the cycle it counts down from 1
// and starts the square's period again.
void RunTimer(CMMC5Square& square, uint32_t cycles) {
    if (cycles < square.m_countdown) {
        square.m_countdown -= cycles;
        return;
    }
    const uint32_t period = square.StepCycles();
    const uint32_t afterFirst = cycles - square.m_countdown;
    square.m_countdown = period - afterFirst % period;
    square.m_step = static_cast<uint8_t>((square.m_step + 1 + afterFirst / period) & 7);
}

// The longest lag of the chip behind the APU a save state may hold: more
// than the cycles between two hand-overs of samples.
constexpr uint32_t MAX_LAG_CYCLES = 1u << 20;

}  // namespace

// --- A square ---

void CMMC5Square::WriteControl(uint8_t value) {
    m_envelope.WriteControl(value);
    m_lengthHalt = (value & 0x20) != 0;
    m_duty = static_cast<uint8_t>(value >> 6);
}

void CMMC5Square::WritePeriodHigh(uint8_t value) {
    m_period = static_cast<uint16_t>((m_period & 0xFF) | (value & 7) << 8);
    if (m_enabled) m_lengthCounter = CAPUChannel::LENGTH_TABLE[value >> 3];
    m_step = 0;
    m_envelope.Restart();
}

uint8_t CMMC5Square::Level() const {
    if (Silent()) return 0;
    const bool high = ((CSquareWaveChannel::DUTY_SEQUENCES[m_duty & 3] >> m_step) & 1) != 0;
    return high ? m_envelope.Volume() : 0;
}

// --- The chip ---

void CMMC5Sound::Reset(CAPU* apu, uint32_t cycle) {
    m_apu = apu;
    m_cycle = cycle;
    for (CMMC5Square& square : m_squares) square = CMMC5Square{};
    m_pcm = 0;
    m_pcmMode = 0;
    m_pcmRequest = false;
    m_frameCountdown = FRAME_CLOCK_CYCLES;
    // The APU starts its own output from silence at its reset.
    m_level = MixedLevel();
}

float CMMC5Sound::MixedLevel() const {
    const unsigned squares = m_squares[0].Level() + m_squares[1].Level();
    return m_curve.m_pulseTable[squares] + m_curve.m_toneNoiseTable[m_pcm];
}

void CMMC5Sound::Remix(uint32_t cycle) {
    const float level = MixedLevel();
    if (level == m_level) return;
    if (m_apu != nullptr) m_apu->AddExpansionStep(cycle, level - m_level);
    m_level = level;
}

void CMMC5Sound::ClockFrame() {
    for (CMMC5Square& square : m_squares) {
        square.m_envelope.Clock();
        if (!square.m_lengthHalt && square.m_lengthCounter != 0) --square.m_lengthCounter;
    }
}

void CMMC5Sound::RunSoundTo(uint32_t cycle) {
    uint32_t left = cycle - m_cycle;
    // Event by event: a square's step, or the frame clock, whichever comes first.
    while (left > 0) {
        uint32_t next = m_frameCountdown;
        for (const CMMC5Square& square : m_squares) {
            if (!square.Silent() && square.m_countdown < next) next = square.m_countdown;
        }
        if (next > left) {
            // Nothing changes the level before `cycle`: the timers run on.
            for (CMMC5Square& square : m_squares) RunTimer(square, left);
            m_frameCountdown -= left;
            m_cycle += left;
            return;
        }
        for (CMMC5Square& square : m_squares) RunTimer(square, next);
        m_frameCountdown -= next;
        if (m_frameCountdown == 0) {
            m_frameCountdown = FRAME_CLOCK_CYCLES;
            ClockFrame();
        }
        m_cycle += next;
        left -= next;
        // The change shows from the cycle after the one it happened on.
        Remix(m_cycle);
    }
}

void CMMC5Sound::Write(uint16_t address, uint8_t value) {
    if (m_apu != nullptr) RunSoundTo(m_apu->SoundCycle());
    CMMC5Square& square = m_squares[(address >> 2) & 1];
    switch (address) {
    case 0x5000:
    case 0x5004: square.WriteControl(value); break;
    case 0x5002:
    case 0x5006: square.WritePeriodLow(value); break;
    case 0x5003:
    case 0x5007: square.WritePeriodHigh(value); break;
    case 0x5010: m_pcmMode = value & 0x81; break;
    case 0x5011:
        // Written in write mode only; a 0 is no level: the PCM value stays.
        if (!PcmReadMode() && value != 0) m_pcm = value;
        break;
    case 0x5015:
        for (int i = 0; i < 2; ++i) {
            m_squares[i].m_enabled = (value >> i & 1) != 0;
            if (!m_squares[i].m_enabled) m_squares[i].m_lengthCounter = 0;
        }
        break;
    default: break;
    }
    Remix(m_cycle);
}

uint8_t CMMC5Sound::ReadPcmStatus() {
    const uint8_t status = m_pcmRequest ? 0x80 : 0;
    m_pcmRequest = false;
    return status;
}

void CMMC5Sound::PcmRead(uint8_t value) {
    if (value == 0) {
        m_pcmRequest = true;
        return;
    }
    if (m_apu != nullptr) RunSoundTo(m_apu->SoundCycle());
    m_pcm = value;
    Remix(m_cycle);
}

uint8_t CMMC5Sound::ReadStatus() {
    if (m_apu != nullptr) RunSoundTo(m_apu->SoundCycle());
    return static_cast<uint8_t>((m_squares[0].m_lengthCounter != 0 ? 1 : 0) |
                                (m_squares[1].m_lengthCounter != 0 ? 2 : 0));
}

// --- Save states ---

void CMMC5Sound::SaveState(CStateWriter& state) const {
    for (const CMMC5Square& square : m_squares) {
        const CEnvelope& envelope = square.m_envelope;
        for (bool value : {envelope.m_useEnvelope, envelope.m_envelopeLoop, envelope.m_start, square.m_enabled,
                           square.m_lengthHalt}) {
            state.Bool(value);
        }
        for (uint8_t value : {envelope.m_envelopeLevel, envelope.m_envelopePeriod, envelope.m_envelopeCounter,
                              square.m_lengthCounter, square.m_duty, square.m_step}) {
            state.U8(value);
        }
        state.U16(square.m_period);
        state.U32(square.m_countdown);
    }
    state.U8(m_pcm);
    state.U8(m_pcmMode);
    state.Bool(m_pcmRequest);
    state.U32(m_frameCountdown);
    // Where the chip has run to, as its lag behind the APU's count.
    state.U32(m_apu != nullptr ? m_apu->m_cycleCount - m_cycle : 0);
}

bool CMMC5Sound::LoadState(CStateReader& state) {
    for (CMMC5Square& square : m_squares) {
        CEnvelope& envelope = square.m_envelope;
        for (bool* value : {&envelope.m_useEnvelope, &envelope.m_envelopeLoop, &envelope.m_start, &square.m_enabled,
                            &square.m_lengthHalt}) {
            *value = state.Bool();
        }
        for (uint8_t* value : {&envelope.m_envelopeLevel, &envelope.m_envelopePeriod, &envelope.m_envelopeCounter,
                               &square.m_lengthCounter, &square.m_duty, &square.m_step}) {
            *value = state.U8();
        }
        square.m_period = state.U16();
        square.m_countdown = state.U32();
        if (envelope.m_envelopeLevel > 15 || envelope.m_envelopePeriod > 15 || envelope.m_envelopeCounter > 15 ||
            square.m_duty > 3 || square.m_step > 7 || square.m_period > 0x7FF || square.m_countdown == 0 ||
            square.m_countdown > 2 * 0x800 || square.m_lengthCounter > 254 ||
            (!square.m_enabled && square.m_lengthCounter != 0)) {
            state.Fail();
        }
    }
    m_pcm = state.U8();
    m_pcmMode = state.U8();
    m_pcmRequest = state.Bool();
    m_frameCountdown = state.U32();
    const uint32_t lag = state.U32();
    if (m_frameCountdown == 0 || m_frameCountdown > FRAME_CLOCK_CYCLES || (m_pcmMode & ~0x81) != 0 ||
        lag > MAX_LAG_CYCLES) {
        state.Fail();
    }
    if (!state.Ok()) return false;
    m_cycle = (m_apu != nullptr ? m_apu->m_cycleCount : 0) - lag;
    // The APU's loaded output holds every change handed on so far.
    m_level = MixedLevel();
    return true;
}
