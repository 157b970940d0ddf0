#pragma once

#include <array>
#include <cstdint>
#include <limits>

class CStateReader;
class CStateWriter;

// Where the delta-modulation channel's memory reader gets its bytes: the CPU
// bus, so the mapper's banks apply, with the CPU giving up the bus for the fetch.
class CSampleFetcher {
public:
    // The byte at `address` ($8000-$FFFF).
    virtual uint8_t FetchSample(uint16_t address) = 0;
    virtual ~CSampleFetcher() = default;
};

// The delta-modulation channel, $4010-$4013 and bit 4 of $4015: a memory
// reader that fetches sample bytes into a one-byte buffer, and an output unit
// that shifts the buffered byte out one bit per rate period, each bit moving
// the 7-bit level up or down by 2.
class CDeltaModulationChannel {
public:
    // CPU cycles per output bit by $4010 bits 0-3.
    static constexpr std::array<uint16_t, 16> NTSC_RATES = {428, 380, 340, 320, 286, 254, 226, 214,
                                                            190, 160, 142, 128, 106, 84,  72,  54};
    static constexpr std::array<uint16_t, 16> PAL_RATES = {398, 354, 316, 298, 276, 236, 210, 198,
                                                           176, 148, 132, 118, 98,  78,  66,  50};
    // What the deadlines give when nothing of the kind can happen.
    static constexpr int32_t NO_EVENT = std::numeric_limits<int32_t>::max();

    // --- Lifecycle ---
    // Stopped and silent with every register and the level at 0; the rate
    // table of the TV system.
    void Reset(bool pal);
    // The reader's fetches go to `fetcher`; without one they read $00.
    void ConnectFetcher(CSampleFetcher* fetcher) { m_fetcher = fetcher; }

    // --- Registers ---
    // $4010: bit 7 enables the interrupt (clearing it also clears the flag),
    // bit 6 loops the sample, bits 0-3 pick the rate.
    void WriteControl(uint8_t value);
    // $4011: the level takes bits 0-6 at once.
    void WriteLevel(uint8_t value) { m_level = value & 0x7F; }
    // $4012: the sample starts at $C000 + 64 x value (from its next start).
    void WriteSampleAddress(uint8_t value) { m_sampleAddress = static_cast<uint16_t>(0xC000 + 64 * value); }
    // $4013: the sample is 16 x value + 1 bytes long (from its next start).
    void WriteSampleLength(uint8_t value) { m_sampleLength = static_cast<uint16_t>(16 * value + 1); }
    // $4015 bit 4 and every $4015 write: set, it starts the sample if no
    // bytes remain (an empty buffer is filled at once); clear, no bytes
    // remain, though the byte in the buffer still plays. The interrupt flag
    // is cleared either way.
    void WriteEnable(bool enabled);
    // $4015 read bit 4: bytes of the sample remain to be fetched.
    bool BytesRemain() const { return m_bytesRemaining != 0; }
    // $4015 read bit 7: the last byte of a sample without loop was fetched
    // with the interrupt enabled.
    bool InterruptFlag() const { return m_interruptFlag; }

    // --- Per-cycle work ---
    // `cycles` CPU cycles. At each rate period's end the output unit moves
    // the level by the next bit (+2 for 1, -2 for 0, staying within 0-127;
    // held while silent); after eight bits it takes the buffered byte, or
    // falls silent if the buffer is empty, and the emptied buffer is refilled
    // at once while bytes remain. The last byte of a looping sample restarts
    // it; without loop it raises the interrupt flag if enabled.
    void Run(uint32_t cycles);
    // Cycles of Run until the next fetch, which the last of them makes
    // (NO_EVENT while no bytes remain). Register writes can change it.
    int32_t CyclesBeforeFetch() const;
    // Cycles of Run after which the level may next differ (NO_EVENT: not
    // without a register write). A lower bound.
    int32_t CyclesBeforeLevelChange() const {
        if (m_silent && !m_bufferFull && m_bytesRemaining == 0) return NO_EVENT;
        return static_cast<int32_t>(m_timer);
    }
    // Cycles of Run until the interrupt flag rises: 0 while it is up,
    // NO_EVENT when it cannot rise without a register write.
    int32_t CyclesBeforeInterrupt() const;

    // --- Output ---
    // The level 0-127 the mixer reads.
    uint8_t GetOutput() const { return m_level; }

    // Save states: the registers, the sample read-out and the output unit.
    void SaveState(CStateWriter& state) const;
    bool LoadState(CStateReader& state);

private:
    // One rate period's end.
    void ClockOutput();
    // Fills the empty buffer from the sample while bytes remain.
    void FetchIfDue();
    void RestartSample();

    const std::array<uint16_t, 16>* m_rates = &NTSC_RATES;
    CSampleFetcher* m_fetcher = nullptr;
    bool m_interruptEnabled = false;
    bool m_loop = false;
    bool m_interruptFlag = false;
    uint16_t m_period = NTSC_RATES[0];
    // Cycles until the rate period ends, 1 to m_period.
    uint32_t m_timer = NTSC_RATES[0];
    uint16_t m_sampleAddress = 0xC000;
    uint16_t m_sampleLength = 1;
    // The reader's next address and the bytes it has left to fetch.
    uint16_t m_address = 0xC000;
    uint16_t m_bytesRemaining = 0;
    uint8_t m_buffer = 0;
    bool m_bufferFull = false;
    uint8_t m_shiftRegister = 0;
    // Bits of the current output cycle still to come, 1-8.
    uint8_t m_bitsRemaining = 8;
    // The output cycle began with an empty buffer: the level holds.
    bool m_silent = true;
    uint8_t m_level = 0;
};
