#pragma once

#include <array>
#include <cstdint>

#include "apu/ExpansionSound.h"

class CAPU;
class CStateReader;
class CStateWriter;

// The Sunsoft 5B's sound: a three-channel programmable sound generator of
// the AY-3-8910 / YM2149 kind, clocked by the CPU and dividing that by two.
// Sixteen registers, chosen at $C000 (a value with bits 4-7 set selects
// none) and written at $E000:
//   0-5   tone periods of channels A, B, C: 12 bits, low byte then bits 8-11;
//         a channel's square toggles every 16 x period CPU cycles, so it
//         sounds at CPU / (32 x period) (period 0 counts as 1)
//   6     noise period, 5 bits: a 17-bit shift register (taps 0 and 3)
//         steps every 32 x period CPU cycles
//   7     bits 0-2 turn channel A-C's tone off, bits 3-5 its noise; a channel
//         with both off stands at its volume
//   8-10  channel volume, 4 bits, about 3 dB a step, 0 silent; bit 4 takes
//         the envelope's level instead
//   11-12 envelope period, 16 bits: the envelope takes one of its 32 steps
//         (about 1.5 dB each) every 16 x period CPU cycles
//   13    envelope shape (bit 3 continue, 2 attack, 1 alternate, 0 hold);
//         a write starts the envelope over
// A channel plays its volume while its tone and noise (those turned on)
// are both high, else nothing; the three add up. The chip works in closed
// form from one change of its level to the next and hands each change to
// the APU's band-limited output.
class CSunsoft5BSound final : public CExpansionSound {
public:
    // A tone channel at volume 15, high, against the console mixer's full
    // scale: one console square at full volume. No recording of a cartridge
    // was at hand to measure the two against each other, so the loudest 5B
    // note is set to stand beside a square as an equal; all three channels
    // at full volume then swing about half the console mixer's full scale.
    static constexpr float FULL_CHANNEL_LEVEL = 95.52f / (8128.0f / 15.0f + 100.0f);

    // --- Lifecycle ---

    // Every register 0, noise register at 1, silent; joins `apu`'s output
    // (null: plays to nothing) from its current cycle on.
    void Reset(CAPU* apu);

    // --- Registers ---

    // $C000: selects the register the next data writes go to.
    void WriteAddress(uint8_t value) { m_address = value; }
    // $E000: writes the selected register, after the chip has played up to
    // the write's cycle.
    void WriteData(uint8_t value);

    // --- Output ---

    // Plays up to `cycle` (see CExpansionSound).
    void RunSoundTo(uint32_t cycle) override;
    // The chip's level now, in units of the console mixer's full scale.
    float Level() const { return m_level; }
    // The level of a channel at 5-bit envelope step `step` (0-31); a 4-bit
    // volume v > 0 sits at step 2v + 1.
    static float StepLevel(unsigned step);

    // Save states: registers, every counter and the level.
    void SaveState(CStateWriter& state) const;
    bool LoadState(CStateReader& state);

private:
    static constexpr int CHANNELS = 3;

    struct Tone {
        uint32_t next = 0;  // the cycle of the next toggle
        bool high = false;
    };

    // The cycles between events of each source, from the registers.
    uint32_t ToneHalfCycles(int channel) const;
    uint32_t NoiseStepCycles() const { return 32u * (m_registers[6] & 0x1F ? m_registers[6] & 0x1F : 1); }
    uint32_t EnvelopeStepCycles() const;
    // The 5-bit step a channel plays at while its waveform is high (0: silent).
    unsigned ChannelStep(int channel) const;
    float ComputeLevel() const;
    // Which sources can change the level as the registers stand.
    void FindAudibleSources(bool tones[CHANNELS], bool& noise, bool& envelope) const;
    void StepNoise();
    void StepEnvelope();
    void RestartEnvelope(uint32_t cycle);
    // Brings a source the level does not hear up to `cycle` without events.
    void SkipTo(uint32_t cycle, const bool tones[CHANNELS], bool noise, bool envelope);

    CAPU* m_apu = nullptr;
    std::array<uint8_t, 16> m_registers{};
    uint8_t m_address = 0;
    Tone m_tones[CHANNELS];
    uint32_t m_noiseNext = 0;
    uint32_t m_noiseShift = 1;
    uint32_t m_envelopeNext = 0;
    // Step in the current ramp (0-31), direction, and whether it has stopped.
    uint8_t m_envelopePosition = 0;
    bool m_envelopeUp = false;
    bool m_envelopeHolding = true;
    uint8_t m_envelopeHeldStep = 0;
    // Every event before this cycle has been played.
    uint32_t m_cycle = 0;
    float m_level = 0.0f;
};
