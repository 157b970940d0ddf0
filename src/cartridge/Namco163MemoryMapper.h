#pragma once

#include <cstdint>

#include "apu/Namco163Sound.h"
#include "cartridge/Board.h"
#include "system/Timeline.h"

class C6502;
class CAPU;

// Mapper 19 (Namco 163). Registers by address, each over 2 KB:
//   $4800  the internal RAM's data port (read and write); $F800 bits 0-6
//          give the address, bit 7 moves it on by one after each access
//   $5000  the counter's bits 0-7; $5800 its bits 8-14 and, in bit 7, the
//          interrupt enable. Both read back, and a write acknowledges the
//          interrupt. An enabled counter counts up every CPU cycle until it
//          reaches $7FFF, where it stops and requests an interrupt.
//   $8000-$B800  the eight 1 KB pattern windows; a value of $E0 or more
//          shows a kilobyte of the console's nametable RAM (bit 0 picks
//          which) unless $E800 bit 6 ($0000-$0FFF) or bit 7 ($1000-$1FFF)
//          asks for character ROM throughout
//   $C000-$D800  the four nametables: character ROM, or for $E0 and more
//          the console's nametable RAM
//   $E000  bits 0-5 the 8 KB program bank at $8000; bit 6 silences the sound
//   $E800  bits 0-5 the bank at $A000; $F000 the bank at $C000; $E000 shows
//          the last bank
//   $F800  also guards the 8 KB of RAM at $6000: writes land only while bits
//          4-7 are 4 and the 2 KB's own bit of bits 0-3 is clear
// The 128 bytes of internal RAM follow the program RAM in its block, so a
// battery keeps both in the .sav.
class CNamco163MemoryMapper final : public CBoard, public CInterruptSource {
public:
    // --- Lifecycle ---

    // The nametables are the board's; 8 KB of program RAM with the chip's
    // 128 bytes after them.
    void ConfigureCartridge() override;
    // Maps the board over CPU $4800-$FFFF and PPU $0000-$3FFF.
    bool Install() override;
    // Banks 0, nametables vertical from the console's RAM, the counter
    // stopped, RAM guarded; the sound joins the APU's output.
    void Reset() override;

    // Save states: every register, the counter and the sound's turn (the
    // RAM is in the program RAM's block).
    void SaveState(CStateWriter& state) const override;
    bool LoadState(CStateReader& state) override;

    // --- Bus accesses ---

    uint8_t Read(CBus* bus, uint16_t address) override;
    void Write(CBus* bus, uint16_t address, uint8_t value) override;
    // The PPU's windows hand out their cells; the CPU's below $8000 do not.
    const uint8_t* StoredBytes(CBus* bus, uint16_t address) override;

    // --- The tick-by-tick definition of the counter ---

    // One CPU cycle: an enabled counter short of $7FFF counts up, and
    // reaching it holds the CPU's interrupt line.
    void OnCpuCycle() override;

    // --- The counter's interrupt (the contract is in system/Timeline.h) ---

    // The cycle after the one whose count reaches $7FFF.
    void PushDeadline() override;
    void CatchUpForPoll() override;

    uint8_t m_chrBanks[8] = {};
    uint8_t m_nametableBanks[4] = {};
    uint8_t m_prgBanks[3] = {};
    // $E000 and $E800 as written (bits 6-7); $F800's address and auto
    // increment (moved on by the data port) and its guard of the RAM.
    uint8_t m_soundControl = 0;
    uint8_t m_chrControl = 0;
    uint8_t m_ramAddress = 0;
    uint8_t m_ramGuard = 0;
    uint16_t m_counter = 0;
    bool m_irqEnabled = false;
    // The APU's cycle count up to which the counter has been brought.
    uint32_t m_counterCycle = 0;
    CNamco163Sound m_sound;

private:
    void WriteRegister(uint16_t address, uint8_t value) override;
    void WriteCounter(uint16_t address, uint8_t value);
    // The data port: the byte at the address, which then moves on if asked.
    uint8_t* RamPort();
    // Points the windows and cells where the registers say.
    void UpdateWindows();
    // Points PPU window `window` (0-11) at character bank or nametable page
    // `value`; `nametableRam` allows the console's RAM for $E0 and more.
    void PointWindow(int window, uint8_t value, bool nametableRam);
    void CatchUpCounter();
    // The chip's 128 bytes, after the program RAM in its block.
    uint8_t* InternalRam();

    C6502* m_cpu = nullptr;
    CAPU* m_apu = nullptr;
    CMemory* m_consoleNametables = nullptr;
    bool m_chrRam = false;
    // The PPU's twelve 1 KB windows ($0000-$2FFF; $3000 on repeats $2000).
    uint8_t* m_ppuCells[12] = {};
    uint16_t m_ppuMasks[12] = {};
    bool m_ppuWritable[12] = {};
};
