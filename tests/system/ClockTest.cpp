#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include <string>

#include "app/MemoryRenderer.h"
#include "apu/PerformanceCounter.h"
#include "cartridge/Cartridge.h"
#include "cartridge/MemoryMapper.h"
#include "cpu/Cpu6502.h"
#include "ppu/PPU.h"
#include "ppu/PpuTestAccess.h"
#include "support/TestRoms.h"
#include "system/Clock.h"
#include "system/Memory.h"
#include "system/System.h"

namespace {

// Stand-ins that count the clock's calls and, when asked, record their order
// as one event per call: 's' sample tick, 'd' dot, 'C' CPU cycle on which the
// CPU acts, 'c' one on which it only counts down, 'a' APU cycle work, 'm'
// mapper hook.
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
// The PPU and the APU catch themselves up through the time line, as the real
// ones do at their registers.
struct FakePpu {
    Recorder* r;
    CTimeline* timeline;
    void StepDot() { ++r->dots, r->Note('d'); }
    void StepDots(int count) {
        for (int i = 0; i < count; ++i) StepDot();
    }
    void CatchUp() { StepDots(timeline->TakeOwedDots()); }
};
struct FakeApu {
    Recorder* r;
    CTimeline* timeline;
    void ClockSample() { ++r->samples, r->Note('s'); }
    void ClockSamples(int32_t ticks) {
        for (int32_t i = 0; i < ticks; ++i) ClockSample();
    }
    void ClockCpuCycle() { ++r->apuCycles, r->Note('a'); }
    void RunCpuCycles(int32_t cycles, int32_t firstTicks, int32_t ticksPerCycle) {
        for (int32_t i = 0; i < cycles; ++i) {
            ClockSamples(i == 0 ? firstTicks : ticksPerCycle);
            ClockCpuCycle();
        }
    }
    void CatchUp() {
        const CTimeline::ApuWork work = timeline->TakeOwedApuWork();
        if (work.cycles > 0) RunCpuCycles(work.cycles, work.firstTicks, work.ticksPerCycle);
        ClockSamples(work.ticksAfter);
    }
};
// Acts on every actEvery-th cycle, as a CPU does on the first cycle of each
// instruction. Running ahead of the others, it has the APU and the PPU catch
// up whenever it acts, as a register access does.
struct FakeCpu {
    Recorder* r;
    int actEvery = 1;
    CTimeline* timeline = nullptr;
    FakeApu* apu = nullptr;
    FakePpu* ppu = nullptr;
    void RunCycles(int32_t cycles) {
        for (int32_t cycle = 1; cycle <= cycles; ++cycle) {
            timeline->m_cycle = cycle;
            Step();
        }
    }
    void Step() {
        const bool acts = r->cycles % actEvery == 0;
        if (acts && apu != nullptr) {
            apu->CatchUp();
            ppu->CatchUp();
        }
        ++r->cycles, r->Note(acts ? 'C' : 'c');
    }
    // Cycles the tick-by-tick loop runs for the CPU inside one of its Steps.
    void Idle(int32_t cycles) { r->cycles += cycles; }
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

// Frames of the tick-by-tick loop, or of the fast path (which runs no
// mapper hook: it serves mappers without per-cycle work).
Outcome RunSchedule(const Schedule& s, int frames, bool fast, std::vector<char>* events = nullptr,
                    int actEvery = 1) {
    Outcome out{};
    out.counts.events = events;
    out.ppuCountdown = s.ppuDivider;
    out.cpuCountdown = s.cpuDivider;
    CTimeline timeline;
    timeline.SetDividers(s.ppuDivider, s.cpuDivider);
    FakePpu ppu{&out.counts, &timeline};
    FakeApu apu{&out.counts, &timeline};
    FakeCpu cpu{&out.counts, actEvery};
    FakeMapper mapper{&out.counts};
    for (int frame = 0; frame < frames; ++frame) {
        if (fast) {
            cpu.timeline = &timeline;
            cpu.apu = &apu;
            cpu.ppu = &ppu;
            CClock::RunSlice(timeline, s.ticks, out.ppuCountdown, out.cpuCountdown, &cpu, &apu, &ppu);
        } else {
            CClock::RunTicksOneByOne(s.ticks, s.ppuDivider, s.cpuDivider, out.ppuCountdown, out.cpuCountdown, &cpu,
                                     &apu, &ppu, &mapper);
        }
        out.counts.Note('F');
    }
    return out;
}

// The events but those of the kinds `kinds`.
std::vector<char> Without(const std::vector<char>& events, const std::string& kinds) {
    std::vector<char> kept;
    for (char event : events)
        if (kinds.find(event) == std::string::npos) kept.push_back(event);
    return kept;
}

// The calls of one unit, in order.
std::string CallsOf(const std::vector<char>& events, const std::string& unit) {
    std::string calls;
    for (char event : events)
        if (unit.find(event) != std::string::npos) calls.push_back(event);
    return calls;
}

// How many calls of each kind came before each call of the kinds `at`.
std::vector<std::string> CountsBefore(const std::vector<char>& events, const std::string& at) {
    std::vector<std::string> result;
    std::map<char, int64_t> counts;
    for (char event : events) {
        if (at.find(event) != std::string::npos) {
            std::string line(1, event);
            for (const auto& [kind, count] : counts) line += " " + std::string(1, kind) + std::to_string(count);
            result.push_back(line);
        }
        ++counts[event];
    }
    return result;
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
        for (bool fast : {false, true}) {
            const Outcome out = RunSchedule(c.schedule, 1, fast);
            const std::string name = std::string(c.name) + (fast ? " fast" : "");
            EXPECT_EQ(out.counts.dots, c.dots) << name;
            EXPECT_EQ(out.counts.cycles, c.cycles) << name;
            EXPECT_EQ(out.counts.apuCycles, c.cycles) << name;
            EXPECT_EQ(out.counts.mapperCycles, fast ? 0 : c.cycles) << name;
            EXPECT_EQ(out.counts.samples, c.schedule.ticks) << "one sample-clock tick per master tick, " << name;
            EXPECT_EQ(out.ppuCountdown, c.ppuCountdown) << name;
            EXPECT_EQ(out.cpuCountdown, c.cpuCountdown) << name;
        }
    }
}

TEST(ClockTest, TwelveNtscFramesMakeExactlyTheCycleRate) {
    const Outcome out = RunSchedule(NTSC, 12, true);
    EXPECT_EQ(out.counts.cycles, 357955);
    EXPECT_EQ(out.counts.samples, 12 * 357955);
}

TEST(ClockTest, FastPathKeepsEveryOrderThatOneUnitCanSee) {
    // Odd tick counts end frames between events, so the carried phase is
    // checked as well as the order inside a tick.
    const Schedule schedules[] = {{1001, 4, 12}, {1001, 5, 16}, {977, 3, 7}, {50, 4, 12}, {1200, 4, 12}};
    for (const Schedule& s : schedules) {
        for (int actEvery : {1, 3, 7, 200}) {
            std::vector<char> plain, fast;
            const Outcome a = RunSchedule(s, 5, false, &plain, actEvery);
            const Outcome b = RunSchedule(s, 5, true, &fast, actEvery);
            plain = Without(plain, "m");
            const std::string name = std::to_string(s.ticks) + "/" + std::to_string(s.ppuDivider) + "/" +
                                     std::to_string(s.cpuDivider) + " acting every " + std::to_string(actEvery);
            // Each unit's own calls: the APU's sample ticks and cycle work
            // interleave as before.
            for (const char* unit : {"sa", "cC", "d"}) {
                EXPECT_EQ(CallsOf(fast, unit), CallsOf(plain, unit)) << name << ", unit " << unit;
            }
            // The acting CPU sees every other unit exactly where it stands
            // in the tick-by-tick loop.
            EXPECT_EQ(CountsBefore(fast, "C"), CountsBefore(plain, "C")) << name;
            // Nothing is left to catch up when a slice ends ('F'), even
            // when it ends on a cycle.
            EXPECT_EQ(CountsBefore(fast, "F"), CountsBefore(plain, "F")) << name;
            EXPECT_EQ(a.ppuCountdown, b.ppuCountdown) << name;
            EXPECT_EQ(a.cpuCountdown, b.cpuCountdown) << name;
        }
    }
    std::vector<char> plain, fast;
    RunSchedule({12, 4, 12}, 1, false, &plain);
    EXPECT_EQ(std::string(plain.begin(), plain.end()), "ssssdssssdssssdCamF")
        << "first dot on tick 4, first CPU cycle on tick 12 right after the third dot";
    RunSchedule({12, 4, 12}, 1, true, &fast);
    EXPECT_EQ(std::string(fast.begin(), fast.end()), "ssssssssssssdddCaF")
        << "the sample ticks up to the CPU cycle in one batch, then the dots due before it; the cycle's own "
           "APU work at the slice's end";
}

// Counts the CPU cycles of the real clock through the mapper hook: a mapper
// with per-cycle work gets every cycle.
class CountingMapper : public CMemoryMapper {
public:
    uint8_t Read(CBus*, uint16_t) override { return 0; }
    void Write(CBus*, uint16_t, uint8_t) override {}
    bool Install() override { return true; }
    bool HasCpuCycleWork() const override { return true; }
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
    EXPECT_EQ(clock->m_cycleHook, static_cast<CCpuCycleHook*>(mapper));

