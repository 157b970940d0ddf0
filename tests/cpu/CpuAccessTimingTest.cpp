// The cycle each bus access of an instruction falls on, as the other units
// see it, in both of the clock's loops.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cpu/CpuFixture.h"
#include "system/Clock.h"

namespace {

// Stands in for the PPU and the APU: counts the CPU cycles whose work has
// run, one by one in the tick-by-tick loop, or as the time line hands them
// out when it catches up.
struct CycleCounter {
    CTimeline* timeline = nullptr;
    int64_t cyclesRun = 0;
    void ClockSample() {}
    void StepDot() {}
    void OnCpuCycle() {}
    void ClockCpuCycle() { ++cyclesRun; }
    void CatchUp() { cyclesRun += timeline->TakeOwedApuWork().cycles; }
};

// A register block at $6000-$7FFF: each access first catches the counter
// up, as a register door does, and notes how many cycles had run before it.
class CycleProbe : public CBusComponent {
public:
    explicit CycleProbe(CycleCounter* counter) : m_counter(counter) {}
    uint8_t Read(CBus*, uint16_t address) override {
        Note('R', address);
        return 0;
    }
    void Write(CBus*, uint16_t address, uint8_t) override { Note('W', address); }

    std::vector<std::string> m_log;

private:
    void Note(char kind, uint16_t address) {
        m_counter->CatchUp();
        m_log.push_back(std::string(1, kind) + " $" + std::to_string(address - 0x6000) + " after " +
                        std::to_string(m_counter->cyclesRun));
    }
    CycleCounter* m_counter;
};

class CpuAccessTimingTest : public CpuFixture {
protected:
    // LDA $6000; STA $6000,X (X = 1); INC $6002; then a loop. The first
    // instruction starts on cycle 100, so 99 cycles have run before it.
    std::vector<std::string> Run(bool fast, std::initializer_list<int32_t> sliceCycles) {
        Poke(0x8000, {0xAD, 0x00, 0x60, 0x9D, 0x00, 0x60, 0xEE, 0x02, 0x60, 0x4C, 0x09, 0x80});
        ResetAt(0x8000);
        m_cpu->m_x = 1;
        CTimeline& timeline = m_system.m_timeline;
        CycleCounter counter{&timeline};
        CycleProbe probe(&counter);
        m_bus->MapRange(&probe, 0, 0xFFFF, MAP_READ | MAP_WRITE, 0x6000, 0x7FFF);
        int32_t ppuCountdown = CClock::NTSC_PPU_DIVIDER;
        int32_t cpuCountdown = CClock::NTSC_CPU_DIVIDER;
        int32_t ticksAhead = 0;
        for (int32_t cycles : sliceCycles) {
            const int32_t ticks = cycles * CClock::NTSC_CPU_DIVIDER;
            if (fast) {
                CClock::RunSlice(timeline, ticks, ppuCountdown, cpuCountdown, ticksAhead, m_cpu, &counter, &counter);
            } else {
                CClock::RunTicksOneByOne(ticks, CClock::NTSC_PPU_DIVIDER, CClock::NTSC_CPU_DIVIDER, ppuCountdown,
                                         cpuCountdown, ticksAhead, &timeline, m_cpu, &counter, &counter, &counter);
            }
            probe.m_log.push_back("slice ends, " + std::to_string(ticksAhead) + " ticks ahead, " +
                                  std::to_string(counter.cyclesRun) + " cycles run");
        }
        m_bus->MapRange(&m_log, 0, 0xFFFF, MAP_READ | MAP_WRITE, 0x6000, 0x7FFF);
        return probe.m_log;
    }
};

// Each access reaches a register on its own cycle of the instruction: the
// read of LDA abs on its 4th, the uncarried read and the write of STA abs,X
// on its 4th and 5th, the read and both writes of INC abs on its 4th to 6th.
TEST_F(CpuAccessTimingTest, EachRegisterAccessOnItsOwnCycle) {
    const std::vector<std::string> expected = {
        "R $0 after 102", "R $1 after 106", "W $1 after 107", "R $2 after 111", "W $2 after 112", "W $2 after 113",
        // The loop's JMP on cycles 130-132 makes its interrupt sample on 132.
        "slice ends, 24 ticks ahead, 132 cycles run"};
    for (bool fast : {false, true}) EXPECT_EQ(Run(fast, {130}), expected) << (fast ? "running ahead" : "tick by tick");
}

// A slice that ends inside an instruction, before its last accesses: the
// units run on to the last one's cycle, and the next slice starts with those
// ticks run.
TEST_F(CpuAccessTimingTest, AnAccessPastTheSliceEndRunsTheUnitsOnToIt) {
    const std::vector<std::string> expected = {
        "R $0 after 102", "slice ends, 36 ticks ahead, 103 cycles run",
        "R $1 after 106", "W $1 after 107", "R $2 after 111", "W $2 after 112", "W $2 after 113",
        "slice ends, 48 ticks ahead, 114 cycles run"};
    for (bool fast : {false, true}) {
        EXPECT_EQ(Run(fast, {100, 10}), expected) << (fast ? "running ahead" : "tick by tick");
    }
}

}  // namespace
