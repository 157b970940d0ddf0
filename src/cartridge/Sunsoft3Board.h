#pragma once

#include <cstdint>

#include "cartridge/CycleIrqBoard.h"

// Mapper 67, Sunsoft-3: registers where A11 is set. 2 KB character banks
// at $0000, $0800, $1000, $1800 ($8800, $9800, $A800, $B800); the 16 KB
// program bank at $8000 ($F800), the last fixed at $C000; $E800 bits 0-1
// the nametables (vertical, horizontal, one-screen lower, upper). A 16-bit
// counter, written high byte then low at $C800, counts CPU cycles down
// while $D800 bit 4 enables it; wrapping from $0000 to $FFFF requests and
// pauses it. A write to $D800 acknowledges and starts the $C800 pair anew.
class CSunsoft3Board final : public CCycleIrqBoard<6> {
public:
    CSunsoft3Board() : CCycleIrqBoard("SUN3") {}

    bool Install() override;

private:
    enum { CHR, MIRRORING = 4, PRG };

    struct Counter {
        uint16_t value = 0;
        bool enabled = false;
        bool lowByteNext = false;
        bool Run(int32_t cycles);
    };

    void WriteRegister(uint16_t address, uint8_t value) override;
    void Apply() override;
    bool RunCounter(int32_t cycles) override { return m_counter.Run(cycles); }
    int64_t TicksUntilRequest() const override {
        return m_counter.enabled ? int64_t{m_counter.value} + 1 : CTimeline::NEVER;
    }
    void SaveMore(CStateWriter& state) const override;
    bool LoadMore(CStateReader& state) override;

    Counter m_counter;
};
