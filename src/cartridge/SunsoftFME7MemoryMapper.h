#pragma once

#include <cstdint>

#include "apu/Sunsoft5BSound.h"
#include "cartridge/Board.h"
#include "system/Timeline.h"

class C6502;
class CAPU;

// Mapper 69 (Sunsoft FME-7, 5A and 5B). A command register at $8000-$9FFF
// picks which of sixteen internal registers the parameter register at
// $A000-$BFFF writes: 0-7 the eight 1 KB character windows, 8 the $6000
// window (bit 6 RAM instead of ROM, bit 7 RAM enabled, bits 0-5 the bank),
// 9-B the 8 KB program windows at $8000, $A000 and $C000 ($E000 shows the
// last bank), C the nametables (vertical, horizontal, one-screen lower,
// one-screen upper), D the counter's control (bit 0 interrupt enable, bit 7
// counting; a write acknowledges the interrupt), E and F the 16-bit counter's
// low and high byte. A counting counter decrements every CPU cycle and
// requests an interrupt when it wraps from $0000 to $FFFF. The 5B's sound
// chip answers at $C000-$DFFF (register select) and $E000-$FFFF (data); on
// the FME-7 and 5A, which have none, nothing there listens to those writes.
class CSunsoftFME7MemoryMapper final : public CBoard, public CInterruptSource {
public:
    // --- Lifecycle ---

    // The nametables are the board's to arrange; there are always at least
    // 8 KB of program RAM for the $6000 window.
    void ConfigureCartridge() override { ClaimMirroringAndProgramRam(); }
    // Maps the board over CPU $6000-$FFFF and PPU $0000-$1FFF.
    bool Install() override;
    // Registers as at power-on (every bank 0, the $6000 window on ROM bank
    // 0, the counter stopped), the last bank at $E000; the sound chip silent and joined to the APU's output.
    void Reset() override;

    // Save states: every register, the counter and the sound chip.
    void SaveState(CStateWriter& state) const override;
    bool LoadState(CStateReader& state) override;

    // --- Bus accesses ---

    // CPU $6000-$7FFF: the ROM bank, the RAM when enabled, else the data
    // bus's last byte (the address's high byte). $8000 on: the windows.
    uint8_t Read(CBus* bus, uint16_t address) override;
    // CPU $6000-$7FFF: the RAM when selected and enabled. $8000 on: the
    // registers. PPU: as the base.
    void Write(CBus* bus, uint16_t address, uint8_t value) override;
    // The $6000 window's cells are not handed out: it switches between ROM,
    // RAM and nothing.
    const uint8_t* StoredBytes(CBus* bus, uint16_t address) override;

    // --- The tick-by-tick definition of the counter ---

    // One CPU cycle: a counting counter decrements, and a wrap to $FFFF with
    // the interrupt enabled holds the CPU's interrupt line. The fast loop
    // never calls it; it works out the same in closed form.
    void OnCpuCycle() override;

    // --- The counter's interrupt (the contract is in system/Timeline.h) ---

    // The cycle after the one whose decrement wraps the counter.
    void PushDeadline() override;
    // Brings the counter up to the CPU's cycle.
    void CatchUpForPoll() override;

    uint8_t m_command = 0;
    uint8_t m_chrBanks[8] = {};
    // $8000, $A000, $C000.
    uint8_t m_prgBanks[3] = {};
    // Register 8 as written.
    uint8_t m_lowWindow = 0;
    uint8_t m_mirroring = 0;
    bool m_irqEnabled = false;
    bool m_counting = false;
    uint16_t m_counter = 0;
    // The APU's cycle count (CAPU::SoundCycle) up to which the counter has
    // been brought: every cycle before it has had its decrement.
    uint32_t m_counterCycle = 0;
    CSunsoft5BSound m_sound;

private:
    void WriteRegister(uint16_t address, uint8_t value) override;
    void WriteParameter(uint8_t value);
    // Points the windows and nametables where the registers say.
    void UpdateWindows();
    // Runs the counter's decrements of every cycle up to the APU's count now.
    void CatchUpCounter();

    C6502* m_cpu = nullptr;
    CAPU* m_apu = nullptr;
};