    system.m_tvSystem = TV_NTSC;
    system.Reset();
    clock->RunFrame();
    // From the reset to the first start of vertical blank, rendering off:
    // 89342 dots, the last on tick 357368, and the CPU cycles before it.
    EXPECT_EQ(clock->m_lastFrameTicks, 357368);
    EXPECT_EQ(mapper->m_cycles, 29780);
    EXPECT_EQ(clock->m_ppuCountdown, 4);
    EXPECT_EQ(clock->m_cpuCountdown, 4);

    system.m_tvSystem = 0;  // no TV system: the constants stay as they were
    system.Reset();
    EXPECT_EQ(clock->m_ticksPerFrame, 357955);
    EXPECT_EQ(clock->m_cpuCountdown, 12);

    system.SetComponent(SLOT_MAPPER, nullptr);
    delete mapper;
}

// A demo cartridge of each mapper run by RunFrame and by the tick-by-tick
// loop on two consoles: pictures, sound and the units' positions agree after
// every frame.
class DemoConsole {
public:
    bool Load(const std::string& rom, int tvSystem = TV_NTSC) {
        m_system.BuildComponents();
        m_system.ConnectRenderer(&m_video);
        m_system.ConnectSoundRenderer(&m_sound);
        m_system.m_performanceCounter = &m_counter;
        if (!m_system.m_cartridge->Load(rom)) return false;
        m_system.m_tvSystem = tvSystem;
        m_system.Reset();
        return true;
    }

