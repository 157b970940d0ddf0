#pragma once

#include <cstdint>

#include "cartridge/CycleIrqBoard.h"

// Mapper 18, Jaleco SS88006: every bank register is written a nibble at a
// time, low then high at even and odd addresses. 8 KB program banks at
// $8000 ($8000/1), $A000 ($8002/3) and $C000 ($9000/1), the last fixed at
// $E000; eight 1 KB character banks at $A000-$D003 (two per 4 KB of
// addresses); $F002 bits 0-1 the nametables (horizontal, vertical,
// one-screen lower, upper). The counter's reload value comes in four
// nibbles at $E000-$E003, $F000 reloads it and $F001 sets its control
// (bit 0 enable, bits 1-3 narrow it to 12, 8 or 4 bits; the highest set
// wins); both acknowledge. Enabled, the counter's low bits count CPU cycles
// down and request when they wrap, counting on. Program RAM at $6000 is
// the base's ($9002's enables are left out).
class CJalecoSS88006Board final : public CCycleIrqBoard<12> {
public:
    CJalecoSS88006Board() : CCycleIrqBoard("SS88") {}

    bool Install() override;

private:
    enum { PRG, CHR = 3, MIRRORING = 11 };

    struct Counter {
        uint16_t value = 0;
        uint16_t reload = 0;
        uint8_t control = 0;
        uint16_t Mask() const;
        bool Run(int32_t cycles);
    };

    void WriteRegister(uint16_t address, uint8_t value) override;
    void Apply() override;
    bool RunCounter(int32_t cycles) override { return m_counter.Run(cycles); }
    int64_t TicksUntilRequest() const override {
        return (m_counter.control & 1) ? int64_t{m_counter.value & m_counter.Mask()} + 1 : CTimeline::NEVER;
    }
    void SaveMore(CStateWriter& state) const override;
    bool LoadMore(CStateReader& state) override;

    Counter m_counter;
};
