#include "apu/DeltaModulationChannel.h"

#include "system/StateStream.h"

#include <algorithm>

void CDeltaModulationChannel::Reset(bool pal) {
    m_rates = pal ? &PAL_RATES : &NTSC_RATES;
    m_interruptEnabled = false;
    m_loop = false;
    m_interruptFlag = false;
    m_period = (*m_rates)[0];
    m_timer = m_period;
    m_sampleAddress = 0xC000;
    m_sampleLength = 1;
    m_address = m_sampleAddress;
    m_bytesRemaining = 0;
    m_buffer = 0;
    m_bufferFull = false;
    m_shiftRegister = 0;
    m_bitsRemaining = 8;
    m_silent = true;
    m_level = 0;
}

void CDeltaModulationChannel::WriteControl(uint8_t value) {
    m_interruptEnabled = (value & 0x80) != 0;
    if (!m_interruptEnabled) m_interruptFlag = false;
    m_loop = (value & 0x40) != 0;
    // The period under way finishes; the new rate counts from the next one.
    m_period = (*m_rates)[value & 0x0F];
}

void CDeltaModulationChannel::WriteEnable(bool enabled) {
    m_interruptFlag = false;
    if (!enabled) {
        m_bytesRemaining = 0;
        return;
    }
    if (m_bytesRemaining == 0) {
        RestartSample();
        FetchIfDue();
    }
}

void CDeltaModulationChannel::Run(uint32_t cycles) {
    while (cycles >= m_timer) {
        cycles -= m_timer;
        m_timer = m_period;
        ClockOutput();
    }
    m_timer -= cycles;
}

int32_t CDeltaModulationChannel::CyclesBeforeFetch() const {
    if (m_bytesRemaining == 0) return NO_EVENT;
    if (!m_bufferFull) return 0;
    // The buffer empties when the output cycle under way ends.
    return static_cast<int32_t>(m_timer + (m_bitsRemaining - 1u) * m_period);
}

int32_t CDeltaModulationChannel::CyclesBeforeInterrupt() const {
    if (m_interruptFlag) return 0;
    if (!m_interruptEnabled || m_loop || m_bytesRemaining == 0) return NO_EVENT;
    // The flag rises with the fetch of the last byte; one byte is taken
    // every eight rate periods.
    const int64_t cycles =
        static_cast<int64_t>(CyclesBeforeFetch()) + (m_bytesRemaining - 1) * int64_t{8} * m_period;
    return static_cast<int32_t>(std::min<int64_t>(cycles, NO_EVENT - 1));
}

void CDeltaModulationChannel::ClockOutput() {
    if (!m_silent) {
        if ((m_shiftRegister & 1) != 0) {
            if (m_level <= 125) m_level = static_cast<uint8_t>(m_level + 2);
        } else if (m_level >= 2) {
            m_level = static_cast<uint8_t>(m_level - 2);
        }
    }
    m_shiftRegister = static_cast<uint8_t>(m_shiftRegister >> 1);
    if (--m_bitsRemaining != 0) return;
    m_bitsRemaining = 8;
    m_silent = !m_bufferFull;
    if (m_silent) return;
    m_shiftRegister = m_buffer;
    m_bufferFull = false;
    FetchIfDue();
}

void CDeltaModulationChannel::FetchIfDue() {
    if (m_bufferFull || m_bytesRemaining == 0) return;
    m_buffer = m_fetcher != nullptr ? m_fetcher->FetchSample(m_address) : 0;
    m_bufferFull = true;
    // Past $FFFF the reader goes on at $8000, still in program memory.
    m_address = m_address == 0xFFFF ? 0x8000 : static_cast<uint16_t>(m_address + 1);
    if (--m_bytesRemaining != 0) return;
    if (m_loop) {
        RestartSample();
    } else if (m_interruptEnabled) {
        m_interruptFlag = true;
    }
}

void CDeltaModulationChannel::RestartSample() {
    m_address = m_sampleAddress;
    m_bytesRemaining = m_sampleLength;
}

void CDeltaModulationChannel::SaveState(CStateWriter& state) const {
    state.Tag("DMC ");
    for (bool value : {m_interruptEnabled, m_loop, m_interruptFlag, m_bufferFull, m_silent}) state.Bool(value);
    for (uint16_t value : {m_period, m_sampleAddress, m_sampleLength, m_address, m_bytesRemaining}) state.U16(value);
    state.U32(m_timer);
    for (uint8_t value : {m_buffer, m_shiftRegister, m_bitsRemaining, m_level}) state.U8(value);
}

bool CDeltaModulationChannel::LoadState(CStateReader& state) {
    if (!state.Tag("DMC ")) return false;
    for (bool* value : {&m_interruptEnabled, &m_loop, &m_interruptFlag, &m_bufferFull, &m_silent}) *value = state.Bool();
    for (uint16_t* value : {&m_period, &m_sampleAddress, &m_sampleLength, &m_address, &m_bytesRemaining})
        *value = state.U16();
    m_timer = state.U32();
    for (uint8_t* value : {&m_buffer, &m_shiftRegister, &m_bitsRemaining, &m_level}) *value = state.U8();
    // A timer of 0 would never come round; a new rate waits for the period
    // under way, so the slowest bounds it. The rate is one of the table's,
    // the output 7 bits, the sample where $4012 and $4013 can put it ($C000
    // + 64 n, 16 n + 1 bytes) and read on in program memory; the flag rises
    // only while enabled.
    bool knownPeriod = false;
    uint32_t longestPeriod = 0;
    for (uint16_t period : *m_rates) {
        knownPeriod = knownPeriod || period == m_period;
        longestPeriod = std::max<uint32_t>(longestPeriod, period);
    }
    constexpr uint16_t LONGEST_SAMPLE = 255 * 16 + 1;
    if (!knownPeriod || m_timer < 1 || m_timer > longestPeriod || m_bitsRemaining < 1 || m_bitsRemaining > 8 ||
        m_level > 0x7F || m_sampleAddress < 0xC000 || (m_sampleAddress & 0x3F) != 0 ||
        (m_sampleLength - 1) % 16 != 0 || m_sampleLength > LONGEST_SAMPLE || m_address < 0x8000 ||
        m_bytesRemaining > LONGEST_SAMPLE || (m_interruptFlag && !m_interruptEnabled))
        state.Fail();
    return state.Ok();
}
