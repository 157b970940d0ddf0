#pragma once

#include <cstdint>

#include "apu/Channel.h"

// The triangle channel, $4008-$400B: a 32-step ramp 0..15, 15..0 clocked by an
// 11-bit timer, gated by the length counter and the linear counter. It has no
// volume; m_lengthHalt doubles as the linear-counter control flag.
class CTriangleWaveChannel final : public CAPUChannel {
public:
    // --- Per-tick work ---
    void OnMasterTick() override {}
    // An expiry advances the ramp while both counters are nonzero; otherwise
    // the level is held.
    void ClockTimer() override {
        if (--m_timer != 0) return;
        m_timer = m_timerPeriod;
        if (m_linearCounter == 0 || m_lengthCounter == 0) return;
        m_sequenceStep = (m_sequenceStep + 1) & 31;
        m_output = m_sequenceStep < 16 ? m_sequenceStep : static_cast<uint8_t>(31 - m_sequenceStep);
    }
    // Exactly `cycles` calls of ClockTimer.
    void RunTimer(uint32_t cycles) override;
    // Silent at once: both counters are cleared.
    void Reset() override;

    // --- Registers ---
    // Control flag (bit 7) and linear-counter reload value.
    void WriteRegister0(uint8_t value) override;
    // $4009 reaches nothing.
    void WriteRegister1(uint8_t) override {}
    void WriteRegister2(uint8_t value) override;
    // Period high bits and length; sets the linear-counter reload flag.
    void WriteRegister3(uint8_t value) override;

    // Save states: the registers, counters and timer.
    void SaveState(CStateWriter& state) const;
    bool LoadState(CStateReader& state);

    // --- Frame-counter clock ---
    // Quarter-frame: reload or count down; the reload flag drops unless the
    // control flag holds it.
    void ClockLinearCounter();

    uint16_t m_timerPeriod = 0;
    uint16_t m_timer = 0;
    uint8_t m_sequenceStep = 0;
    uint8_t m_linearReload = 0;
    uint8_t m_linearCounter = 0;
    bool m_linearReloadFlag = false;
};
