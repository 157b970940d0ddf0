#pragma once

#include <array>
#include <cstdint>

#include "apu/ExpansionSound.h"

class CAPU;
class CStateReader;
class CStateWriter;

// The Konami VRC7's FM sound: a cut-down YM2413 (OPLL) with six channels of
// two operators each, a modulator whose sine shifts the phase of the
// carrier's, and no rhythm section. The chip runs on the board's own
// 3.579545 MHz crystal and makes one sample every 72 of its clocks (49,716 a
// second), which on an NTSC console is every 36 CPU cycles. Registers,
// chosen at $9010 and written at $9030:
//   $00/$01  the custom instrument's modulator / carrier: bit 7 tremolo,
//            bit 6 vibrato, bit 5 sustained envelope (else percussive), bit
//            4 key-scaled rates, bits 0-3 frequency multiple (1/2, 1, 2, ...
//            10, 10, 12, 12, 15, 15)
//   $02      modulator key scaling (bits 6-7) and total level (0.75 dB steps)
//   $03      carrier key scaling (6-7), carrier / modulator half-sine (bits
//            4 / 3: the sine's lower half silenced), feedback (0-2)
//   $04/$05  modulator / carrier attack rate (4-7) and decay rate (0-3)
//   $06/$07  modulator / carrier sustain level (4-7, 3 dB steps) and
//            release rate (0-3)
//   $10-$15  a channel's frequency number, low 8 bits
//   $20-$25  bit 0 its 9th bit, bits 1-3 the block (octave), bit 4 key on,
//            bit 5 sustain (a slow release after key off)
//   $30-$35  bits 4-7 the instrument (0 the custom one, 1-15 the chip's
//            fixed set), bits 0-3 the carrier's volume (3 dB steps)
// A channel sounds at 49716 x fnum / 2^(19 - block) Hz times the carrier's
// multiple. Each operator is a 1024-step sine read through a log-sine table
// and an exponent table, its level the sum of its envelope (attack, decay
// to the sustain level, sustain or decay on, release; 0.75 dB steps), its
// total level or volume, key scaling by pitch and the 3.7 Hz tremolo of
// 4.875 dB; vibrato moves the pitch by up to 0.78% at 6.4 Hz. The output
// changes once per chip sample and reaches the APU's band-limited output
// as a step, so the chip's own sample-and-hold is what the output
// band-limits.
class CVrc7Sound final : public CExpansionSound {
public:
    static constexpr int CHANNELS = 6;
    // CPU cycles per chip sample: the chip's 72 clocks of 3.579545 MHz on
    // the NTSC console's 1.789773 MHz.
    static constexpr uint32_t SAMPLE_CYCLES = 36;
    static constexpr double SAMPLE_HZ = 3579545.0 / 72.0;
    // One step of a channel's 9-bit output (+-255) against the console
    // mixer's full scale. A full-volume sine swings from +255 to -255; it is
    // set to swing one console square's full step either way of its middle,
    // twice the square's swing, so that it stands 3 dB above a square at
    // full volume: VRC7 music is heard a little louder than the console's
    // own channels beside it, as on the Famicom.
    static constexpr float OUTPUT_STEP_LEVEL = 95.52f / (8128.0f / 15.0f + 100.0f) / 255.0f;

    // --- Lifecycle ---

    // Every register 0, every envelope at silence, the next sample 36
    // cycles on; joins `apu`'s output (null: plays to nothing).
    void Reset(CAPU* apu);
    // Joins `apu`'s output again after the console's reset, which the
    // cartridge does not see: the chip plays on as it was.
    void Rejoin(CAPU* apu);

    // --- Registers ---

    // $9010: selects the register the next data write goes to.
    void WriteAddress(uint8_t value) { m_address = value; }
    // $9030: writes the selected register, once the chip has played up to
    // the write's cycle; registers the VRC7 lacks ($16-$1F, ...) take nothing.
    void WriteData(uint8_t value);
    // $E000 bit 6: held in reset, the chip is silent, its registers and
    // envelopes cleared and writes lost until it is let go.
    void HoldInReset(bool held);
    bool HeldInReset() const { return m_held; }

    // --- Output ---

    // Plays up to `cycle` (see CExpansionSound).
    void RunSoundTo(uint32_t cycle) override;
    // The chip's level now, in units of the console mixer's full scale.
    float Level() const { return m_level; }

    // Save states: registers, every operator's phase and envelope, the
    // feedback, the tremolo and vibrato positions, the outputs.
    void SaveState(CStateWriter& state) const;
    bool LoadState(CStateReader& state);

private:
    enum Stage : uint8_t { DAMP, ATTACK, DECAY, SUSTAIN, RELEASE, STAGES };

    struct Operator {
        // 19 bits; the top 10 index the sine.
        uint32_t phase = 0;
        // Envelope attenuation, 0.75 dB steps, 127 silent.
        uint8_t envelope = ENVELOPE_SILENT;
        uint8_t stage = RELEASE;
        // The envelope's rate counter: a step each time it passes 2^15.
        uint16_t rateCounter = 0;
    };
    struct Channel {
        Operator modulator, carrier;
        // The modulator's last two outputs, for its feedback.
        int16_t feedback[2] = {};
        // The carrier's last 9-bit output.
        int16_t output = 0;
    };

    static constexpr uint8_t ENVELOPE_SILENT = 127;
    static constexpr uint32_t PHASE_MASK = (1u << 19) - 1;
    static constexpr uint16_t TREMOLO_PERIOD = 13440;  // samples: 3.70 Hz
    static constexpr uint16_t VIBRATO_PERIOD = 7768;   // samples: 6.40 Hz
    static constexpr int OUTPUT_LIMIT = 2047;

    static bool Released(const Operator& op) { return op.stage == RELEASE && op.envelope == ENVELOPE_SILENT; }
    // The eight instrument bytes channel `channel` plays.
    const uint8_t* Patch(int channel) const;
    // One chip sample: every operator on by one step, the outputs summed.
    void Sample();
    // One operator's envelope step for a sample; `modulator` picks the
    // patch's byte of each pair.
    void StepEnvelope(Operator& op, const uint8_t* patch, bool modulator, int channel);
    // The key bit of a channel going on or off.
    void Key(int channel, bool on);
    void ClearChip();

    CAPU* m_apu = nullptr;
    std::array<uint8_t, 8> m_custom{};
    std::array<uint8_t, CHANNELS> m_fnumLow{}, m_control{}, m_instrument{};
    std::array<Channel, CHANNELS> m_channels{};
    uint8_t m_address = 0;
    bool m_held = false;
    uint16_t m_tremolo = 0;
    uint16_t m_vibrato = 0;
    // The cycle of the next chip sample; every sample before m_cycle has
    // been played.
    uint32_t m_nextSample = 0;
    uint32_t m_cycle = 0;
    float m_level = 0.0f;
};
