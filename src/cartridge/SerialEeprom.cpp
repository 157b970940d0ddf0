/*
 * Follows a two-wire EEPROM transfer from line levels alone: SetLines turns level changes into
 * starts, stops, clock rises and clock falls. Rises shift in and count bits; falls pass a finished
 * byte to TakeByte and set the output the master samples on the next rise. Attach must come first,
 * since transfers work directly on the caller's cells, which save states here leave out.
 */
#include "cartridge/SerialEeprom.h"

#include "system/StateStream.h"

namespace {

constexpr uint8_t DEVICE_CODE = 0xA0;  // 1010xxx: the 24C02's family code
constexpr uint8_t DEVICE_CODE_MASK = 0xF0;

}  // namespace

void CSerialEeprom::Attach(Chip chip, uint8_t* cells) {
    m_chip = chip;
    m_cells = cells;
    m_phase = IDLE;
    m_bits = 0;
    m_shift = 0;
    m_address = 0;
    m_scl = m_sda = m_output = true;
    m_acknowledging = false;
}

void CSerialEeprom::SetLines(bool scl, bool sda) {
    // SCL must be high both before and now: when both lines change in one call, only the clock
    // edge counts.
    if (m_scl && scl && sda != m_sda) {
        // SDA moving while SCL stays high: start (falling) or stop (rising).
        m_phase = sda ? IDLE : (m_chip == Chip::C24C02 ? DEVICE : ADDRESS);
        m_bits = 0;
        m_shift = 0;
        m_output = true;
        m_acknowledging = false;
    } else if (!m_scl && scl) {
        ClockRises(sda);
    } else if (m_scl && !scl) {
        ClockFalls();
    }
    m_scl = scl;
    m_sda = sda;
}

void CSerialEeprom::ClockRises(bool sda) {
    if (m_phase == IDLE || m_bits > 8) return;
    if (m_bits < 8) {
        if (m_phase != READ) {
            // After eight clocks the first bit received sits in bit 7 on the 24C02 and in bit 0 on
            // the X24C01.
            m_shift = m_chip == Chip::C24C02 ? static_cast<uint8_t>((m_shift << 1) | (sda ? 1 : 0))
                                             : static_cast<uint8_t>((m_shift >> 1) | (sda ? 0x80 : 0));
        }
    } else if (m_phase == READ && !m_acknowledging) {
        // The master's acknowledge: a high SDA ends the read.
        if (sda) {
            m_phase = IDLE;
        } else {
            // A sequential read wraps over the whole chip, not the page: 255 goes to 0 on the
            // 24C02, 127 to 0 on the X24C01.
            m_address = static_cast<uint8_t>((m_address + 1) & (Size() - 1));
        }
    }
    ++m_bits;
}

void CSerialEeprom::ClockFalls() {
    if (m_phase == IDLE) {
        m_output = true;
        return;
    }
    if (m_bits == 8) {
        // The eighth bit is in: the acknowledge clock follows.
        if (m_phase == READ) {
            m_output = true;
        } else {
            const bool acknowledge = TakeByte(m_shift);
            // TakeByte may already have switched to READ, so this marks the coming ninth clock as
            // the chip's own; otherwise ClockRises would take it for the master's answer and skip
            // the first byte or end the read.
            m_acknowledging = acknowledge;
            m_output = !acknowledge;
            if (!acknowledge) m_phase = IDLE;
        }
    } else if (m_bits == 9) {
        m_acknowledging = false;
        m_bits = 0;
        m_shift = 0;
        m_output = m_phase == READ ? BitOut() : true;
    } else if (m_phase == READ) {
        m_output = BitOut();
    }
}

bool CSerialEeprom::BitOut() const {
    const uint8_t byte = m_cells[m_address];
    // The rises already seen index the next bit: after three, the 24C02 puts out bit 4 and the
    // X24C01 bit 3.
    const int bit = m_chip == Chip::C24C02 ? 7 - m_bits : m_bits;
    return (byte >> bit) & 1;
}

bool CSerialEeprom::TakeByte(uint8_t byte) {
    switch (m_phase) {
    case DEVICE:
        if ((byte & DEVICE_CODE_MASK) != DEVICE_CODE) return false;
        m_phase = (byte & 1) ? READ : ADDRESS;
        return true;
    case ADDRESS:
        if (m_chip == Chip::C24C02) {
            m_address = byte;
            m_phase = WRITE;
        } else {
            // Lowest bit first: the address in bits 0-6, R/W last in bit 7.
            m_address = byte & 0x7F;
            m_phase = (byte & 0x80) ? READ : WRITE;
        }
        return true;
    case WRITE: {
        m_cells[m_address] = byte;
        const uint8_t page = m_chip == Chip::C24C02 ? 8 : 4;
        // Only the bits inside the page advance: on the 24C02, $0F is followed by $08, on the
        // X24C01 $07 by $04.
        m_address = static_cast<uint8_t>((m_address & ~(page - 1)) | ((m_address + 1) & (page - 1)));
        return true;
    }
    default: return false;
    }
}

void CSerialEeprom::SaveState(CStateWriter& state) const {
    state.Tag("EEPR");
    for (uint8_t value : {static_cast<uint8_t>(m_phase), m_bits, m_shift, m_address}) state.U8(value);
    for (bool value : {m_scl, m_sda, m_output, m_acknowledging}) state.Bool(value);
}

bool CSerialEeprom::LoadState(CStateReader& state) {
    if (!state.Tag("EEPR")) return false;
    const uint8_t phase = state.U8();
    const uint8_t bits = state.U8();
    const uint8_t shift = state.U8();
    const uint8_t address = state.U8();
    uint8_t lines[4] = {};
    state.Bytes(lines, 4);
    // Size() depends on the attached chip, so Attach precedes loading; the address check keeps
    // later accesses inside its cells.
    if (!state.Ok() || phase >= PHASE_COUNT || bits > 9 || address >= Size()) return false;
    if (m_chip == Chip::C24C01 && phase == DEVICE) return false;
    for (uint8_t line : lines) {
        if (line > 1) return false;
    }
    m_phase = static_cast<Phase>(phase);
    m_bits = bits;
    m_shift = shift;
    m_address = address;
    m_scl = lines[0] != 0;
    m_sda = lines[1] != 0;
    m_output = lines[2] != 0;
    m_acknowledging = lines[3] != 0;
    return true;
}
