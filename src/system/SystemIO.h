#pragma once

#include <cstdint>

#include "system/Bus.h"
#include "system/SampleDma.h"

class C6502;
class CAPU;
class CController;
class CPPU;

// The CPU's registers of $2000-$4FFF: PPU, APU, joypads and sprite DMA, and
// the bus access of the delta-modulation channel's sample fetches. It
// receives full CPU addresses; the PPU's eight registers repeat every 8
// bytes through $3FFF. Unlisted addresses ignore writes and read as the
// open bus: the address's high byte, the last byte an absolute read put on
// the bus.
class CSystemIO : public CBusComponent {
public:
    void Reset() override;

    // Save states: the joypad strobe (see CSystemComponent).
    void SaveState(CStateWriter& state) const override;
    bool LoadState(CStateReader& state) override;
    uint8_t Read(CBus* bus, uint16_t address) override;
    void Write(CBus* bus, uint16_t address, uint8_t value) override;

    CBus* m_cpuBus = nullptr;
    CAPU* m_apu = nullptr;
    CPPU* m_ppu = nullptr;
    CController* m_controller1 = nullptr;
    CController* m_controller2 = nullptr;
    bool m_strobe = false;
    // Stalled by a sprite DMA; none when the I/O map is tested without one.
    C6502* m_cpu = nullptr;
    CSampleDma m_sampleDma;

private:
    // Copies the 256 bytes of CPU page `page` through the CPU bus (side
    // effects included) into OAM as $2004 writes do, from the OAM address
    // on, which goes round once and ends where it started.
    // The CPU runs no instruction for the 513 or 514 cycles the copy takes.
    void SpriteDma(uint8_t page);
    void WriteStrobe(uint8_t value);
};
