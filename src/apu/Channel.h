#pragma once

#include <array>
#include <cstdint>

// A tone generator as the APU drives it: a master-tick hook, a timer clocked
// once per CPU cycle, and an output level 0-15 for the mixer.
class CChannel {
public:
    // Every master tick; no channel does anything here.
    virtual void OnMasterTick() {}
    // Once per CPU cycle.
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

    // Half-frame clock: one step down unless halted or already 0.
    void ClockLengthCounter() {
        if (!m_lengthHalt && m_lengthCounter != 0) --m_lengthCounter;
    }

    uint8_t m_output = 0;
    // Set by $4015; a length counter is loaded only while it is true.
    bool m_enabled = false;
    // At 0 the channel's timer no longer advances its waveform.
    uint8_t m_lengthCounter = 0;
    // Length counter frozen; for the triangle also the linear-counter control flag.
    bool m_lengthHalt = false;

protected:
    // Register 3 bits 3-7 pick the length, loaded only while the channel is enabled.
    void LoadLengthCounter(uint8_t register3) {
        if (m_enabled) m_lengthCounter = LENGTH_TABLE[register3 >> 3];
    }
};
