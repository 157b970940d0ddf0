#pragma once

#include <cstdint>

class CStateReader;
class CStateWriter;

// The interrupt counter Konami's VRC4, VRC6 and VRC7 share. An 8-bit
// counter counts up, on every CPU cycle or every 341/3 of them (a line, the
// prescaler taking 3 from 341 each cycle); from $FF it reloads from the
// latch and requests. The control register: bit 0 the enable an
// acknowledgement restores, bit 1 enable, bit 2 count CPU cycles instead of
// lines. Its board holds the CPU's interrupt line and says where the
// registers answer.
struct KonamiVrcCounter {
    uint8_t value = 0;
    uint8_t latch = 0;
    uint8_t control = 0;
    int16_t prescaler = PRESCALER_PERIOD;

    static constexpr int16_t PRESCALER_PERIOD = 341;
    static constexpr int16_t PRESCALER_STEP = 3;

    bool Enabled() const { return control & 2; }
    bool CountsCycles() const { return control & 4; }

    // The latch's low nibble, its high nibble, or all of it.
    void WriteLatchLow(uint8_t bits) { latch = static_cast<uint8_t>((latch & 0xF0) | (bits & 0x0F)); }
    void WriteLatchHigh(uint8_t bits) { latch = static_cast<uint8_t>((latch & 0x0F) | (bits << 4)); }
    // The control write: an enabling one reloads the counter from the latch
    // and starts the prescaler over. The board acknowledges any request.
    void WriteControl(uint8_t bits);
    // The acknowledgement: bit 0 becomes the enable. The board lets the
    // interrupt line go.
    void Acknowledge() { control = static_cast<uint8_t>((control & ~2) | ((control & 1) << 1)); }

    // Runs through `cycles` CPU cycles; true when it requested.
    bool Run(int32_t cycles);
    // Cycles from now to the one that requests (CTimeline::NEVER: none).
    int64_t CyclesUntilRequest() const;

    // Save states: the counter, its latch, control and prescaler, and
    // whether a request stands.
    void Save(CStateWriter& state, bool request) const;
    // Every field checked; `request` is whether one stood.
    bool Load(CStateReader& state, bool& request);
};
