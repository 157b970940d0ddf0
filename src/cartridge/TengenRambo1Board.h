#pragma once

#include <cstdint>

#include "cartridge/CycleIrqBoard.h"
#include "cartridge/ScanlineCounter.h"

// Mapper 64, Tengen RAMBO-1, the MMC3's registers grown:
//   $8000  bits 0-3 the bank register $8001 writes, bit 5 the 1 KB
//          character mode, bit 6 the program layout, bit 7 the character
//          halves swapped
//   $8001  R0/R1: 2 KB character banks at $0000/$0800 (in 1 KB mode R0,
//          R8, R1, R9 are 1 KB banks at $0000-$0C00); R2-R5 1 KB banks at
//          $1000-$1C00; R6, R7, RF 8 KB program banks at $8000, $A000,
//          $C000 (layout 1: RF, R6, R7), the last fixed at $E000
//   $A000  bit 0 the nametables (vertical, horizontal)
//   $C000  the counter's latch; $C001 bit 0 its clock (0: rises of PPU A12
//          through the MMC3's filter, 1: every fourth CPU cycle, the
//          prescaler starting over) and a reload at the next clock, to the
//          latch plus one
//   $E000  disables and acknowledges; $E001 enables
// A clock of a zero counter reloads it from the latch, any other
// decrements it, and a clock that leaves it at zero requests while enabled.
class CTengenRambo1Board final : public CCycleIrqBoard<18> {
public:
    // The counter sees the pattern reads through its filter on the PPU's
    // bus, so the character cells are handed out as any board's.
    CTengenRambo1Board() : CCycleIrqBoard("RMB1") {}

    // The nametables are the chip's.
    void ConfigureCartridge() override;
    // The base's windows; the counter watches the PPU's address lines.
    bool Install() override;

    // PPU: the character window; a rise of A12 through the filter clocks
    // the counter in the line mode.
    uint8_t Read(CBus* bus, uint16_t address) override;
    // The address the PPU holds outside rendering clocks it the same way.
    void AddressShown(CBus* bus, uint16_t address) override;
    // The pattern rows the PPU reads from the character cells, through the
    // same filter on the PPU's bus.
    void PatternA12Clocked(CBus* bus) override;

    // The cycle mode's deadline comes from the base; the line mode's is
    // the clocks to go, at least MIN_DOTS_BETWEEN_CLOCKS dots apart.
    void PushDeadline() override;
    void CatchUpForPoll() override;

private:
    enum { BANK_SELECT = 16, MIRRORING };
    static constexpr int PROGRAM_RF = 15;
    static constexpr int CYCLES_PER_CLOCK = 4;

    void WriteRegister(uint16_t address, uint8_t value) override;
    void Apply() override;
    void ClockByLine();
    // Pushes the deadline of the mode in force.
    void PushModeDeadline();
    bool RunCounter(int32_t cycles) override;
    // `cycles` CPU cycles through the prescaler: true when a clock requested.
    static bool RunPrescaled(CLineCounter& counter, uint8_t& prescaler, int32_t cycles);
    int64_t TicksUntilRequest() const override;
    void SaveMore(CStateWriter& state) const override;
    bool LoadMore(CStateReader& state) override;

    CA12Filter m_filter;
    CLineCounter m_counter;
    bool m_cycleMode = false;
    // CPU cycles since the last clock in the cycle mode (0-3).
    uint8_t m_prescaler = 0;
};
