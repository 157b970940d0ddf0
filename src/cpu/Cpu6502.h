#pragma once

#include <cstdint>
#include <cstdio>

#include "system/SystemComponent.h"

class CBus;

// The console's 6502 (no decimal arithmetic). Placeholder: the instruction
// set lands with the CPU work.
class C6502 : public CSystemComponent {
public:
    void Reset() override;
    // One CPU cycle; only the clock calls it.
    void Step() {}
    // One line per instruction to `out` before it runs; null stops tracing.
    void SetTrace(std::FILE*) {}

    uint8_t m_a = 0;
    uint8_t m_p = 0;
    uint8_t m_x = 0;
    uint8_t m_y = 0;
    uint8_t m_s = 0;
    uint16_t m_pc = 0;
    bool m_nmiRequest = false;
    bool m_irqRequest = false;
    CBus* m_bus = nullptr;
};
