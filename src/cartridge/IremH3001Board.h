#pragma once

#include <cstdint>

#include "cartridge/CycleIrqBoard.h"

// Mapper 65, Irem H3001: 8 KB program banks at $8000 ($8000), $A000
// ($A000) and $C000 ($C000), the last fixed at $E000; eight 1 KB character
// banks at $B000-$B007; $9001 bit 7 the nametables (vertical, horizontal).
// A 16-bit counter, reloaded from its latch ($9005 high, $9006 low) by a
// write to $9004, counts CPU cycles down while $9003 bit 7 enables it and
// stops at zero, where it requests; a write to $9003 or $9004 acknowledges.
class CIremH3001Board final : public CCycleIrqBoard<12> {
public:
    CIremH3001Board() : CCycleIrqBoard("H301") {}

    bool Install() override;

private:
    enum { PRG0, PRG1, PRG2, MIRRORING, CHR };

    struct Counter {
        uint16_t value = 0;
        uint16_t latch = 0;
        bool enabled = false;
        bool Run(int32_t cycles);
    };

    void WriteRegister(uint16_t address, uint8_t value) override;
    void Apply() override;
    bool RunCounter(int32_t cycles) override { return m_counter.Run(cycles); }
    int64_t TicksUntilRequest() const override;
    void SaveMore(CStateWriter& state) const override;
    bool LoadMore(CStateReader& state) override;

    Counter m_counter;
};
