/*
 * Plays two pulses and a saw, each driven by a divider that counts down CPU cycles, and sends the
 * APU just the changes in their summed level. A run asks how far off the next possible change is,
 * moves the dividers there in one go and mixes again, until the target cycle is reached. Register
 * writes run the chip to the present first and mix afterwards, so a change lands on the cycle of
 * the write. The dividers' countdowns stay at 1 or more, which is what makes each jump move
 * forward.
 */
#include "apu/Vrc6Sound.h"

#include <algorithm>
#include <limits>

#include "apu/APU.h"
#include "system/StateStream.h"

namespace {

constexpr uint8_t CONSTANT_MODE = 0x80;
constexpr uint8_t ENABLE = 0x80;
constexpr uint8_t HALT = 0x01;
constexpr uint8_t SHIFT_4 = 0x02;
constexpr uint8_t SHIFT_8 = 0x04;
constexpr int SAW_CLOCKS = 14;
// Larger than any distance RunSoundTo accepts, so it ends the run without a change.
constexpr uint32_t NO_CHANGE = std::numeric_limits<uint32_t>::max();
// The longest divider: a 12-bit period with no shift.
constexpr uint32_t MAX_RELOAD = 0x1000;

// Moves a divider's countdown on by `cycles`; returns the steps it made.
uint32_t RunCountdown(uint32_t& countdown, uint32_t cycles, uint32_t reload) {
    if (cycles < countdown) {
        countdown -= cycles;
        return 0;
    }
    const uint32_t afterFirst = cycles - countdown;
    countdown = reload - afterFirst % reload;
    return 1 + afterFirst / reload;
}

}  // namespace

uint8_t CVrc6Pulse::Output() const {
    if (!m_enabled) return 0;
    // The step counts down from 15, so duty 3 is high for steps 3 to 0, 4 of 16.
    const bool high = (m_control & CONSTANT_MODE) || m_step <= ((m_control >> 4) & 7);
    return high ? static_cast<uint8_t>(m_control & 0x0F) : 0;
}

// --- Lifecycle ---

void CVrc6Sound::Reset(CAPU* apu) {
    m_apu = apu;
    for (CVrc6Pulse& pulse : m_pulses) pulse = CVrc6Pulse{};
    m_saw = CVrc6Saw{};
    m_frequencyControl = 0;
    m_cycle = apu != nullptr ? apu->SoundCycle() : 0;
    // The APU starts its own output from silence at its reset.
    m_level = 0.0f;
    if (apu != nullptr) apu->ConnectExpansionSound(this);
}

void CVrc6Sound::Leave(CAPU* apu) {
    // Another sound may have been connected since; that one must stay.
    if (apu != nullptr && apu->m_expansion == this) apu->ConnectExpansionSound(nullptr);
}

// --- Registers ---

void CVrc6Sound::Write(uint16_t address, uint8_t value) {
    if (m_apu != nullptr) RunSoundTo(m_apu->SoundCycle());
    const auto periodLow = [value](uint16_t& period) { period = static_cast<uint16_t>((period & 0xF00) | value); };
    const auto periodHigh = [value](uint16_t& period) {
        period = static_cast<uint16_t>((period & 0x0FF) | (value & 0x0F) << 8);
    };
    switch (address) {
    case 0x9000:
    // The comparison picks the pulse: false is index 0, true index 1.
    case 0xA000: m_pulses[address == 0xA000].m_control = value; break;
    case 0x9001:
    case 0xA001: periodLow(m_pulses[address == 0xA001].m_period); break;
    case 0x9002:
    case 0xA002: {
        CVrc6Pulse& pulse = m_pulses[address == 0xA002];
        periodHigh(pulse.m_period);
        const bool enabled = value & ENABLE;
        // Starts a full period, with the high bits just written, when the pulse goes from off to
        // on. Rewriting the register while it is on leaves the countdown alone, so a pitch change
        // doesn't disturb the waveform.
        if (enabled && !pulse.m_enabled) pulse.m_countdown = Reload(pulse.m_period);
        // Step 15 is low for every duty, so a restarted pulse begins with its whole low part.
        if (!enabled) pulse.m_step = 15;
        pulse.m_enabled = enabled;
        break;
    }
    case 0x9003:
        m_frequencyControl = value & 7;
        // A shorter divider runs out no later than its new length.
        for (CVrc6Pulse& pulse : m_pulses) pulse.m_countdown = std::min(pulse.m_countdown, Reload(pulse.m_period));
        m_saw.m_countdown = std::min(m_saw.m_countdown, Reload(m_saw.m_period));
        break;
    case 0xB000: m_saw.m_rate = value & 0x3F; break;
    case 0xB001: periodLow(m_saw.m_period); break;
    case 0xB002: {
        periodHigh(m_saw.m_period);
        const bool enabled = value & ENABLE;
        if (enabled && !m_saw.m_enabled) m_saw.m_countdown = Reload(m_saw.m_period);
        if (!enabled) {
            // Switching off clears the saw's position and sum, so the next start begins a fresh
            // ramp.
            m_saw.m_clock = 0;
            m_saw.m_accumulator = 0;
        }
        m_saw.m_enabled = enabled;
        break;
    }
    // Other addresses change nothing, so there is nothing to mix.
    default: return;
    }
    Remix(m_cycle);
}

