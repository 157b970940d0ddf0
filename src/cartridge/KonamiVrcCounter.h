#pragma once

#include <cstdint>

class CStateReader;
class CStateWriter;

// The interrupt counter Konami's VRC4 and VRC6 share: an 8-bit counter that
// counts up, on every CPU cycle or once a line (a prescaler takes 3 from 341
// each CPU cycle and clocks the counter as it passes zero: 114, 114, 113
// cycles); from $FF it reloads from the latch and requests an interrupt.
// The control register's bit 0 is the enable an acknowledgement restores,
// bit 1 the enable, bit 2 counting CPU cycles instead of lines.
struct CKonamiVrcCounter {
    static constexpr int16_t PRESCALER_PERIOD = 341;
    static constexpr int16_t PRESCALER_STEP = 3;

    bool Enabled() const { return control & 2; }
    bool CountsCycles() const { return control & 4; }

    // The control write: with the enable set the counter starts again from
    // the latch and the prescaler from the start of a line.
    void WriteControl(uint8_t value);
    // The acknowledgement: the enable takes bit 0's value.
    void Acknowledge() { control = static_cast<uint8_t>((control & ~2) | ((control & 1) << 1)); }

    // Runs through `cycles` CPU cycles in one step; true when a request came.
    bool Run(int32_t cycles);
    // CPU cycles from now to the one whose clock requests (NEVER: none).
    int64_t CyclesUntilRequest() const;

    // Save states: value, latch, control, prescaler, and whether a request
    // stands, after `owedCycles` more cycles have run on a copy.
    void Save(CStateWriter& state, int32_t owedCycles) const;
    // Refuses a control with bits above 2 or a prescaler outside 1-341;
    // `request` is the request the state brings along.
    bool Load(CStateReader& state, bool& request);

    uint8_t value = 0;
    uint8_t latch = 0;
    uint8_t control = 0;
    int16_t prescaler = PRESCALER_PERIOD;
};
