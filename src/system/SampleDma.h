#pragma once

#include <cstdint>

#include "apu/DeltaModulationChannel.h"
#include "cpu/Cpu6502.h"
#include "system/Bus.h"

// The delta-modulation channel's sample fetches as the console makes them:
// a plain read of the CPU bus (so the mapper's banks apply), for which the
// CPU gives up the bus for a few cycles.
class CSampleDma final : public CSampleFetcher {
public:
    // While one lives, fetches come from the CPU's write to $4015.
    class OnWrite {
    public:
        explicit OnWrite(CSampleDma& dma) : m_dma(dma) { m_dma.m_onWrite = true; }
        ~OnWrite() { m_dma.m_onWrite = false; }
        OnWrite(const OnWrite&) = delete;
        OnWrite& operator=(const OnWrite&) = delete;

    private:
        CSampleDma& m_dma;
    };

    // Reads through `bus` and stalls `cpu` (none: a fetch takes no CPU time).
    void Connect(CBus* bus, C6502* cpu) {
        m_bus = bus;
        m_cpu = cpu;
    }

    uint8_t FetchSample(uint16_t address) override {
        const uint8_t value = m_bus != nullptr ? m_bus->Read(address) : 0;
        if (m_cpu != nullptr) m_cpu->StallForSampleFetch(m_onWrite);
        return value;
    }

private:
    CBus* m_bus = nullptr;
    C6502* m_cpu = nullptr;
    bool m_onWrite = false;
};
