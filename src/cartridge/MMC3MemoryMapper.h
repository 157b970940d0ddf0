#pragma once

#include <cstdint>

#include "cartridge/Board.h"
#include "system/Timeline.h"

class C6502;

// Mapper 4 (MMC3). Four 8 KB program windows at CPU $8000/$A000/$C000/$E000,
// eight 1 KB character windows over PPU $0000-$1FFF, switchable vertical or
// horizontal nametables, and a scanline counter clocked by rises of PPU
// address line 12 (A12) that holds the CPU's interrupt line when a clock
// leaves it at zero, until $E000 acknowledges it. A clock reloads a counter
// of zero (or one $C001 cleared) from the latch and decrements any other,
// as the later MMC3s do: a latch of 0 requests on every clock, 1 on every
// second. Boards wired around the chip in other ways (TxSROM, TQROM, NES-QJ)
// say what they do with its bank lines through the hooks below.
class CMMC3MemoryMapper : public CBoard, public CInterruptSource {
public:
    // Lifecycle.

    // The nametables are the mapper's to arrange, and there are always at
    // least 8 KB of program RAM.
    void ConfigureCartridge() override { ClaimMirroringAndProgramRam(); }
    // Maps program RAM at $6000-$7FFF and the mapper over CPU $8000-$FFFF and
    // PPU $0000-$1FFF; the nametables start horizontal, the RAM enabled and
    // writable.
    bool Install() override;
    // Character windows on bank 0, program windows on 0, 1 and the last two
    // 8 KB banks, A12 filter idle. Bank select, the counter, its latch, its
    // enable and the nametable arrangement survive a reset.
    void Reset() override;

    // Save states: every register and counter; loading points the windows
    // and nametables where the registers say (see CSystemComponent).
    void SaveState(CStateWriter& state) const override;
    bool LoadState(CStateReader& state) override;

    // Bus accesses.

    // CPU: the program window of the address. PPU: the character window;
    // the first read with address bit 12 set after 20 reads with it clear
    // clocks the scanline counter. The PPU's bus has the filter too, and
    // passes the rows the PPU reads from the character cells through it.
    uint8_t Read(CBus* bus, uint16_t address) override;
    void PatternA12Clocked(CBus* bus) override;
    // The PPU's VRAM address held on its lines outside rendering (after a
    // $2006 pair or a $2007 access): a rise of A12 clocks the counter
    // through the same filter; A12 low ends the filter.
    void AddressShown(CBus* bus, uint16_t address) override;

    // The counter's interrupt (the contract is in system/Timeline.h).

    // Never while disabled (enabling takes a register write); else the
    // counter must be clocked down to zero first, and two clocks lie at least
    // the filter's reads with bit 12 clear apart: at most four PPU reads
    // happen on one dot.
    void PushDeadline() override;
    // The PPU's owed dots, whose pattern reads clock the counter, run.
    void CatchUpForPoll() override;

    C6502* m_cpu = nullptr;
    uint8_t m_bankSelect = 0;
    uint8_t m_chrBanks[8] = {};
    uint8_t m_prgBanks[4] = {};
    CA12Filter m_filter;
    uint8_t m_irqCounter = 0;
    uint8_t m_irqLatch = 0;
    bool m_irqEnabled = false;
    // $C001 asked for a reload at the next clock.
    bool m_irqReload = false;
    // $A001: bit 7 enables the program RAM, bit 6 keeps writes out of it.
    uint8_t m_prgRamControl = PRG_RAM_ENABLED;

protected:
    // --- What the board does with the chip's outputs ---

    // Program window `window` (0-3, from $8000) shows the 8 KB bank the chip
    // puts out for it; the plain board passes the number through.
    virtual void MapProgramWindow(int window, uint8_t bank);
    // Character window `window` (0-7, from PPU $0000) shows the 1 KB bank
    // the chip puts out for it; the plain board passes the number through.
    virtual void MapCharacterWindow(int window, uint8_t bank);
    // Every window has been pointed again (a bank register changed).
    virtual void WindowsMapped() {}
    // $A000: bit 0 picks horizontal nametables, else vertical.
    virtual void SetMirroring(uint8_t value);
    // What CPU $6000-$7FFF reach as $A001 leaves the RAM: the plain board
    // maps its program RAM for reads and for writes, or leaves them open.
    virtual void MapProgramRam(bool readable, bool writable);

    // Points each window at its bank; called whenever a bank register changes.
    void UpdateWindows();

private:
    // CPU $8000-$FFFF: the register pair of the 8 KB range, even or odd address.
    void WriteRegister(uint16_t address, uint8_t value) override;
    void WriteBankData(uint8_t value);
    void ClockIrqCounter();
    // Maps $6000-$7FFF as m_prgRamControl says, where the header lets it.
    void ApplyProgramRamControl();
    // The second-last 8 KB program bank, where the window that register 6
    // does not select sits.
    uint8_t SecondLastPrgBank() const { return static_cast<uint8_t>(2 * m_prgRomBanks - 2); }

    static constexpr uint8_t PRG_RAM_ENABLED = 0x80;
    static constexpr uint8_t PRG_RAM_WRITE_PROTECTED = 0x40;

    uint8_t m_prgRomBanks = 0;
    // Only a NES 2.0 header of submapper 0 vouches for an MMC3 whose $A001
    // works: the MMC6 among iNES images of mapper 4 takes that register
    // otherwise, and its games need the RAM left on.
    bool m_prgRamControlWired = false;
    // What $6000-$7FFF were last mapped for (bit 0 reads, bit 1 writes);
    // programs rewrite $A001 far more often than they change it.
    uint8_t m_prgRamAccess = NOT_MAPPED;
    static constexpr uint8_t NOT_MAPPED = 0xFF;
};
