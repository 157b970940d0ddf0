#pragma once

#include <cstddef>
#include <cstdint>

#include "apu/Envelope.h"
#include "apu/ExpansionSound.h"
#include "apu/Mixer.h"

class CAPU;
class CStateReader;
class CStateWriter;

// One of the MMC5's two squares: the console's square without the sweep
// unit (so no period mutes it), its 8-step duty sequence stepped every
// 2 x (period + 1) CPU cycles, an envelope or constant volume, and a length
// counter.
struct CMMC5Square {
    // $5000 / $5004: duty, length halt and envelope loop, constant volume or
    // envelope period.
    void WriteControl(uint8_t value);
    // $5002 / $5006: period low byte.
    void WritePeriodLow(uint8_t value) { m_period = static_cast<uint16_t>((m_period & 0x700) | value); }
    // $5003 / $5007: period high bits; the length (while enabled); restarts
    // the sequence and the envelope.
    void WritePeriodHigh(uint8_t value);
    // The level 0-15 as the step, the volume and the length counter make it.
    uint8_t Level() const;
    // Silent at every step until a clock or a write changes that.
    bool Silent() const { return m_lengthCounter == 0 || m_envelope.Volume() == 0; }
    // CPU cycles between two steps of the sequence.
    uint32_t StepCycles() const { return 2u * (m_period + 1u); }

    CEnvelope m_envelope;
    bool m_enabled = false;
    bool m_lengthHalt = false;
    uint8_t m_lengthCounter = 0;
    uint8_t m_duty = 0;
    uint8_t m_step = 0;
    uint16_t m_period = 0;
    // CPU cycles until the next step, 1 to StepCycles() of the period it
    // started with.
    uint32_t m_countdown = 2;
};

// The MMC5's sound: two squares ($5000-$5007, $5015) mixed through the
// console's own non-linear square curve, as loud as the console's two, and
// the 8-bit PCM channel through the curve of the console's sample channel
// alone at half its value: in write mode ($5010 bit 0 clear) $5011 sets its
// value, in read mode every CPU read of $8000-$BFFF does, and a 0 read
// there instead raises the PCM request (shown by $5010 bit 7, interrupting
// while $5010 bit 7 is set). Envelopes and length counters step at
// 240 Hz from the MMC5's own divider. Every change of the mixed level goes
// to the APU on its cycle.
class CMMC5Sound final : public CExpansionSound {
public:
    // Silent, both squares disabled; the APU's cycle count goes on from `cycle`.
    void Reset(CAPU* apu, uint32_t cycle);

    // A register write at the APU's current cycle (CAPU::SoundCycle).
    void Write(uint16_t address, uint8_t value);
    // $5015: bit n is square n's length counter being nonzero.
    uint8_t ReadStatus();
    // $5010: bit 7 a PCM request stands; the read withdraws it.
    uint8_t ReadPcmStatus();
    // Read mode: the CPU read `value` from $8000-$BFFF.
    void PcmRead(uint8_t value);
    bool PcmReadMode() const { return (m_pcmMode & PCM_READ_MODE) != 0; }
    // The PCM request while its interrupt is enabled.
    bool PcmIrqLine() const { return m_pcmRequest && (m_pcmMode & PCM_IRQ_ENABLE) != 0; }

    // The squares' timers and the 240 Hz divider up to `cycle`, each change
    // of the level handed to the APU on its cycle.
    void RunSoundTo(uint32_t cycle) override;

    void SaveState(CStateWriter& state) const;
    bool LoadState(CStateReader& state);

    // CPU cycles between two envelope and length clocks: 240 a second.
    static constexpr uint32_t FRAME_CLOCK_CYCLES = 7457;

    static constexpr uint8_t PCM_READ_MODE = 0x01;
    static constexpr uint8_t PCM_IRQ_ENABLE = 0x80;

    CMMC5Square m_squares[2];
    uint8_t m_pcm = 0;
    uint8_t m_pcmMode = 0;
    bool m_pcmRequest = false;

private:
    // The level as the squares and the PCM value stand.
    float MixedLevel() const;
    // Hands on a change of the level at `cycle`.
    void Remix(uint32_t cycle);
    // The 240 Hz clock: envelopes, then length counters.
    void ClockFrame();

    CAPU* m_apu = nullptr;
    CMixer m_curve;
    // The APU cycle the chip has run to, and the level last handed on.
    uint32_t m_cycle = 0;
    float m_level = 0.0f;
    uint32_t m_frameCountdown = FRAME_CLOCK_CYCLES;
};
