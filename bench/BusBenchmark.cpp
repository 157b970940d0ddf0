/*
 * Times single-byte bus reads from a 2 KB RAM mapped over $0000-$1FFF.
 */
#include <benchmark/benchmark.h>

#include "system/Bus.h"
#include "system/Memory.h"

static void BM_BusReadRam(benchmark::State& state) {
    CBus bus(16);
    CMemory ram(2048);
    ram.m_bankShift = 11;
    ram.m_offsetMask = 0x07FF;
    bus.MapRange(&ram, 0, 0x07FF, MAP_READ | MAP_WRITE, 0x0000, 0x1FFF);
    uint16_t address = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bus.Read(address));
        // The odd step 7 reaches all 8192 addresses before repeating; $1FFE + 7 wraps to 5.
        address = static_cast<uint16_t>((address + 7) & 0x1FFF);
    }
}
BENCHMARK(BM_BusReadRam);

BENCHMARK_MAIN();
