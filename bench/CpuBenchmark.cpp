#include <benchmark/benchmark.h>

#include "app/MemoryRenderer.h"
#include "cpu/Cpu6502.h"
#include "system/Bus.h"
#include "system/Memory.h"
#include "system/System.h"

namespace {

// A console whose program ROM holds a small loop of loads, stores,
// read-modify-writes, indexed reads and a branch, run one CPU cycle per Step.
class CpuBench {
public:
    CpuBench() {
        m_system.BuildComponents();
        m_system.ConnectRenderer(&m_video);
        m_system.ConnectSoundRenderer(&m_sound);
        m_rom.m_bankShift = 15;
        m_rom.m_offsetMask = 0x7FFF;
        GetComponentAs<CBus>(&m_system, SLOT_CPU_BUS)->MapRange(&m_rom, 0, 0x7FFF, MAP_READ, 0x8000, 0xFFFF);
        const uint8_t loop[] = {
            0xA2, 0x00,        // LDX #0
            0xBD, 0x00, 0x03,  // LDA $0300,X
            0x69, 0x03,        // ADC #3
            0x9D, 0x00, 0x03,  // STA $0300,X
            0xE6, 0x10,        // INC $10
            0xB1, 0x20,        // LDA ($20),Y
            0xE8,              // INX
            0xD0, 0xF1,        // BNE to LDA $0300,X
            0x4C, 0x00, 0x80,  // JMP $8000
        };
        for (size_t i = 0; i < sizeof loop; ++i) m_rom.Data()[i] = loop[i];
        m_rom.Data()[0x7FFC] = 0x00;
        m_rom.Data()[0x7FFD] = 0x80;
        m_system.Reset();
        m_cpu = GetComponentAs<C6502>(&m_system, SLOT_CPU);
    }

    CMemoryRenderer m_video;
    CMemorySoundRenderer m_sound;
    CMemory m_rom{0x8000};
    CSystem m_system;
    C6502* m_cpu = nullptr;
};

void BM_CpuStep(benchmark::State& state) {
    CpuBench bench;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) bench.m_cpu->Step();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    benchmark::DoNotOptimize(bench.m_cpu->m_a);
}
BENCHMARK(BM_CpuStep);

}  // namespace