// --- Output ---

uint32_t CVrc6Sound::Reload(uint16_t period) const {
    // The shift by 8 wins when both bits are set. Period 0x123 gives 0x123 + 1 = 292 cycles
    // unshifted, 0x12 + 1 = 19 shifted by 4 and 1 + 1 = 2 shifted by 8.
    const int shift = (m_frequencyControl & SHIFT_8) ? 8 : (m_frequencyControl & SHIFT_4) ? 4 : 0;
    return (static_cast<uint32_t>(period) >> shift) + 1;
}

void CVrc6Sound::RunDividers(uint32_t cycles) {
    // Halting freezes countdowns and steps where they are, so the channels hold their level rather
    // than fall silent.
    if (m_frequencyControl & HALT) return;
    for (CVrc6Pulse& pulse : m_pulses) {
        if (!pulse.m_enabled) continue;
        const uint32_t steps = RunCountdown(pulse.m_countdown, cycles, Reload(pulse.m_period));
        // Counts down modulo 16; adding 16 first keeps the sum from going negative. Step 2 moved
        // on by 5 goes 1, 0, 15, 14, 13.
        pulse.m_step = static_cast<uint8_t>((pulse.m_step + 16 - steps % 16) & 15);
    }
    if (!m_saw.m_enabled) return;
    uint32_t clocks = RunCountdown(m_saw.m_countdown, cycles, Reload(m_saw.m_period));
    if (m_saw.m_rate == 0 && m_saw.m_accumulator == 0) {
        // Adding nothing to nothing: only the position in the cycle moves.
        m_saw.m_clock = static_cast<uint8_t>((m_saw.m_clock + clocks) % SAW_CLOCKS);
        return;
    }
    // An audible saw changes with each clock, so the level's changes bring
    // it here one clock at a time.
    for (; clocks > 0; --clocks) {
        // The rate is added on clocks 2, 4, 6, 8, 10 and 12, and clock 14 clears the sum. A steady
        // rate of 32 climbs to 192; above 42, six additions pass 255 and the 8-bit sum wraps.
        if (++m_saw.m_clock == SAW_CLOCKS) {
            m_saw.m_clock = 0;
            m_saw.m_accumulator = 0;
        } else if ((m_saw.m_clock & 1) == 0) {
            m_saw.m_accumulator = static_cast<uint8_t>(m_saw.m_accumulator + m_saw.m_rate);
        }
    }
}

// The answer may be too early but must not be too late, because RunSoundTo doesn't mix in between.
// Pulses that are off, constant or at volume 0 can't change by themselves and are left out.
uint32_t CVrc6Sound::CyclesToChange() const {
    if (m_frequencyControl & HALT) return NO_CHANGE;
    uint32_t next = NO_CHANGE;
    for (const CVrc6Pulse& pulse : m_pulses) {
        if (!pulse.m_enabled || (pulse.m_control & CONSTANT_MODE) || (pulse.m_control & 0x0F) == 0) continue;
        // High down to step 0, low again at 15; low until the duty's step.
        const uint32_t duty = (pulse.m_control >> 4) & 7;
        // With duty 3, step 3 needs 4 steps to reach 15 and go low, and step 15 needs 12 to reach
        // 3 and go high. The first of them takes the current countdown, the others a full reload
        // each.
        const uint32_t steps = pulse.m_step <= duty ? pulse.m_step + 1u : pulse.m_step - duty;
        next = std::min(next, pulse.m_countdown + (steps - 1) * Reload(pulse.m_period));
    }
    // Counts each saw clock as a possible change, though some leave the sum as it was; Remix drops
    // those.
    if (m_saw.m_enabled && (m_saw.m_rate != 0 || m_saw.m_accumulator != 0)) next = std::min(next, m_saw.m_countdown);
    return next;
}

