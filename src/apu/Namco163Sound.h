#pragma once

#include <cstdint>

#include "apu/ExpansionSound.h"

class CAPU;
class CStateReader;
class CStateWriter;

// The Namco 163's wavetable sound. Its 128 bytes of internal RAM hold both
// the waves, as 4-bit samples (the low nibble of a byte first), and from
// $40 on the registers of up to eight channels, eight bytes each (channel 8
// at $78, channel 1 at $40):
//   +0, +2, +4 bits 0-1  frequency, 18 bits (low, middle, high)
//   +1, +3, +5           phase, 24 bits (low, middle, high)
//   +4 bits 2-7          wave length: 256 - (value AND $FC) samples
//   +6                   the wave's first sample
//   +7 bits 0-3          volume; in channel 8's, bits 4-6 are the number
//                        of channels playing, less one (channels 8 down)
// Every 15 CPU cycles the chip takes the next playing channel (8, 7, ...
// and round again), adds its frequency to its phase (modulo its length in
// samples x 65536), and outputs (sample - 8) x volume of the sample the
// phase's upper bits point at until the next channel's turn: with N
// channels each is heard one turn in N. The chip works in closed form from
// one change of its level to the next and hands each change to the APU's
// band-limited output.
class CNamco163Sound final : public CExpansionSound {
public:
    // One step of (sample - 8) x volume against the console mixer's full
    // scale. No cartridge recording was at hand to measure against; a
    // channel playing alone with a wave that swings across all sixteen
    // sample values at volume 15 spans the 225 steps a console square at
    // full volume spans in one, so a lone channel stands beside a square as
    // an equal; with more channels only one is heard at a time, so the
    // swing never grows.
    static constexpr float STEP_LEVEL = 95.52f / (8128.0f / 15.0f + 100.0f) / 225.0f;
    static constexpr int TURN_CYCLES = 15;
    static constexpr uint32_t RAM_BYTES = 128;

    // --- Lifecycle ---

    // Plays from `ram` (RAM_BYTES, which the caller keeps), silent, the
    // first turn 15 cycles on; joins `apu`'s output (null: plays to nothing).
    void Reset(CAPU* apu, uint8_t* ram);

    // --- The CPU's doors ---

    // The internal RAM's byte at `address` (0-127), once the chip has
    // played up to the access's cycle (the phases move as it plays).
    uint8_t ReadRam(uint8_t address);
    void WriteRam(uint8_t address, uint8_t value);
    // The sound-disable bit: a disabled chip stands silent and its channels
    // stop where they are.
    void SetEnabled(bool enabled);

    // --- Output ---

    // Plays up to `cycle` (see CExpansionSound).
    void RunSoundTo(uint32_t cycle) override;
    float Level() const { return m_level; }

    // Save states: the turn, the channel on it and the level; the RAM is the
    // caller's to keep.
    void SaveState(CStateWriter& state) const;
    bool LoadState(CStateReader& state);

private:
    // Channels playing, 1-8.
    int PlayingChannels() const { return ((m_ram[0x7F] >> 4) & 7) + 1; }
    // Channel 7 (the one at $78) down to 0 (at $40).
    uint32_t Base(int channel) const { return 0x40u + 8u * static_cast<uint32_t>(channel); }
    // Adds the frequency to the channel's phase `turns` times.
    void Advance(int channel, uint32_t turns);
    // (sample - 8) x volume of the channel as its phase stands.
    int Output(int channel) const;
    // Whether every playing channel has volume 0: turns then change nothing
    // but the phases, and run in closed form.
    bool Quiet() const;
    void SetLevel(uint32_t cycle, float level);

    CAPU* m_apu = nullptr;
    uint8_t* m_ram = nullptr;
    bool m_enabled = true;
    // The channel whose output is heard, and the cycle of the next turn.
    int m_channel = 7;
    uint32_t m_nextTurn = 0;
    // Every turn before this cycle has been played.
    uint32_t m_cycle = 0;
    float m_level = 0.0f;
};
