#pragma once

#include <cstdint>

#include "cartridge/CycleIrqBoard.h"
#include "cartridge/SerialEeprom.h"

// Mappers 16 and 159, Bandai FCG-1/2 (registers at $6000-$7FFF) and
// LZ93D50 (at $8000-$FFFF), decoding A3-A0:
//   $x0-$x7  1 KB character banks at $0000-$1C00
//   $x8      16 KB program bank at $8000, the last fixed at $C000
//   $x9      nametables: vertical, horizontal, one-screen lower, upper
//   $xA      bit 0 enables the counter and acknowledges; the LZ93D50 also
//            copies its latch into the counter
//   $xB/$xC  the counter's low and high byte (the FCG), the latch's (the
//            LZ93D50)
//   $xD      the EEPROM's lines: bit 5 SCL, bit 6 SDA, bit 7 read enable
// While enabled the 16-bit counter counts down every CPU cycle, wrapping,
// and requests when it comes to zero. Reads of $6000-$7FFF give the EEPROM's
// data in bit 4 (the rest open bus).
// Which chip: NES 2.0 submapper 4 the FCG (no EEPROM), 5 the LZ93D50 (a
// 24C02 when the header has 256 bytes of battery RAM); mapper 159 the
// LZ93D50 with an X24C01; an iNES image of mapper 16 answers at both ranges
// (an FCG's way at $6000, an LZ93D50's at $8000) with a 24C02. The EEPROM's
// cells are the cartridge's battery block, so the .sav keeps them.
class CBandaiFcgBoard final : public CCycleIrqBoard<11> {
public:
    explicit CBandaiFcgBoard(int mapper) : CCycleIrqBoard("BFCG"), m_mapper(mapper) {}

    // The nametables are the chip's; no program RAM, but the EEPROM's cells
    // as the battery block.
    void ConfigureCartridge() override;
    // The base's windows, the registers at the chip's ranges, the EEPROM's
    // data at $6000-$7FFF.
    bool Install() override;

    // CPU $6000-$7FFF: the EEPROM's data in bit 4.
    uint8_t Read(CBus* bus, uint16_t address) override;
    // CPU $6000-$7FFF: the FCG's registers.
    void Write(CBus* bus, uint16_t address, uint8_t value) override;
    // $6000-$7FFF hands out no cells.
    const uint8_t* StoredBytes(CBus* bus, uint16_t address) override;

private:
    enum { CHR, PRG = 8, MIRRORING, EEPROM_CONTROL };

    struct Counter {
        uint16_t value = 0;
        uint16_t latch = 0;
        bool enabled = false;
        bool Run(int32_t cycles);
        // Cycles to the request: a counter of zero wraps first.
        int32_t CyclesToZero() const { return value == 0 ? 0x10000 : value; }
    };

    void WriteRegister(uint16_t address, uint8_t value) override { WriteChip(address, value, true); }
    // A register of either range; `latched`: the LZ93D50's counter writes.
    void WriteChip(uint16_t address, uint8_t value, bool latched);
    void Apply() override;
    bool RunCounter(int32_t cycles) override { return m_counter.Run(cycles); }
    int64_t TicksUntilRequest() const override;
    void SaveMore(CStateWriter& state) const override;
    bool LoadMore(CStateReader& state) override;

    int m_mapper;
    bool m_registersLow = false;   // the FCG's at $6000-$7FFF
    bool m_registersHigh = false;  // the LZ93D50's at $8000-$FFFF
    bool m_hasEeprom = false;
    Counter m_counter;
    CSerialEeprom m_eeprom;
};
