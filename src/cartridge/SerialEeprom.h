#pragma once

#include <cstdint>

class CStateReader;
class CStateWriter;

// The serial EEPROM on Bandai's boards, driven by two lines the board's
// register sets: the clock (SCL) and the data (SDA), which the chip pulls
// low to answer. A start is SDA falling while SCL is high, a stop SDA rising
// while SCL is high; between them bytes go across on SCL's rises, each
// followed by a ninth clock on which the receiver acknowledges with a low SDA.
// - 24C02 (256 bytes): the device byte 1010xxxR, then for a write the word
//   address and data bytes written on into the 8-byte page (wrapping inside
//   it); for a read the bytes from the address on, the master acknowledging
//   each but the last. A start after the address (a repeated start) turns a
//   write into a read from that address. Bits go across highest first.
// - X24C01 (128 bytes): no device byte; the first byte is the 7-bit address
//   and the R/W bit, and the page is 4 bytes. Bits go across lowest first,
//   the R/W bit last.
// The contents are the cells the board hands in (the cartridge's battery
// block, which the .sav keeps); the chip keeps only its place in a transfer.
class CSerialEeprom {
public:
    enum class Chip { C24C01, C24C02 };

    // --- Lifecycle ---

    // Works on `size` cells at `cells` (128 for the X24C01, 256 for the
    // 24C02), idle with both lines high.
    void Attach(Chip chip, uint8_t* cells);

    // --- The lines ---

    // The levels the board drives now; edges between the last levels and
    // these move the transfer on.
    void SetLines(bool scl, bool sda);
    // The chip's data output: false while it pulls SDA low (an acknowledge or
    // a zero bit being read out), true while it lets the line go.
    bool Output() const { return m_output; }

    // --- Save states ---

    void SaveState(CStateWriter& state) const;
    // False for a state no transfer could reach (an unknown phase, a bit or
    // address out of range).
    bool LoadState(CStateReader& state);

    uint32_t Size() const { return m_chip == Chip::C24C02 ? 256u : 128u; }

private:
    enum Phase : uint8_t { IDLE, DEVICE, ADDRESS, WRITE, READ, PHASE_COUNT };

    void ClockRises(bool sda);
    void ClockFalls();
    // A whole byte received: true to acknowledge it.
    bool TakeByte(uint8_t byte);
    bool BitOut() const;

    Chip m_chip = Chip::C24C02;
    uint8_t* m_cells = nullptr;
    Phase m_phase = IDLE;
    // The clock rises seen in this byte's frame: 0-7 the data bits, 8 the
    // acknowledge clock, 9 once it has risen.
    uint8_t m_bits = 0;
    uint8_t m_shift = 0;
    uint8_t m_address = 0;
    bool m_scl = true;
    bool m_sda = true;
    bool m_output = true;
    // The chip is acknowledging the byte it took: the ninth clock is its own.
    bool m_acknowledging = false;
};
