#pragma once

#include <array>
#include <cstdint>

#include "system/StateStream.h"

// A tone generator as the APU drives it: a timer clocked once per CPU
// cycle and an output level 0-15 for the mixer.
class CChannel {
public:
    // One CPU cycle of the timer: the definition the closed-form runs
    // (CAPUChannel::RunTimer) must match cycle for cycle.
    virtual void ClockTimer() {}
    // The APU's reset.
    virtual void Reset() {}
    // The level 0-15 the mixer reads.
    virtual uint8_t GetOutput() = 0;
    virtual ~CChannel() = default;
};

// A channel with the four registers the I/O map writes ($4000-$4003 for the
// first, and so on) and a length counter that the frame counter steps.
class CAPUChannel : public CChannel {
public:
    static constexpr uint32_t NO_CHANGE = 0xFFFFFFFFu;
    // Length-counter loads by register 3 bits 3-7, counted in half-frame
    // clocks (120 a second): 10 lasts a twelfth of a second, 254 about two.
    static constexpr std::array<uint8_t, 32> LENGTH_TABLE = {10, 254, 20,  2,  40, 4,  80, 6,  160, 8,  60,
                                                             10, 14,  12,  26, 14, 12, 16, 24, 18,  48, 20,
                                                             96, 22,  192, 24, 72, 26, 16, 28, 32,  30};

    uint8_t GetOutput() override { return m_output; }

    // Register writes ($4000 + 4 x channel + n).
    virtual void WriteRegister0(uint8_t value) = 0;
    virtual void WriteRegister1(uint8_t value) = 0;
    virtual void WriteRegister2(uint8_t value) = 0;
    virtual void WriteRegister3(uint8_t value) = 0;

    // Exactly `cycles` calls of ClockTimer, in closed form.
    virtual void RunTimer(uint32_t cycles) = 0;
    // CPU cycles from where the timer stands to the first one after which
    // the output may differ (NO_CHANGE: not without a frame-counter clock or
    // a register write). A lower bound: the output may also stay as it is.
    virtual uint32_t CyclesBeforeChange() const = 0;
    // Runs the timer up to the attached cycle count. Callers know the
    // channel's final class (its own register writes, the APU's members), so
    // RunTimer is bound when compiled, not looked up.
    void CatchUp() {
        if (const uint32_t cycles = TakeElapsedCycles(); cycles != 0) RunTimer(cycles);
    }
    // Runs the timer up to `cycle` of the attached count, which the APU then
    // moves there.
    void RunTo(uint32_t cycle) {
        if (const uint32_t cycles = cycle - m_timerCycleCount; cycles != 0) RunTimer(cycles);
        m_timerCycleCount = cycle;
    }

    // Half-frame clock: one step down unless halted or already 0.
    void ClockLengthCounter() {
        if (!m_lengthHalt && m_lengthCounter != 0) --m_lengthCounter;
    }

    // Ties the timer to a running count of CPU cycles (null: none, the timer
    // moves by ClockTimer only). From here on the timer lags the count and is
    // caught up before anything reads or changes what an expiry does: the
    // channel's own register writes and Reset do that themselves, the APU
    // does it for samples, frame-counter clocks and $4015 writes.
    void AttachCycleCount(const uint32_t* cycleCount) {
        m_cycleCount = cycleCount;
        m_timerCycleCount = cycleCount != nullptr ? *cycleCount : 0;
    }

    uint8_t m_output = 0;
    // Set by $4015; a length counter is loaded only while it is true.
    bool m_enabled = false;
    // At 0 the channel's timer no longer advances its waveform.
    uint8_t m_lengthCounter = 0;
    // Length counter frozen; for the triangle also the linear-counter control flag.
    bool m_lengthHalt = false;

    // The count the timer follows (wrapping), and the count it has been run up to.
    const uint32_t* m_cycleCount = nullptr;
    uint32_t m_timerCycleCount = 0;

protected:
    // Save states, the part every channel has; the timer's lag behind the
    // cycle count is kept as the count the timer has run to.
    void SaveCommonState(CStateWriter& state) const;
    void LoadCommonState(CStateReader& state);

    // The cycles counted since the last call; always 0 without a count.
    uint32_t TakeElapsedCycles() {
        if (m_cycleCount == nullptr) return 0;
        const uint32_t elapsed = *m_cycleCount - m_timerCycleCount;
        m_timerCycleCount = *m_cycleCount;
        return elapsed;
    }

    // Moves a countdown of `period` CPU cycles on by `cycles` and returns
    // how many times it ran out. The countdown runs out on the cycle it
    // counts down from 1 and starts the period again; a new period takes
    // effect from the next start, as the console's timers reload.
    static uint32_t RunDownTimer(uint32_t& countdown, uint32_t period, uint32_t cycles) {
        if (cycles < countdown) {
            countdown -= cycles;
            return 0;
        }
        const uint32_t afterFirst = cycles - countdown;
        // Between two changes of the output a timer mostly runs out once:
        // spare the division.
        if (afterFirst < period) {
            countdown = period - afterFirst;
            return 1;
        }
        countdown = period - afterFirst % period;
        return 1 + afterFirst / period;
    }

    // Register 3 bits 3-7 pick the length, loaded only while the channel is enabled.
    void LoadLengthCounter(uint8_t register3) {
        if (m_enabled) m_lengthCounter = LENGTH_TABLE[register3 >> 3];
    }
};
