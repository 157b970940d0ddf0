#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/MemoryRenderer.h"
#include "cartridge/MemoryMapper.h"
#include "system/Clock.h"
#include "system/System.h"
#include <string>

namespace {

// Stand-ins that count the clock's calls and, when asked, record their order
// as one event per call: 's' sample tick, 'd' dot, 'c' CPU cycle, 'a' APU
// cycle work, 'm' mapper hook.
struct Recorder {
    int64_t samples = 0;
    int64_t dots = 0;
    int64_t cycles = 0;
    int64_t apuCycles = 0;
    int64_t mapperCycles = 0;
    std::vector<char>* events = nullptr;
    void Note(char event) {
        if (events != nullptr) events->push_back(event);
    }
};
struct FakeCpu {
    Recorder* r;
    void Step() { ++r->cycles, r->Note('c'); }
};
struct FakePpu {
    Recorder* r;
    void StepDot() { ++r->dots, r->Note('d'); }
};
struct FakeApu {
    Recorder* r;
    void ClockSample() { ++r->samples, r->Note('s'); }
    void ClockSamples(int32_t ticks) {
        for (int32_t i = 0; i < ticks; ++i) ClockSample();
    }
    void ClockCpuCycle() { ++r->apuCycles, r->Note('a'); }
};
struct FakeMapper {
    Recorder* r;
    void OnCpuCycle() { ++r->mapperCycles, r->Note('m'); }
};

struct Schedule {
    int32_t ticks, ppuDivider, cpuDivider;
};

struct Outcome {
    Recorder counts;
    int32_t ppuCountdown, cpuCountdown;
};

Outcome RunSchedule(const Schedule& s, int frames, bool batched, std::vector<char>* events = nullptr) {
    Outcome out{};
    out.counts.events = events;
    out.ppuCountdown = s.ppuDivider;
    out.cpuCountdown = s.cpuDivider;
    FakeCpu cpu{&out.counts};
    FakePpu ppu{&out.counts};
    FakeApu apu{&out.counts};
    FakeMapper mapper{&out.counts};
    for (int frame = 0; frame < frames; ++frame) {
        if (batched)
            CClock::RunTicks(s.ticks, s.ppuDivider, s.cpuDivider, out.ppuCountdown, out.cpuCountdown, &cpu, &apu, &ppu,
                             &mapper);
        else
            CClock::RunTicksOneByOne(s.ticks, s.ppuDivider, s.cpuDivider, out.ppuCountdown, out.cpuCountdown, &cpu,
                                     &apu, &ppu, &mapper);
    }
    return out;
}

const Schedule NTSC{CClock::NTSC_TICKS_PER_FRAME, CClock::NTSC_PPU_DIVIDER, CClock::NTSC_CPU_DIVIDER};
const Schedule PAL{CClock::PAL_TICKS_PER_FRAME, CClock::PAL_PPU_DIVIDER, CClock::PAL_CPU_DIVIDER};

TEST(ClockTest, FirstFrameCountsAndCarriedPhase) {
    struct Case {
        const char* name;
        Schedule schedule;
        int64_t dots, cycles;
        int32_t ppuCountdown, cpuCountdown;
    };
    const Case cases[] = {{"NTSC", NTSC, 89488, 29829, 1, 5}, {"PAL", PAL, 106406, 33252, 1, 14}};
    for (const Case& c : cases) {
        for (bool batched : {false, true}) {
            const Outcome out = RunSchedule(c.schedule, 1, batched);
            EXPECT_EQ(out.counts.dots, c.dots) << c.name << (batched ? " batched" : "");
            EXPECT_EQ(out.counts.cycles, c.cycles) << c.name;
            EXPECT_EQ(out.counts.apuCycles, c.cycles) << c.name;
            EXPECT_EQ(out.counts.mapperCycles, c.cycles) << c.name;
            EXPECT_EQ(out.counts.samples, c.schedule.ticks) << "one sample-clock tick per master tick, " << c.name;
            EXPECT_EQ(out.ppuCountdown, c.ppuCountdown) << c.name;
            EXPECT_EQ(out.cpuCountdown, c.cpuCountdown) << c.name;
        }
    }
}

TEST(ClockTest, TwelveNtscFramesMakeExactlyTheCycleRate) {
    const Outcome out = RunSchedule(NTSC, 12, true);
    EXPECT_EQ(out.counts.cycles, 357955);
    EXPECT_EQ(out.counts.samples, 12 * 357955);
}

TEST(ClockTest, BatchedLoopMatchesTickByTickLoopEventForEvent) {
    // Odd tick counts end frames between events, so the carried phase is
    // checked as well as the order inside a tick.
    const Schedule schedules[] = {{1001, 4, 12}, {1001, 5, 16}, {977, 3, 7}, {50, 4, 12}};
    for (const Schedule& s : schedules) {
        std::vector<char> plain, batched;
        const Outcome a = RunSchedule(s, 5, false, &plain);
        const Outcome b = RunSchedule(s, 5, true, &batched);
        EXPECT_EQ(plain, batched) << s.ticks << "/" << s.ppuDivider << "/" << s.cpuDivider;
        EXPECT_EQ(a.ppuCountdown, b.ppuCountdown);
        EXPECT_EQ(a.cpuCountdown, b.cpuCountdown);
    }
    std::vector<char> first;
    RunSchedule({12, 4, 12}, 1, true, &first);
    EXPECT_EQ(std::string(first.begin(), first.end()), "ssssdssssdssssdcam")
        << "first dot on tick 4, first CPU cycle on tick 12 right after the third dot";
}

// Counts the CPU cycles of the real clock through the mapper hook.
class CountingMapper : public CMemoryMapper {
public:
    uint8_t Read(CBus*, uint16_t) override { return 0; }
    void Write(CBus*, uint16_t, uint8_t) override {}
    bool Install() override { return true; }
    void ConfigureCartridge() override {}
    void OnCpuCycle() override { ++m_cycles; }
    int64_t m_cycles = 0;
};

TEST(ClockTest, ResetPicksConstantsByTvSystemAndRestartsCountdowns) {
    CSystem system;
    system.BuildComponents();
    CMemoryRenderer video;
    CMemorySoundRenderer sound;
    system.ConnectRenderer(&video);
    system.ConnectSoundRenderer(&sound);
    auto* mapper = new CountingMapper();
    system.SetComponent(SLOT_MAPPER, mapper);
    CClock* clock = system.m_clock;

    system.m_tvSystem = TV_PAL;
    system.Reset();
    EXPECT_EQ(clock->m_ticksPerFrame, 532034);
    EXPECT_EQ(clock->m_ppuCountdown, 5);
    EXPECT_EQ(clock->m_cpuCountdown, 16);
    EXPECT_EQ(clock->m_mapper, mapper);

    system.m_tvSystem = TV_NTSC;
    system.Reset();
    clock->RunFrame();
    EXPECT_EQ(mapper->m_cycles, 29829);
    EXPECT_EQ(clock->m_ppuCountdown, 1);
    EXPECT_EQ(clock->m_cpuCountdown, 5);

    system.m_tvSystem = 0;  // no TV system: the constants stay as they were
    system.Reset();
    EXPECT_EQ(clock->m_ticksPerFrame, 357955);
    EXPECT_EQ(clock->m_cpuCountdown, 12);

    system.SetComponent(SLOT_MAPPER, nullptr);
    delete mapper;
}

}  // namespace
