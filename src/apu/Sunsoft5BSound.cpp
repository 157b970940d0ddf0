/*
 * Plays three square tones, a shared noise source and a shared envelope by jumping from event to
 * event rather than stepping through CPU cycles. Each source keeps the cycle of its next event; a
 * run takes those that can alter the output in time order, posts each change of level to the APU,
 * then brings the inaudible ones up to date. A register write first runs the chip to the present,
 * so the old values sound until that cycle, and then moves the pending event to suit a new period.
 * Reset has to come first, as it supplies the APU and the starting cycle.
 */
#include "apu/Sunsoft5BSound.h"

#include <cmath>

#include "apu/APU.h"
#include "system/StateStream.h"

namespace {

constexpr uint8_t VOLUME_ENVELOPE = 0x10;
constexpr uint8_t SHAPE_CONTINUE = 0x08;
constexpr uint8_t SHAPE_ATTACK = 0x04;
constexpr uint8_t SHAPE_ALTERNATE = 0x02;
constexpr uint8_t SHAPE_HOLD = 0x01;
constexpr uint32_t NOISE_SHIFT_MASK = (1u << 17) - 1;

// 1.5 dB a step down from the top, step 0 silent.
const std::array<float, 32> STEP_LEVELS = [] {
    std::array<float, 32> levels{};
    // Starting at 1 leaves step 0 at the zero the array was filled with; the formula would give it
    // -46.5 dB, not silence.
    for (unsigned step = 1; step < levels.size(); ++step) {
        levels[step] = CSunsoft5BSound::FULL_CHANNEL_LEVEL *
                       static_cast<float>(std::pow(10.0, -1.5 * static_cast<double>(31 - step) / 20.0));
    }
    return levels;
}();

// Whether `a` comes before `b` on the wrapping cycle count.
bool Before(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

}  // namespace

float CSunsoft5BSound::StepLevel(unsigned step) { return STEP_LEVELS[step & 31]; }

void CSunsoft5BSound::Reset(CAPU* apu) {
    m_apu = apu;
    m_registers.fill(0);
    m_address = 0;
    m_cycle = apu != nullptr ? apu->SoundCycle() : 0;
    // The registers are already clear, so period 0 counts as 1 and each tone first toggles 16
    // cycles from now.
    for (int channel = 0; channel < CHANNELS; ++channel) m_tones[channel] = {m_cycle + ToneHalfCycles(channel), false};
    // From zero the feedback would stay 0 and the noise would never start, so one bit must be set.
    m_noiseShift = 1;
    m_noiseNext = m_cycle + NoiseStepCycles();
    m_envelopePosition = 0;
    m_envelopeUp = false;
    // Holding at step 0 keeps the envelope silent until a write to register 13 starts it;
    // m_envelopeNext means nothing while it holds.
    m_envelopeHolding = true;
    m_envelopeHeldStep = 0;
    m_envelopeNext = m_cycle;
    m_level = 0.0f;
    if (apu != nullptr) apu->ConnectExpansionSound(this);
}

// Registers 0x23 and 0x01 give period 0x123 = 291, so a toggle every 4656 cycles. The top four
// bits of the high register are masked off here, not when it is written.
uint32_t CSunsoft5BSound::ToneHalfCycles(int channel) const {
    const uint32_t period = m_registers[2 * channel] | (m_registers[2 * channel + 1] & 0x0F) << 8;
    return 16u * (period != 0 ? period : 1);
}

uint32_t CSunsoft5BSound::EnvelopeStepCycles() const {
    const uint32_t period = m_registers[11] | m_registers[12] << 8;
    return 16u * (period != 0 ? period : 1);
}

unsigned CSunsoft5BSound::ChannelStep(int channel) const {
    const uint8_t volume = m_registers[8 + channel];
    if (volume & VOLUME_ENVELOPE) {
        if (m_envelopeHolding) return m_envelopeHeldStep;
        // The position counts up in both directions; a falling ramp mirrors it, so position 0
        // plays step 31.
        return m_envelopeUp ? m_envelopePosition : 31u - m_envelopePosition;
    }
    // Maps 1-15 onto the odd steps 3-31: volume 14 becomes step 29, 3 dB below the top. Volume 0
    // must bypass the formula, which would make it the audible step 1.
    return (volume & 0x0F) != 0 ? 2u * (volume & 0x0F) + 1u : 0u;
}

float CSunsoft5BSound::ComputeLevel() const {
    const uint8_t mixer = m_registers[7];
    const bool noiseHigh = m_noiseShift & 1;
    float level = 0.0f;
    for (int channel = 0; channel < CHANNELS; ++channel) {
        const bool toneOff = mixer & (1 << channel);
        const bool noiseOff = mixer & (8 << channel);
        // A source turned off counts as high, so it never blocks the other one; with both off the
        // channel stays at its volume.
        if ((toneOff || m_tones[channel].high) && (noiseOff || noiseHigh)) level += STEP_LEVELS[ChannelStep(channel)];
    }
    return level;
}

// A source left out here gets no events of its own in RunSoundTo, so it must be unable to move the
// level: a tone or noise feeding just silent channels, or an envelope that is unused or has
// stopped. An enveloped channel counts as sounding even while the envelope is at step 0.
void CSunsoft5BSound::FindAudibleSources(bool tones[CHANNELS], bool& noise, bool& envelope) const {
    const uint8_t mixer = m_registers[7];
    noise = false;
    envelope = false;
    for (int channel = 0; channel < CHANNELS; ++channel) {
        const uint8_t volume = m_registers[8 + channel];
        const bool enveloped = volume & VOLUME_ENVELOPE;
        const bool sounding = enveloped || (volume & 0x0F) != 0;
        tones[channel] = sounding && !(mixer & (1 << channel));
        noise = noise || (sounding && !(mixer & (8 << channel)));
        envelope = envelope || (enveloped && !m_envelopeHolding);
    }
}

// The feedback enters at bit 16 as bit 0 drops out: from 1, the next value is 0x10000.
void CSunsoft5BSound::StepNoise() {
    const uint32_t feedback = (m_noiseShift ^ (m_noiseShift >> 3)) & 1;
    m_noiseShift = ((m_noiseShift >> 1) | (feedback << 16)) & NOISE_SHIFT_MASK;
}

void CSunsoft5BSound::StepEnvelope() {
    if (m_envelopeHolding) return;
    if (m_envelopePosition < 31) {
        ++m_envelopePosition;
        return;
    }
    // The end of a ramp: shapes 0-7 fall silent; a held shape stops at the
    // end the attack and alternate bits name; the rest start a new ramp,
    // turned round when they alternate.
    const uint8_t shape = m_registers[13];
    if (!(shape & SHAPE_CONTINUE) || (shape & SHAPE_HOLD)) {
        m_envelopeHolding = true;
        // The held end is the top when just one of attack and alternate is set: shape 0x0D rises
        // and stays at 31, 0x0B falls and then jumps to 31, 0x0F rises and then drops to 0.
        const bool top = (shape & SHAPE_CONTINUE) && (((shape & SHAPE_ATTACK) != 0) != ((shape & SHAPE_ALTERNATE) != 0));
        m_envelopeHeldStep = top ? 31 : 0;
        return;
    }
    m_envelopePosition = 0;
    if (shape & SHAPE_ALTERNATE) m_envelopeUp = !m_envelopeUp;
}

// Reads the shape and the period from the registers, so register 13 must be stored before the
// call.
void CSunsoft5BSound::RestartEnvelope(uint32_t cycle) {
    m_envelopePosition = 0;
    m_envelopeUp = m_registers[13] & SHAPE_ATTACK;
    m_envelopeHolding = false;
    m_envelopeNext = cycle + EnvelopeStepCycles();
}

void CSunsoft5BSound::SkipTo(uint32_t cycle, const bool tones[CHANNELS], bool noise, bool envelope) {
    for (int channel = 0; channel < CHANNELS; ++channel) {
        Tone& tone = m_tones[channel];
        if (tones[channel] || !Before(tone.next, cycle)) continue;
        const uint32_t half = ToneHalfCycles(channel);
        // Counts the toggles strictly before `cycle`; one falling on it stays pending for the next
        // run. With next 100, half 16 and cycle 150 there are 49 / 16 + 1 = 4, at 100, 116, 132
        // and 148, and next becomes 164. Just an odd count changes the state.
        const uint32_t toggles = (cycle - tone.next - 1) / half + 1;
        if (toggles & 1) tone.high = !tone.high;
        tone.next += toggles * half;
    }
    if (!noise) {
        const uint32_t step = NoiseStepCycles();
        // The shift register has no shortcut here, so even unheard noise is stepped one by one to
        // keep its sequence right.
        for (; Before(m_noiseNext, cycle); m_noiseNext += step) StepNoise();
    }
    if (!envelope) {
        const uint32_t step = EnvelopeStepCycles();
        for (; !m_envelopeHolding && Before(m_envelopeNext, cycle); m_envelopeNext += step) StepEnvelope();
    }
}

void CSunsoft5BSound::RunSoundTo(uint32_t cycle) {
    if (!Before(m_cycle, cycle)) return;
    bool tones[CHANNELS];
    bool noise = false, envelope = false;
    // One look is enough for the whole run: registers don't change during it, and an envelope that
    // stops is dropped in the loop.
    FindAudibleSources(tones, noise, envelope);
    for (;;) {
        // The next event of a source the level hears.
        uint32_t next = cycle;
        for (int channel = 0; channel < CHANNELS; ++channel) {
            if (tones[channel] && Before(m_tones[channel].next, next)) next = m_tones[channel].next;
        }
        if (noise && Before(m_noiseNext, next)) next = m_noiseNext;
        if (envelope && Before(m_envelopeNext, next)) next = m_envelopeNext;
        if (next == cycle) break;
        // Everything due on this cycle is applied before the level is computed, so coinciding
        // events make one step, not several.
        for (int channel = 0; channel < CHANNELS; ++channel) {
            Tone& tone = m_tones[channel];
            if (!tones[channel] || tone.next != next) continue;
            tone.high = !tone.high;
            tone.next += ToneHalfCycles(channel);
        }
        if (noise && m_noiseNext == next) {
            StepNoise();
            m_noiseNext += NoiseStepCycles();
        }
        if (envelope && m_envelopeNext == next) {
            StepEnvelope();
            m_envelopeNext += EnvelopeStepCycles();
            // A stopped envelope has no more events; left in, it would go on cutting the run into
            // pointless pieces.
            envelope = !m_envelopeHolding;
        }
        const float level = ComputeLevel();
        if (level != m_level) {
            m_apu->AddExpansionStep(next, level - m_level);
            m_level = level;
        }
    }
    SkipTo(cycle, tones, noise, envelope);
    m_cycle = cycle;
}

void CSunsoft5BSound::WriteData(uint8_t value) {
    if (m_address & 0xF0) return;
    if (m_apu == nullptr) return;
    // Must come before any register changes, or the time already passed would be played with the
    // new value.
    RunSoundTo(m_apu->SoundCycle());
    const uint32_t now = m_cycle;
    const int reg = m_address & 0x0F;
    // A shorter period takes effect from the last event on; one that has
    // already run out gives its event at once, as the chip's counter then
    // stands past its period.
    const auto reschedule = [now](uint32_t& next, uint32_t oldCycles, uint32_t newCycles) {
        // Taking off the old length gives the last event's cycle. With an event at 1000,
        // half-period 160 cut to 64 and now 1050, next moves from 1160 to 1064; at now 1100 that
        // has passed, so it becomes 1100. The result is never more than one new period ahead, as
        // LoadState demands.
        next = next - oldCycles + newCycles;
        if (Before(next, now)) next = now;
    };
    if (reg < 6) {
        const int channel = reg / 2;
        const uint32_t old = ToneHalfCycles(channel);
        m_registers[reg] = value;
        reschedule(m_tones[channel].next, old, ToneHalfCycles(channel));
    } else if (reg == 6) {
        const uint32_t old = NoiseStepCycles();
        m_registers[reg] = value;
        reschedule(m_noiseNext, old, NoiseStepCycles());
    } else if (reg == 11 || reg == 12) {
        const uint32_t old = EnvelopeStepCycles();
        m_registers[reg] = value;
        // A stopped envelope has no pending event to move; RestartEnvelope works one out from the
        // registers.
        if (!m_envelopeHolding) reschedule(m_envelopeNext, old, EnvelopeStepCycles());
    } else {
        m_registers[reg] = value;
        if (reg == 13) RestartEnvelope(now);
    }
    // Volume, mixer and shape writes can change the level without any waveform event, so the
    // difference is posted here.
    const float level = ComputeLevel();
    if (level != m_level) {
        m_apu->AddExpansionStep(now, level - m_level);
        m_level = level;
    }
}

void CSunsoft5BSound::SaveState(CStateWriter& state) const {
    state.Tag("5B  ");
    state.Bytes(m_registers.data(), m_registers.size());
    state.U8(m_address);
    for (const Tone& tone : m_tones) {
        state.U32(tone.next);
        state.Bool(tone.high);
    }
    for (uint32_t value : {m_noiseNext, m_noiseShift, m_envelopeNext, m_cycle}) state.U32(value);
    for (uint8_t value : {m_envelopePosition, m_envelopeHeldStep}) state.U8(value);
    for (bool value : {m_envelopeUp, m_envelopeHolding}) state.Bool(value);
    state.F64(m_level);
}

bool CSunsoft5BSound::LoadState(CStateReader& state) {
    if (!state.Tag("5B  ")) return false;
    // The registers come first because the checks below derive the allowed event distances from
    // them.
    state.Bytes(m_registers.data(), m_registers.size());
    m_address = state.U8();
    for (Tone& tone : m_tones) {
        tone.next = state.U32();
        tone.high = state.Bool();
    }
    for (uint32_t* value : {&m_noiseNext, &m_noiseShift, &m_envelopeNext, &m_cycle}) *value = state.U32();
    for (uint8_t* value : {&m_envelopePosition, &m_envelopeHeldStep}) *value = state.U8();
    for (bool* value : {&m_envelopeUp, &m_envelopeHolding}) *value = state.Bool();
    const double level = state.F64();
    if (!state.Ok()) return false;
    // Every event lies at most one of its periods ahead of the chip, the
    // chip no further behind the APU than a hand-over of samples, and the
    // level is what the registers and waveforms give.
    const auto ahead = [this](uint32_t next, uint32_t cycles) { return !Before(next, m_cycle) && next - m_cycle <= cycles; };
    // A zero shift register would silence the noise for good, and positions past 31 would break
    // the ramp. A held envelope's next event is stale, so it is not checked.
    bool valid = m_noiseShift != 0 && m_noiseShift <= NOISE_SHIFT_MASK && m_envelopePosition < 32 &&
                 m_envelopeHeldStep < 32 && ahead(m_noiseNext, NoiseStepCycles()) &&
                 (m_envelopeHolding || ahead(m_envelopeNext, EnvelopeStepCycles()));
    for (int channel = 0; channel < CHANNELS; ++channel) valid = valid && ahead(m_tones[channel].next, ToneHalfCycles(channel));
    if (m_apu != nullptr) valid = valid && !Before(m_apu->m_cycleCount, m_cycle) &&
                                  m_apu->m_cycleCount - m_cycle <= static_cast<uint32_t>(CAPU::BLOCK_CYCLES);
    // An exact comparison works because a float survives the trip through a double unchanged. A
    // wrong level would leave a lasting offset, since just differences are posted.
    valid = valid && level == static_cast<double>(ComputeLevel());
    if (!valid) {
        state.Fail();
        // The bad values are already in the members, so the chip is put back to its silent start.
        Reset(m_apu);
        return false;
    }
    m_level = static_cast<float>(level);
    return true;
}
