#include "apu/Vrc7Sound.h"

#include <algorithm>
#include <cmath>

#include "apu/APU.h"
#include "system/StateStream.h"

namespace {

// The fifteen instruments in the VRC7's ROM (1-15), as read out of the chip:
// the eight bytes of registers $00-$07 each.
constexpr uint8_t FIXED_PATCHES[15][8] = {
    {0x03, 0x21, 0x05, 0x06, 0xE8, 0x81, 0x42, 0x27},  // 1
    {0x13, 0x41, 0x14, 0x0D, 0xD8, 0xF6, 0x23, 0x12},  // 2
    {0x11, 0x11, 0x08, 0x08, 0xFA, 0xB2, 0x20, 0x12},  // 3
    {0x31, 0x61, 0x0C, 0x07, 0xA8, 0x64, 0x61, 0x27},  // 4
    {0x32, 0x21, 0x1E, 0x06, 0xE1, 0x76, 0x01, 0x28},  // 5
    {0x02, 0x01, 0x06, 0x00, 0xA3, 0xE2, 0xF4, 0xF4},  // 6
    {0x21, 0x61, 0x1D, 0x07, 0x82, 0x81, 0x11, 0x07},  // 7
    {0x23, 0x21, 0x22, 0x17, 0xA2, 0x72, 0x01, 0x17},  // 8
    {0x35, 0x11, 0x25, 0x00, 0x40, 0x73, 0x72, 0x01},  // 9
    {0xB5, 0x01, 0x0F, 0x0F, 0xA8, 0xA5, 0x51, 0x02},  // 10
    {0x17, 0xC1, 0x24, 0x07, 0xF8, 0xF8, 0x22, 0x12},  // 11
    {0x71, 0x23, 0x11, 0x06, 0x65, 0x74, 0x18, 0x16},  // 12
    {0x01, 0x02, 0xD3, 0x05, 0xC9, 0x95, 0x03, 0x02},  // 13
    {0x61, 0x63, 0x0C, 0x00, 0x94, 0xC0, 0x33, 0xF6},  // 14
    {0x21, 0x72, 0x0D, 0x00, 0xC1, 0xD5, 0x56, 0x06},  // 15
};

// Twice the frequency multiple of each 4-bit setting.
constexpr uint32_t MULTIPLE_X2[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};

// Key scaling at block 7 by the frequency number's top 4 bits, in 0.75 dB
// steps (0, 18, 24, 27.75 ... 42 dB); 6 dB less an octave down.
constexpr int KEY_SCALE_STEPS[16] = {0, 24, 32, 37, 40, 43, 45, 47, 48, 50, 51, 52, 53, 54, 55, 56};

// Vibrato's eight steps, in 256ths of the frequency number.
constexpr int VIBRATO_STEPS[8] = {0, 1, 2, 1, 0, -1, -2, -1};

// Tremolo's depth, 4.875 dB, in the tables' units of 1/256 octave.
constexpr int TREMOLO_DEPTH = 207;

// Levels in units of 1/256 octave (0.0235 dB) of attenuation: an envelope
// or total-level step of 0.75 dB is 32 of them.
constexpr int STEP_SHIFT = 5;

// -log2 of the sine's first quarter at 256 points, in 1/256 octave.
const std::array<uint16_t, 256> LOG_SINE = [] {
    std::array<uint16_t, 256> table{};
    const double pi = std::acos(-1.0);
    for (size_t i = 0; i < table.size(); ++i) {
        const double sine = std::sin((static_cast<double>(i) + 0.5) * pi / 512.0);
        table[i] = static_cast<uint16_t>(std::lround(-std::log2(sine) * 256.0));
    }
    return table;
}();

// 2^(-i/256) at full output, for the fraction of an octave.
const std::array<uint16_t, 256> EXPONENT = [] {
    std::array<uint16_t, 256> table{};
    for (size_t i = 0; i < table.size(); ++i) {
        table[i] = static_cast<uint16_t>(std::lround(2047.0 * std::exp2(-static_cast<double>(i) / 256.0)));
    }
    return table;
}();

// The operator's output, -2047..2047, at sine position `index` (10 bits
// used) and attenuation `attenuation`; a half-sine operator is silent in
// the lower half.
int SineOutput(uint32_t index, uint32_t attenuation, bool halfSine) {
    const bool lower = index & 512;
    if (lower && halfSine) return 0;
    uint32_t quarter = index & 255;
    if (index & 256) quarter = 255 - quarter;
    const uint32_t total = LOG_SINE[quarter] + attenuation;
    if (total >= 12 * 256) return 0;
    const int value = EXPONENT[total & 255] >> (total >> 8);
    return lower ? -value : value;
}

// Whether `a` comes before `b` on the wrapping cycle count.
bool Before(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

}  // namespace

void CVrc7Sound::ClearChip() {
    m_custom.fill(0);
    m_fnumLow.fill(0);
    m_control.fill(0);
    m_instrument.fill(0);
    m_channels.fill(Channel{});
    m_tremolo = 0;
    m_vibrato = 0;
}

void CVrc7Sound::Reset(CAPU* apu) {
    ClearChip();
    m_address = 0;
    m_held = false;
    m_level = 0.0f;
    m_apu = apu;
    m_cycle = apu != nullptr ? apu->SoundCycle() : 0;
    m_nextSample = m_cycle + SAMPLE_CYCLES;
    if (apu != nullptr) apu->ConnectExpansionSound(this);
}

void CVrc7Sound::Rejoin(CAPU* apu) {
    // The APU's output starts over without the chip: its level steps in.
    m_apu = apu;
    if (apu == nullptr) return;
    m_cycle = apu->SoundCycle();
    m_nextSample = m_cycle + SAMPLE_CYCLES;
    apu->ConnectExpansionSound(this);
    if (m_level != 0.0f) apu->AddExpansionStep(m_cycle, m_level);
}

const uint8_t* CVrc7Sound::Patch(int channel) const {
    const int instrument = m_instrument[channel] >> 4;
    return instrument == 0 ? m_custom.data() : FIXED_PATCHES[instrument - 1];
}

void CVrc7Sound::Key(int channel, bool on) {
    Channel& c = m_channels[channel];
    for (Operator* op : {&c.modulator, &c.carrier}) {
        if (on) {
            // A sounding operator first falls quickly to silence, then
            // starts its attack from the sine's start.
            op->stage = op->envelope >= ENVELOPE_SILENT ? ATTACK : DAMP;
            if (op->stage == ATTACK) op->phase = 0;
        } else {
            op->stage = RELEASE;
        }
        op->rateCounter = 0;
    }
}

void CVrc7Sound::WriteData(uint8_t value) {
    if (m_held) return;
    if (m_apu != nullptr) RunSoundTo(m_apu->SoundCycle());
    const uint8_t address = m_address;
    if (address < 8) {
        m_custom[address] = value;
        return;
    }
    const int channel = address & 0x0F;
    if (channel >= CHANNELS) return;
    switch (address >> 4) {
    case 1: m_fnumLow[channel] = value; break;
    case 2: {
        const bool wasOn = m_control[channel] & 0x10;
        m_control[channel] = value & 0x3F;
        const bool on = value & 0x10;
        if (on != wasOn) Key(channel, on);
        break;
    }
    case 3: m_instrument[channel] = value; break;
    default: break;
    }
}

void CVrc7Sound::HoldInReset(bool held) {
    if (held == m_held) return;
    if (m_apu != nullptr) RunSoundTo(m_apu->SoundCycle());
    m_held = held;
    if (!held) return;
    ClearChip();
    if (m_apu != nullptr && m_level != 0.0f) m_apu->AddExpansionStep(m_cycle, -m_level);
    m_level = 0.0f;
}

void CVrc7Sound::StepEnvelope(Operator& op, const uint8_t* patch, bool modulator, int channel) {
    const int which = modulator ? 0 : 1;
    const uint8_t character = patch[which];
    const uint8_t attackDecay = patch[4 + which];
    const uint8_t sustainRelease = patch[6 + which];
    const bool sustained = character & 0x20;
    const uint8_t control = m_control[channel];
    if (op.stage == DECAY && op.envelope >= (sustainRelease >> 4) * 4) op.stage = SUSTAIN;
    int rate = 0;
    switch (op.stage) {
    case DAMP: rate = 12; break;
    case ATTACK: rate = attackDecay >> 4; break;
    case DECAY: rate = attackDecay & 0x0F; break;
    case SUSTAIN: rate = sustained ? 0 : sustainRelease & 0x0F; break;
    default:
        // After key off: the sustain bit's slow release, else the patch's
        // own rate, a percussive one at rate 7.
        rate = (control & 0x20) ? 5 : sustained ? sustainRelease & 0x0F : 7;
        break;
    }
    if (rate == 0) return;
    // Rate scaling by the key: the block and the frequency number's top bit,
    // all of it with the scaling bit, a quarter without.
    const int key = control & 0x0F;
    const int effective = std::min(63, rate * 4 + ((character & 0x10) ? key : key >> 2));
    const int octave = effective >> 2;
    const uint32_t counter = op.rateCounter + ((4u + static_cast<uint32_t>(effective & 3)) << octave);
    int steps = static_cast<int>(counter >> 15);
    op.rateCounter = static_cast<uint16_t>(counter & 0x7FFF);
    if (op.stage == ATTACK) {
        if (effective >= 60) op.envelope = 0;
        for (; steps > 0 && op.envelope > 0; --steps) op.envelope = static_cast<uint8_t>(op.envelope - (op.envelope >> 2) - 1);
        if (op.envelope == 0) op.stage = DECAY;
        return;
    }
    op.envelope = static_cast<uint8_t>(std::min<int>(ENVELOPE_SILENT, op.envelope + steps));
    if (op.stage == DECAY && op.envelope >= (sustainRelease >> 4) * 4) {
        op.stage = SUSTAIN;
    } else if (op.stage == DAMP && op.envelope >= ENVELOPE_SILENT) {
        op.stage = ATTACK;
        op.phase = 0;
    }
}

void CVrc7Sound::Sample() {
    m_tremolo = static_cast<uint16_t>((m_tremolo + 1) % TREMOLO_PERIOD);
    m_vibrato = static_cast<uint16_t>((m_vibrato + 1) % VIBRATO_PERIOD);
    const int half = TREMOLO_PERIOD / 2;
    const int tremolo = (m_tremolo < half ? m_tremolo : TREMOLO_PERIOD - m_tremolo) * TREMOLO_DEPTH / half;
    const int vibratoStep = VIBRATO_STEPS[m_vibrato * 8 / VIBRATO_PERIOD];
    int sum = 0;
    for (int channel = 0; channel < CHANNELS; ++channel) {
        Channel& c = m_channels[channel];
        // A released channel whose operators have both fallen silent stays
        // silent until a key-on starts them over from the sine's start: its
        // phases and rate counters are left where they stand.
        if (c.output == 0 && c.feedback[0] == 0 && c.feedback[1] == 0 && Released(c.modulator) &&
            Released(c.carrier)) {
            continue;
        }
        const uint8_t* patch = Patch(channel);
        const uint8_t control = m_control[channel];
        const int fnum = m_fnumLow[channel] | (control & 1) << 8;
        const int block = (control >> 1) & 7;
        // Key scaling: 0, 1.5, 3 or 6 dB an octave.
        const int keyScale = std::max(0, KEY_SCALE_STEPS[fnum >> 5] - 8 * (7 - block));
        const auto scaled = [keyScale](uint8_t bits) {
            static constexpr int SHIFT[4] = {8, 2, 1, 0};
            return bits == 0 ? 0 : keyScale >> SHIFT[bits];
        };
        const auto attenuation = [tremolo](const Operator& op, uint8_t character, int level) {
            const int total = ((op.envelope + level) << STEP_SHIFT) + ((character & 0x80) ? tremolo : 0);
            return static_cast<uint32_t>(total);
        };
        const auto advance = [&](Operator& op, uint8_t character) {
            int f = fnum;
            if (character & 0x40) f += (fnum * vibratoStep) >> 8;
            const uint32_t increment = ((static_cast<uint32_t>(f) << block) * MULTIPLE_X2[character & 0x0F]) >> 1;
            op.phase = (op.phase + increment) & PHASE_MASK;
        };

        StepEnvelope(c.modulator, patch, true, channel);
        StepEnvelope(c.carrier, patch, false, channel);
        const int feedbackBits = patch[3] & 7;
        const int feedback = feedbackBits ? (c.feedback[0] + c.feedback[1]) >> (8 - feedbackBits) : 0;
        const int modulatorLevel = (patch[2] & 0x3F) + scaled(patch[2] >> 6);
        const int modulation = SineOutput(static_cast<uint32_t>(static_cast<int>(c.modulator.phase >> 9) + feedback),
                                          attenuation(c.modulator, patch[0], modulatorLevel), patch[3] & 0x08);
        c.feedback[1] = c.feedback[0];
        c.feedback[0] = static_cast<int16_t>(modulation);
        const int carrierLevel = (m_instrument[channel] & 0x0F) * 4 + scaled(patch[3] >> 6);
        const int carried = SineOutput(static_cast<uint32_t>(static_cast<int>(c.carrier.phase >> 9) + 2 * modulation),
                                       attenuation(c.carrier, patch[1], carrierLevel), patch[3] & 0x10);
        c.output = static_cast<int16_t>(carried >> 3);
        sum += c.output;
        advance(c.modulator, patch[0]);
        advance(c.carrier, patch[1]);
    }
    const float level = static_cast<float>(sum) * OUTPUT_STEP_LEVEL;
    if (level != m_level) {
        m_apu->AddExpansionStep(m_nextSample, level - m_level);
        m_level = level;
    }
}

void CVrc7Sound::RunSoundTo(uint32_t cycle) {
    if (!Before(m_cycle, cycle)) return;
    for (; Before(m_nextSample, cycle); m_nextSample += SAMPLE_CYCLES) {
        if (!m_held && m_apu != nullptr) Sample();
    }
    m_cycle = cycle;
}

void CVrc7Sound::SaveState(CStateWriter& state) const {
    state.Tag("OPLL");
    state.Bytes(m_custom.data(), m_custom.size());
    state.Bytes(m_fnumLow.data(), m_fnumLow.size());
    state.Bytes(m_control.data(), m_control.size());
    state.Bytes(m_instrument.data(), m_instrument.size());
    state.U8(m_address);
    state.Bool(m_held);
    state.U16(m_tremolo);
    state.U16(m_vibrato);
    for (const Channel& c : m_channels) {
        for (const Operator* op : {&c.modulator, &c.carrier}) {
            state.U32(op->phase);
            state.U8(op->envelope);
            state.U8(op->stage);
            state.U16(op->rateCounter);
        }
        state.U16(static_cast<uint16_t>(c.feedback[0]));
        state.U16(static_cast<uint16_t>(c.feedback[1]));
        state.U16(static_cast<uint16_t>(c.output));
    }
    state.U32(m_nextSample);
    state.U32(m_cycle);
}

bool CVrc7Sound::LoadState(CStateReader& state) {
    if (!state.Tag("OPLL")) return false;
    CVrc7Sound loaded;
    state.Bytes(loaded.m_custom.data(), loaded.m_custom.size());
    state.Bytes(loaded.m_fnumLow.data(), loaded.m_fnumLow.size());
    state.Bytes(loaded.m_control.data(), loaded.m_control.size());
    state.Bytes(loaded.m_instrument.data(), loaded.m_instrument.size());
    loaded.m_address = state.U8();
    const uint8_t held = state.U8();
    loaded.m_tremolo = state.U16();
    loaded.m_vibrato = state.U16();
    bool valid = held <= 1 && loaded.m_tremolo < TREMOLO_PERIOD && loaded.m_vibrato < VIBRATO_PERIOD;
    for (uint8_t control : loaded.m_control) valid = valid && control <= 0x3F;
    // Held in reset, the chip is cleared.
    const auto cleared = [](const auto& bytes) {
        return std::all_of(bytes.begin(), bytes.end(), [](uint8_t byte) { return byte == 0; });
    };
    if (held != 0) {
        valid = valid && cleared(loaded.m_custom) && cleared(loaded.m_fnumLow) && cleared(loaded.m_control) &&
                cleared(loaded.m_instrument) && loaded.m_tremolo == 0 && loaded.m_vibrato == 0;
    }
    int sum = 0;
    for (Channel& c : loaded.m_channels) {
        for (Operator* op : {&c.modulator, &c.carrier}) {
            op->phase = state.U32();
            op->envelope = state.U8();
            op->stage = state.U8();
            op->rateCounter = state.U16();
            valid = valid && op->phase <= PHASE_MASK && op->envelope <= ENVELOPE_SILENT && op->stage < STAGES &&
                    op->rateCounter < 0x8000;
            if (held != 0) {
                valid = valid && op->phase == 0 && op->envelope == ENVELOPE_SILENT && op->stage == RELEASE &&
                        op->rateCounter == 0;
            }
        }
        for (int16_t* value : {&c.feedback[0], &c.feedback[1], &c.output}) {
            *value = static_cast<int16_t>(state.U16());
        }
        valid = valid && std::abs(c.feedback[0]) <= OUTPUT_LIMIT && std::abs(c.feedback[1]) <= OUTPUT_LIMIT &&
                std::abs(c.output) <= (OUTPUT_LIMIT >> 3) && (held == 0 || c.feedback[0] == 0) &&
                (held == 0 || c.feedback[1] == 0);
        sum += c.output;
    }
    loaded.m_nextSample = state.U32();
    loaded.m_cycle = state.U32();
    // The next sample within one sample of the chip's cycle, which lies no
    // further behind the APU than a hand-over of samples; held in reset,
    // the chip is cleared and silent.
    valid = valid && state.Ok() && !Before(loaded.m_nextSample, loaded.m_cycle) &&
            loaded.m_nextSample - loaded.m_cycle <= SAMPLE_CYCLES && (held == 0 || sum == 0);
    if (m_apu != nullptr) {
        valid = valid && !Before(m_apu->m_cycleCount, loaded.m_cycle) &&
                m_apu->m_cycleCount - loaded.m_cycle <= static_cast<uint32_t>(CAPU::BLOCK_CYCLES);
    }
    if (!valid) {
        state.Fail();
        return false;
    }
    loaded.m_held = held != 0;
    loaded.m_level = static_cast<float>(sum) * OUTPUT_STEP_LEVEL;
    loaded.m_apu = m_apu;
    *this = loaded;
    return true;
}
