#pragma once

#include <cstdint>

#include "cartridge/ScanlineCounter.h"
#include "cartridge/TaitoTC0190Board.h"
#include "system/Timeline.h"

class C6502;

// Mapper 48, Taito TC0690: the TC0190's banks, $E000 bit 6 the nametables
// (vertical, horizontal), and a line counter of the MMC3's kind clocked by
// rises of PPU A12: $C000 the latch (the count itself), $C001 a reload at
// the next clock, $C002 enables, $C003 disables and acknowledges. The
// request holds the CPU's interrupt line until $C003.
class CTaitoTC0690Board final : public CTaitoTC0190Banks<9>, public CInterruptSource {
public:
    // The counter sees the pattern reads through its filter on the PPU's
    // bus, so the character cells are handed out as any board's.
    CTaitoTC0690Board() : CTaitoTC0190Banks("T690") {}

    // The nametables are the chip's.
    void ConfigureCartridge() override;
    // The base's windows; the counter watches the PPU's address lines.
    bool Install() override;

    // PPU: the character window; a rise of A12 through the filter clocks
    // the counter.
    uint8_t Read(CBus* bus, uint16_t address) override;
    // The address the PPU holds outside rendering clocks it the same way.
    void AddressShown(CBus* bus, uint16_t address) override;
    // The pattern rows the PPU reads from the character cells, through the
    // same filter on the PPU's bus.
    void PatternA12Clocked(CBus* bus) override;

    // Never while disabled; else the clocks to go, at least
    // MIN_DOTS_BETWEEN_CLOCKS dots apart.
    void PushDeadline() override;
    // The PPU's owed dots, whose reads clock the counter, run.
    void CatchUpForPoll() override;

private:
    static constexpr int MIRRORING = 8;

    void WriteRegister(uint16_t address, uint8_t value) override;
    void Apply() override;
    void Clock();
    void SaveMore(CStateWriter& state) const override;
    bool LoadMore(CStateReader& state) override;

    C6502* m_cpu = nullptr;
    CA12Filter m_filter;
    CLineCounter m_counter;
};