float CVrc6Sound::ComputeLevel() const {
    // Adding as integers before scaling makes equal sums give identical floats, so the equality
    // test in Remix is exact.
    const int sum = m_pulses[0].Output() + m_pulses[1].Output() + m_saw.Output();
    return static_cast<float>(sum) * STEP_LEVEL;
}

void CVrc6Sound::Remix(uint32_t cycle) {
    const float level = ComputeLevel();
    if (level == m_level) return;
    if (m_apu != nullptr) m_apu->AddExpansionStep(cycle, level - m_level);
    m_level = level;
}

void CVrc6Sound::RunSoundTo(uint32_t cycle) {
    uint32_t left = cycle - m_cycle;
    // The signed view handles a wrapped cycle count and ignores a target at or before the present.
    if (static_cast<int32_t>(left) <= 0) return;
    for (;;) {
        const uint32_t next = CyclesToChange();
        // Nothing changes within the time left, so the dividers move on without mixing. A change
        // due exactly at the target is still played below, and the next pass then ends with 0
        // cycles left.
        if (next > left) {
            RunDividers(left);
            m_cycle += left;
            return;
        }
        RunDividers(next);
        m_cycle += next;
        left -= next;
        // The step shows from the cycle after the one it happened on.
        Remix(m_cycle);
    }
}

// --- Save states ---

void CVrc6Sound::SaveState(CStateWriter& state) const {
    state.Tag("V6SN");
    for (const CVrc6Pulse& pulse : m_pulses) {
        state.U8(pulse.m_control);
        state.U16(pulse.m_period);
        state.Bool(pulse.m_enabled);
        state.U8(pulse.m_step);
        state.U32(pulse.m_countdown);
    }
    state.U8(m_saw.m_rate);
    state.U16(m_saw.m_period);
    state.Bool(m_saw.m_enabled);
    state.U8(m_saw.m_clock);
    state.U8(m_saw.m_accumulator);
    state.U32(m_saw.m_countdown);
    state.U8(m_frequencyControl);
    // Where the chip has run to, as its lag behind the APU's count.
    state.U32(m_apu != nullptr ? m_apu->m_cycleCount - m_cycle : 0);
}

bool CVrc6Sound::LoadState(CStateReader& state) {
    if (!state.Tag("V6SN")) return false;
    // Reads into local copies and commits them after all checks pass, so a bad state leaves the
    // playing chip as it was.
    CVrc6Pulse pulses[2];
    CVrc6Saw saw;
    // Checked against the longest divider, not the current one: a write that shortens the period
    // leaves the running countdown alone, so it may exceed the new reload.
    const auto countdownValid = [](uint32_t countdown) { return countdown >= 1 && countdown <= MAX_RELOAD; };
    for (CVrc6Pulse& pulse : pulses) {
        pulse.m_control = state.U8();
        pulse.m_period = state.U16();
        pulse.m_enabled = state.Bool();
        pulse.m_step = state.U8();
        pulse.m_countdown = state.U32();
        if (pulse.m_period > 0xFFF || pulse.m_step > 15 || !countdownValid(pulse.m_countdown)) state.Fail();
    }
    saw.m_rate = state.U8();
    saw.m_period = state.U16();
    saw.m_enabled = state.Bool();
    saw.m_clock = state.U8();
    saw.m_accumulator = state.U8();
    saw.m_countdown = state.U32();
    const uint8_t frequencyControl = state.U8();
    const uint32_t lag = state.U32();
    // The chip is never further behind the APU than a hand-over of samples.
    if (saw.m_rate > 0x3F || saw.m_period > 0xFFF || saw.m_clock >= SAW_CLOCKS || !countdownValid(saw.m_countdown) ||
        frequencyControl > 7 || lag > static_cast<uint32_t>(CAPU::BLOCK_CYCLES)) {
        state.Fail();
    }
    if (!state.Ok()) return false;
    m_pulses[0] = pulses[0];
    m_pulses[1] = pulses[1];
    m_saw = saw;
    m_frequencyControl = frequencyControl;
    // Turns the lag back into a cycle, so the APU's own count must already be restored at this
    // point.
    m_cycle = (m_apu != nullptr ? m_apu->m_cycleCount : 0) - lag;
    // The APU's loaded output holds every change handed on so far.
    m_level = ComputeLevel();
    return true;
}
