#pragma once

#include <cstdint>

#include "system/SystemComponent.h"

// The picture processing unit. Placeholder: registers and rendering land
// with the PPU work; the members here are those the I/O map and the video
// output use.
class CPPU : public CSystemComponent {
public:
    void Reset() override {}
    // One PPU dot; only the clock calls it.
    void StepDot() {}

    void WriteControl(uint8_t value) { m_control = value; }
    void WriteMask(uint8_t value) { m_mask = value; }
    void WriteScroll(uint8_t) {}
    void WriteAddress(uint8_t) {}
    void WriteData(uint8_t) {}
    uint8_t ReadData() { return 0; }

    uint8_t m_control = 0;
    uint8_t m_mask = 0;
    uint32_t* m_frameBuffer = nullptr;
    int m_framePitch = 0;
    bool m_writeToggle = false;
    uint8_t m_oamAddress = 0;
    uint8_t m_oam[256] = {};
    uint8_t m_status = 0;
};
