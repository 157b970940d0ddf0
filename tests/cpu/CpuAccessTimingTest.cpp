// The cycle each bus access of an instruction falls on, as the other units
// see it, in both of the clock's loops.
#include <gtest/gtest.h>

#include <algorithm>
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
        // The block's offsets; the joypad port by its address.
        const std::string where = address >= 0x6000 ? std::to_string(address - 0x6000) : "4016";
        m_log.push_back(std::string(1, kind) + " $" + where + " after " +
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

// Stands in for the APU with a sample fetch on one cycle's work: running
// ahead it is the time line's bus unit and pushes that cycle; one by one it
// makes the fetch in that cycle's work and says so the cycle before.
struct FetchingCounter : CycleCounter, CTimelineUnit, CInterruptSource {
    C6502* cpu = nullptr;
    int64_t fetchCycle = 0;
    bool fetched = false;
    void Join() {
        JoinTimeline(timeline);
        timeline->SetBusUnit(this);
    }
    void ClockCpuCycle() {
        ++cyclesRun;
        if (cyclesRun == fetchCycle) Fetch();
    }
    bool SampleFetchNext() const { return !fetched && cyclesRun + 1 == fetchCycle; }
    void CatchUp() override {
        for (int32_t owed = timeline->TakeOwedApuWork().cycles; owed > 0; --owed) ClockCpuCycle();
    }
    void PushDeadline() override {
        timeline->PushBusCycle(fetched ? CTimeline::NEVER : fetchCycle);
        PushDeadlineCycle(CTimeline::NEVER);
    }
    void CatchUpForPoll() override {}
    void Fetch() {
        fetched = true;
        cpu->StallForSampleFetch(false);
        timeline->PushBusCycle(CTimeline::NEVER);
    }
};

// The accesses of LDA $6000; STA $6000,X (X = 1); INC $6002, and of
// LDA $4016, with a sample fetch made by the work of the cycle `fetchCycle`.
class HaltedAccessTest : public CpuFixture {
protected:
    std::vector<std::string> Run(bool fast, const std::vector<uint8_t>& code, int64_t fetchCycle) {
        for (size_t i = 0; i < code.size(); ++i) Poke(static_cast<uint16_t>(0x8000 + i), {code[i]});
        ResetAt(0x8000);
        m_cpu->m_x = 1;
        CTimeline& timeline = m_system.m_timeline;
        FetchingCounter counter;
        counter.timeline = &timeline;
        counter.cpu = m_cpu;
        counter.fetchCycle = fetchCycle;
        counter.Join();
        CycleProbe probe(&counter);
        m_bus->MapRange(&probe, 0, 0xFFFF, MAP_READ | MAP_WRITE, 0x4000, 0x7FFF);
        int32_t ppuCountdown = CClock::NTSC_PPU_DIVIDER;
        int32_t cpuCountdown = CClock::NTSC_CPU_DIVIDER;
        int32_t ticksAhead = 0;
        const int32_t ticks = 130 * CClock::NTSC_CPU_DIVIDER;
        if (fast) {
            CClock::RunSlice(timeline, ticks, ppuCountdown, cpuCountdown, ticksAhead, m_cpu, &counter, &counter);
        } else {
            CClock::RunTicksOneByOne(ticks, CClock::NTSC_PPU_DIVIDER, CClock::NTSC_CPU_DIVIDER, ppuCountdown,
                                     cpuCountdown, ticksAhead, &timeline, m_cpu, &counter, &counter, &counter);
        }
        timeline.SetBusUnit(nullptr);
        m_system.Reset();
        return probe.m_log;
    }
};

// A sample fetch halts the CPU on its first read from the fetch's cycle on
// (the instructions' cycles are counted from 100; odd ones are get cycles):
// the rest of the instruction comes 3 cycles later from a halt on a get
// cycle, 4 from one on a put cycle. A halted read is made on the halt's
// cycle and again after the fetch; on a register outside the 2A03 it is a
// read on the fetch's wait cycle too, the joypad port sees the run as one.
TEST_F(HaltedAccessTest, AHaltedReadIsRepeatedAndTheAccessesAfterItComeLater) {
    const std::vector<uint8_t> program = {0xAD, 0x00, 0x60, 0x9D, 0x00, 0x60, 0xEE, 0x02, 0x60, 0x4C, 0x09, 0x80};
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        int64_t fetchCycle;
        std::vector<std::string> log;
    };
    const std::vector<Case> cases = {
        {"no fetch", program, 1000,
         {"R $0 after 102", "R $1 after 106", "W $1 after 107", "R $2 after 111", "W $2 after 112",
          "W $2 after 113"}},
        {"halt on an operand fetch, a get cycle: 3 later", program, 101,
         {"R $0 after 105", "R $1 after 109", "W $1 after 110", "R $2 after 114", "W $2 after 115",
          "W $2 after 116"}},
        {"halt on an operand fetch, a put cycle: 4 later", program, 102,
         {"R $0 after 106", "R $1 after 110", "W $1 after 111", "R $2 after 115", "W $2 after 116",
          "W $2 after 117"}},
        {"halt on the read of $6000: read there, on the wait cycle and after", program, 103,
         {"R $0 after 102", "R $0 after 103", "R $0 after 105", "R $1 after 109", "W $1 after 110",
          "R $2 after 114", "W $2 after 115", "W $2 after 116"}},
        {"fetch on the store's write: the halt waits for the next opcode fetch", program, 108,
         {"R $0 after 102", "R $1 after 106", "W $1 after 107", "R $2 after 114", "W $2 after 115",
          "W $2 after 116"}},
        {"fetch on the first write of INC: both writes go first", program, 113,
         {"R $0 after 102", "R $1 after 106", "W $1 after 107", "R $2 after 111", "W $2 after 112",
          "W $2 after 113"}},
        {"halt on the read of $4016: read there and after", {0xAD, 0x16, 0x40, 0x4C, 0x03, 0x80}, 103,
         {"R $4016 after 102", "R $4016 after 105"}},
    };
    for (const Case& c : cases) {
        for (bool fast : {false, true}) {
            std::vector<std::string> log = Run(fast, c.code, c.fetchCycle);
            log.resize(std::min(log.size(), c.log.size()));
            EXPECT_EQ(log, c.log) << c.name << (fast ? ", running ahead" : ", tick by tick");
        }
    }
}

}  // namespace
