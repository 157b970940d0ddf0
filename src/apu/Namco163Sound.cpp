/*
 * Plays the wavetable chip on demand: RunSoundTo makes the turns due before a given cycle, one by
 * one, or in a single calculation while the playing channels have no volume. The phases live in
 * the same RAM the CPU reads and writes, so RAM accesses and the enable bit first bring the chip
 * up to the APU's present cycle. Output leaves as differences between levels, so m_level must stay
 * equal to the level last handed over.
 */
#include "apu/Namco163Sound.h"

#include "apu/APU.h"
#include "system/StateStream.h"

namespace {

// Whether `a` comes before `b` on the wrapping cycle count.
bool Before(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

}  // namespace

void CNamco163Sound::Reset(CAPU* apu, uint8_t* ram) {
    m_apu = apu;
    m_ram = ram;
    m_enabled = true;
    m_channel = 7;
    m_cycle = apu != nullptr ? apu->SoundCycle() : 0;
    m_nextTurn = m_cycle + TURN_CYCLES;
    m_level = 0.0f;
    if (apu != nullptr) apu->ConnectExpansionSound(this);
}

// One multiplication and one modulo give the same phase as wrapping after each turn. An 18-bit
// frequency times a 32-bit count can need 50 bits, hence the 64-bit arithmetic.
void CNamco163Sound::Advance(int channel, uint32_t turns) {
    uint8_t* registers = m_ram + Base(channel);
    const uint64_t frequency = registers[0] | registers[2] << 8 | (registers[4] & 3u) << 16;
    const uint64_t phase = registers[1] | registers[3] << 8 | static_cast<uint32_t>(registers[5]) << 16;
    // A register of $F0 gives 256 - 240 = 16 samples. The masked value is at most 252, so the
    // length is at least 4 and the modulo never divides by zero.
    const uint64_t length = 256u - (registers[4] & 0xFCu);
    const uint64_t moved = (phase + frequency * turns) % (length << 16);
    registers[1] = static_cast<uint8_t>(moved);
    registers[3] = static_cast<uint8_t>(moved >> 8);
    registers[5] = static_cast<uint8_t>(moved >> 16);
}

int CNamco163Sound::Output(int channel) const {
    const uint8_t* registers = m_ram + Base(channel);
    // The sum wraps at 256 samples, which is exactly the RAM's 128 bytes, so the look-up stays
    // inside it.
    const unsigned sample = (registers[5] + registers[6]) & 0xFFu;
    const uint8_t byte = m_ram[sample >> 1];
    const int value = (sample & 1) ? byte >> 4 : byte & 0x0F;
    return (value - 8) * (registers[7] & 0x0F);
}

bool CNamco163Sound::Quiet() const {
    for (int channel = 8 - PlayingChannels(); channel < 8; ++channel) {
        if (m_ram[Base(channel) + 7] & 0x0F) return false;
    }
    return true;
}

void CNamco163Sound::SetLevel(uint32_t cycle, float level) {
    if (level == m_level) return;
    m_apu->AddExpansionStep(cycle, level - m_level);
    m_level = level;
}

void CNamco163Sound::RunSoundTo(uint32_t cycle) {
    if (m_ram == nullptr || !Before(m_cycle, cycle)) return;
    if (!m_enabled) {
        m_cycle = cycle;
        return;
    }
    // Read once for the whole run: Advance writes only phase bytes, so neither the channel count
    // nor a volume can change inside the loop.
    const int playing = PlayingChannels();
    const int lowest = 8 - playing;
    // A turn due at `cycle` itself is left for the next call, so a write at that cycle still
    // affects it.
    while (Before(m_nextTurn, cycle)) {
        if (Quiet()) {
            // The turns up to `cycle` at once: position p of the channel now
            // on (0 for channel 7), turn i takes position (p + i) mod N.
            const uint32_t turns = (cycle - m_nextTurn - 1) / TURN_CYCLES + 1;
            // A channel below the lowest playing one, left over when the count was reduced, counts
            // as the last position, so channel 7 follows, as in the single-turn path.
            const uint32_t position = m_channel >= lowest ? static_cast<uint32_t>(7 - m_channel) : playing - 1u;
            for (uint32_t q = 0; q < static_cast<uint32_t>(playing); ++q) {
                // The first turn that reaches position q, counted from 1. With 3 channels,
                // position 1 and 7 turns, q = 2 comes first at turn 1 and gets (7 - 1) / 3 + 1 = 3
                // turns: 1, 4 and 7.
                const uint32_t first = (q + playing - position - 1) % playing + 1;
                if (first <= turns) Advance(7 - static_cast<int>(q), (turns - first) / playing + 1);
            }
            m_channel = 7 - static_cast<int>((position + turns) % playing);
            SetLevel(m_nextTurn, 0.0f);
            m_nextTurn += turns * TURN_CYCLES;
            break;
        }
        m_channel = m_channel > lowest ? m_channel - 1 : 7;
        Advance(m_channel, 1);
        SetLevel(m_nextTurn, static_cast<float>(Output(m_channel)) * STEP_LEVEL);
        m_nextTurn += TURN_CYCLES;
    }
    m_cycle = cycle;
}

uint8_t CNamco163Sound::ReadRam(uint8_t address) {
    if (m_apu != nullptr) RunSoundTo(m_apu->SoundCycle());
    return m_ram[address & (RAM_BYTES - 1)];
}

void CNamco163Sound::WriteRam(uint8_t address, uint8_t value) {
    // The output holds what the channel's turn gave until the next turn.
    if (m_apu != nullptr) RunSoundTo(m_apu->SoundCycle());
    // Stored only after the catch-up, or turns before the write would already play from the new
    // byte.
    m_ram[address & (RAM_BYTES - 1)] = value;
}

void CNamco163Sound::SetEnabled(bool enabled) {
    if (m_apu == nullptr || enabled == m_enabled) return;
    // The cycles up to now belong to the old setting, so they are played before the flag changes.
    RunSoundTo(m_apu->SoundCycle());
    m_enabled = enabled;
    if (enabled) {
        m_nextTurn = m_cycle + TURN_CYCLES;
    } else {
        SetLevel(m_cycle, 0.0f);
    }
}

void CNamco163Sound::SaveState(CStateWriter& state) const {
    state.Tag("N163");
    state.Bool(m_enabled);
    state.U8(static_cast<uint8_t>(m_channel));
    state.U32(m_nextTurn);
    state.U32(m_cycle);
    state.F64(m_level);
}

// Values are read into locals and checked first, so a refused state leaves the chip as it was.
bool CNamco163Sound::LoadState(CStateReader& state) {
    if (!state.Tag("N163")) return false;
    const bool enabled = state.Bool();
    const uint8_t channel = state.U8();
    const uint32_t nextTurn = state.U32();
    const uint32_t cycle = state.U32();
    const double level = state.F64();
    // The channel on and its turn, the chip no further behind the APU than
    // a hand-over of samples, a level an output of (sample - 8) x volume
    // can give (silent while disabled).
    bool valid = state.Ok() && channel < 8 && !Before(nextTurn, cycle) && nextTurn - cycle <= TURN_CYCLES &&
                 level >= -121.0 * STEP_LEVEL && level <= 106.0 * STEP_LEVEL && (enabled || level == 0.0);
    if (m_apu != nullptr) {
        // Compares with the APU's own cycle count, which must therefore be restored before this
        // runs.
        valid = valid && !Before(m_apu->m_cycleCount, cycle) &&
                m_apu->m_cycleCount - cycle <= static_cast<uint32_t>(CAPU::BLOCK_CYCLES);
    }
    if (!valid) {
        state.Fail();
        return false;
    }
    m_enabled = enabled;
    m_channel = channel;
    m_nextTurn = nextTurn;
    m_cycle = cycle;
    m_level = static_cast<float>(level);
    return true;
}