    CSystem m_system;
    CMemoryRenderer m_video;
    CMemorySoundRenderer m_sound;
    CVirtualCounter m_counter;
};

TEST(ClockTest, RunFrameMatchesTheTickByTickLoopOnDemoCartridges) {
    // The demos, and test cartridges that wait on $2002, sprite 0 and the
    // MMC3 interrupt to the dot: the CPU running ahead must not show.
    // Two of them once more on PAL timing, whose dividers do not divide.
    struct Run {
        const char* demo;
        int tvSystem;
    };
    const Run runs[] = {
        {"demos/spritecans.nes", TV_NTSC},
        {"demos/scroll.nes", TV_NTSC},
        {"demos/smwstomp.nes", TV_NTSC},
        {"demos/nes15.nes", TV_NTSC},
        // Palette writes with rendering off, whose dots may run after them.
        {"demos/full_palette.nes", TV_NTSC},
        {"sprite_hit_tests_2005.10.05/09.timing_basics.nes", TV_NTSC},
        {"blargg_ppu_tests_2005.09.15b/vbl_clear_time.nes", TV_NTSC},
        {"mmc3_test/4-scanline_timing.nes", TV_NTSC},
        {"mmc3_test/2-details.nes", TV_NTSC},
        // The vertical-blank race on the dot of a $2002 read or a $2000
        // write, and the overflow flag on the dot of the evaluation's read.
        {"ppu_vbl_nmi/rom_singles/05-nmi_timing.nes", TV_NTSC},
        {"ppu_vbl_nmi/rom_singles/06-suppression.nes", TV_NTSC},
        {"ppu_vbl_nmi/rom_singles/07-nmi_on_timing.nes", TV_NTSC},
        {"ppu_vbl_nmi/rom_singles/08-nmi_off_timing.nes", TV_NTSC},
        {"ppu_vbl_nmi/rom_singles/10-even_odd_timing.nes", TV_NTSC},
        // An NMI that takes over the pushes of BRK or of the frame
        // interrupt's sequence on the cycle it comes; the frame interrupt
        // against branches and its acknowledgement in the NMI handler.
        {"cpu_interrupts_v2/rom_singles/2-nmi_and_brk.nes", TV_NTSC},
        {"cpu_interrupts_v2/rom_singles/3-nmi_and_irq.nes", TV_NTSC},
        {"cpu_interrupts_v2/rom_singles/5-branch_delays_irq.nes", TV_NTSC},
        {"sprite_overflow_tests/3.Timing.nes", TV_NTSC},
        {"demos/smwstomp.nes", TV_PAL},
        {"sprite_hit_tests_2005.10.05/09.timing_basics.nes", TV_PAL},
        // The delta-modulation channel's fetches stall the CPU on their
        // cycle, and its interrupt ends the sample tune's drums.
        {"apu_test/rom_singles/7-dmc_basics.nes", TV_NTSC},
        {"dmc_tests/status_irq.nes", TV_NTSC},
        {"dmc_tests/latency.nes", TV_NTSC},
        {VARNIX_SAMPLES_ROM, TV_NTSC},
        {VARNIX_SAMPLES_ROM, TV_PAL},
        // Fetches that halt the CPU on a $2007 or $4016 read, which it then
        // repeats, and fetches inside sprite DMA.
        {"dmc_dma_during_read4/dma_2007_read.nes", TV_NTSC},
        {"dmc_dma_during_read4/dma_4016_read.nes", TV_NTSC},
        {"sprdma_and_dmc_dma/sprdma_and_dmc_dma.nes", TV_NTSC},
        // The MMC5's scanline interrupt splits the picture; its squares play.
        {VARNIX_EXROM_ROM, TV_NTSC},
        {VARNIX_EXROM_ROM, TV_PAL},
    };
    for (const Run& run : runs) {
        const std::string demo = std::string(run.demo) + (run.tvSystem == TV_PAL ? " (PAL)" : "");
        if (std::string(run.demo).empty()) continue;  // the sample tune was not built (no ca65/ld65)
        REQUIRE_TEST_ROM(rom, run.demo);
        DemoConsole fast, plain;
        ASSERT_TRUE(fast.Load(rom.string(), run.tvSystem) && plain.Load(rom.string(), run.tvSystem)) << demo;
        auto* fastCpu = GetComponentAs<C6502>(&fast.m_system, SLOT_CPU);
        auto* plainCpu = GetComponentAs<C6502>(&plain.m_system, SLOT_CPU);
        auto* fastPpu = GetComponentAs<CPPU>(&fast.m_system, SLOT_PPU);
        auto* plainPpu = GetComponentAs<CPPU>(&plain.m_system, SLOT_PPU);
        const uint8_t* fastRam = GetComponentAs<CMemory>(&fast.m_system, SLOT_CPU_RAM)->Data();
        const uint8_t* plainRam = GetComponentAs<CMemory>(&plain.m_system, SLOT_CPU_RAM)->Data();
        for (int frame = 0; frame < 150; ++frame) {
            fast.m_system.m_clock->RunFrame();
            plain.m_system.m_clock->RunFrameTickByTick();
            ASSERT_EQ(fastCpu->m_pc, plainCpu->m_pc) << demo << ", frame " << frame;
            ASSERT_EQ(fastCpu->m_cycleCountdown, plainCpu->m_cycleCountdown) << demo << ", frame " << frame;
            ASSERT_EQ(TestAccess(fastPpu).m_scanline, TestAccess(plainPpu).m_scanline) << demo << ", frame " << frame;
            ASSERT_EQ(TestAccess(fastPpu).m_dot, TestAccess(plainPpu).m_dot) << demo << ", frame " << frame;
            ASSERT_EQ(fast.m_sound.Stream(), plain.m_sound.Stream()) << demo << ", frame " << frame;
            ASSERT_TRUE(std::equal(fastRam, fastRam + 2048, plainRam)) << demo << ", CPU RAM, frame " << frame;
            ASSERT_TRUE(std::equal(fast.m_video.FinishedPicture(), fast.m_video.FinishedPicture() + 256 * 240,
                                   plain.m_video.FinishedPicture()))
                << demo << ", frame " << frame;
        }
        fast.m_system.m_cartridge->Unload();
        plain.m_system.m_cartridge->Unload();
    }
}

}  // namespace
