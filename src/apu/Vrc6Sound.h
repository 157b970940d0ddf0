#pragma once

#include <cstdint>

#include "apu/ExpansionSound.h"

class CAPU;
class CStateReader;
class CStateWriter;

// One of the VRC6's two squares. A 12-bit divider steps a 16-step sequence
// every period + 1 CPU cycles (CPU / (16 x (period + 1)) a wave); the square
// is high at its volume for duty + 1 of the 16 steps, or all of them in
// constant mode.
struct CVrc6Pulse {
    // $9000 / $A000: bit 7 constant mode, bits 4-6 duty, bits 0-3 volume.
    uint8_t m_control = 0;
    // $9001-$9002 / $A001-$A002: the period's low 8 and high 4 bits.
    uint16_t m_period = 0;
    // $9002 / $A002 bit 7; a disabled square is silent, its divider held and
    // its sequence back at its first (low) step.
    bool m_enabled = false;
    // 15 down to 0; high while at or below the duty.
    uint8_t m_step = 15;
    // CPU cycles until the next step, 1 to the divider's reload.
    uint32_t m_countdown = 1;

    // 0 to 15.
    uint8_t Output() const;
};

// The sawtooth: a divider of period + 1 CPU cycles clocks a 14-step cycle;
// every second clock adds the 6-bit rate to an 8-bit accumulator (six
// times), the fourteenth empties it, and the output is the accumulator's
// top five bits: CPU / (14 x (period + 1)) a wave. A rate above 42
// overflows the accumulator, as on the chip.
struct CVrc6Saw {
    // $B000 bits 0-5.
    uint8_t m_rate = 0;
    // $B001-$B002: the period's low 8 and high 4 bits.
    uint16_t m_period = 0;
    // $B002 bit 7; a disabled saw is silent, its divider held and its
    // accumulator empty.
    bool m_enabled = false;
    // 0 to 13.
    uint8_t m_clock = 0;
    uint8_t m_accumulator = 0;
    uint32_t m_countdown = 1;

    // 0 to 31.
    uint8_t Output() const { return m_enabled ? static_cast<uint8_t>(m_accumulator >> 3) : 0; }
};

// The Konami VRC6's sound: two squares and a sawtooth whose outputs add up
// (0 to 61) in equal steps. $9003 controls the three dividers: bit 0 halts
// them, bit 2 shifts each period right by 8 and, without it, bit 1 by 4
// (a program can play them 16 or 256 times faster). The chip works in closed
// form from one change of its level to the next and hands each change to the
// APU's band-limited output.
class CVrc6Sound final : public CExpansionSound {
public:
    // One step of the sum against the console mixer's full scale: a square at
    // volume 15 stands at a console square at full volume, as a VRC6 square
    // and the console's sound about equally loud on a Famicom; the sawtooth
    // at its top (31) then stands about twice as high.
    static constexpr float STEP_LEVEL = 95.52f / (8128.0f / 15.0f + 100.0f) / 15.0f;

    // --- Lifecycle ---

    // Every register 0, silent; joins `apu`'s output (null: plays to nothing)
    // from its current cycle on.
    void Reset(CAPU* apu);
    // Leaves `apu`'s output if it is joined there.
    void Leave(CAPU* apu);

    // --- Registers ---

    // $9000-$9003, $A000-$A002, $B000-$B002 (the board has decoded its
    // address lines), after the chip has played up to the write's cycle;
    // other addresses do nothing.
    void Write(uint16_t address, uint8_t value);

    // --- Output ---

    // Plays up to `cycle` (see CExpansionSound).
    void RunSoundTo(uint32_t cycle) override;
    // The chip's level now, in units of the console mixer's full scale.
    float Level() const { return m_level; }

    // Save states: registers, dividers, sequences and the chip's lag behind
    // the APU's count.
    void SaveState(CStateWriter& state) const;
    bool LoadState(CStateReader& state);

    CVrc6Pulse m_pulses[2];
    CVrc6Saw m_saw;
    uint8_t m_frequencyControl = 0;

private:
    // CPU cycles from one step of a divider to the next for `period`.
    uint32_t Reload(uint16_t period) const;
    // Runs the dividers through `cycles` cycles in which the level does not
    // change but maybe on the last.
    void RunDividers(uint32_t cycles);
    // Cycles until the next change of the level the dividers could make
    // (UINT32_MAX: none).
    uint32_t CyclesToChange() const;
    float ComputeLevel() const;
    // Hands on a change of the level at `cycle`.
    void Remix(uint32_t cycle);

    CAPU* m_apu = nullptr;
    // Every cycle before this one has been played.
    uint32_t m_cycle = 0;
    float m_level = 0.0f;
};
