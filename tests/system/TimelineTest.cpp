#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/MemoryRenderer.h"
#include "apu/APU.h"
#include "apu/PerformanceCounter.h"
#include "cartridge/Cartridge.h"
#include "cartridge/CartridgeFixture.h"
#include "cartridge/MemoryMapper.h"
#include "cpu/Cpu6502.h"
#include "ppu/PPU.h"
#include "system/Clock.h"
#include "system/System.h"
#include "system/Timeline.h"

namespace {

// A request the CPU found at a poll: the cycle (counted from the first
// slice on) and 'N' or 'I'.
struct Seen {
    int64_t cycle;
    char kind;
    bool operator==(const Seen&) const = default;
};

// A console with an MMC3 cartridge whose CPU never runs: a poller takes its
// place and looks at the requests on every cycle, as often as any CPU could.
// An interrupt request it finds is answered as a handler would: $4015 read
// (the frame interrupt) and $E000 written (the counter's); a thousand
// cycles later $E001 turns the counter's interrupt back on.
class Console {
public:
    explicit Console(const std::string& image, int tvSystem) {
        m_system.BuildComponents();
        m_system.ConnectRenderer(&m_video);
        m_system.ConnectSoundRenderer(&m_sound);
        m_system.m_performanceCounter = &m_counter;
        m_loaded = m_system.m_cartridge->Load(image);
        m_system.m_tvSystem = tvSystem;
        m_system.Reset();
        m_cpu = GetComponentAs<C6502>(&m_system, SLOT_CPU);
        m_bus = GetComponentAs<CBus>(&m_system, SLOT_CPU_BUS);
    }
    ~Console() { m_system.m_cartridge->Unload(); }

    // The poller's part of the clock's calls.
    void RunCycles(int32_t cycles) {
        for (int32_t cycle = 1; cycle <= cycles; ++cycle) {
            m_system.m_timeline.m_cycle = cycle;
            m_system.m_timeline.BeforeInterruptPoll();
            Look();
        }
    }
    void Step() { Look(); }
    void Idle(int32_t) {}

    void RunSlice(bool fast) {
        CClock& clock = *m_system.m_clock;
        auto* apu = GetComponentAs<CAPU>(&m_system, SLOT_APU);
        auto* ppu = GetComponentAs<CPPU>(&m_system, SLOT_PPU);
        auto* mapper = GetComponentAs<CMemoryMapper>(&m_system, SLOT_MAPPER);
        if (fast) {
            CClock::RunSlice(m_system.m_timeline, clock.m_ticksPerFrame, clock.m_ppuCountdown, clock.m_cpuCountdown,
                             this, apu, ppu);
        } else {
            CClock::RunTicksOneByOne(clock.m_ticksPerFrame, clock.m_ppuDivider, clock.m_cpuDivider,
                                     clock.m_ppuCountdown, clock.m_cpuCountdown, this, apu, ppu, mapper);
        }
    }

    CSystem m_system;
    CMemoryRenderer m_video;
    CMemorySoundRenderer m_sound;
    CVirtualCounter m_counter;
    C6502* m_cpu = nullptr;
    CBus* m_bus = nullptr;
    bool m_loaded = false;
    std::vector<Seen> m_seen;

private:
    void Look() {
        ++m_cycle;
        if (m_cycle == m_enableAt) m_bus->Write(0xE001, 0);
        if (m_cpu->m_nmiRequest) m_seen.push_back({m_cycle, 'N'});
        // The counter holds the line until $E000 below lets it go.
        const bool irq = m_cpu->m_irqRequest || m_cpu->m_irqHeld;
        m_cpu->m_nmiRequest = false;
        m_cpu->m_irqRequest = false;
        if (!irq) return;
        m_seen.push_back({m_cycle, 'I'});
        m_bus->Read(0x4015);
        m_bus->Write(0xE000, 0);
        m_enableAt = m_cycle + 1000;
    }

    int64_t m_cycle = 0;
    int64_t m_enableAt = -1;
};

std::string WriteImage() {
    ImageHeader header = WithMapper(ImageHeader{}, 4);
    header.prgRomBanks = 2;
    header.chrRomBanks = 1;
    const std::vector<uint8_t> image = MakeImage(header);
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("varnix-timeline-" + std::to_string(getpid()) + ".nes");
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return path.string();
}

TEST(TimelineTest, EveryInterruptSourceIsSeenOnTheCycleTheTickByTickLoopShowsIt) {
    // Each source on its own, then all three at once; writes of $2000,
    // $2001, $4017 and the counter's latch set them up before the first
    // slice. Sprites at $1000, shown, clock the counter once per line.
    struct Register {
        uint16_t address;
        uint8_t value;
    };
    struct Case {
        const char* name;
        std::vector<Register> setup;
        bool nmi, irq;
    };
    const Case cases[] = {
        {"vertical-blank NMI", {{0x2000, 0x80}, {0x4017, 0x40}}, true, false},
        {"frame interrupt, four steps", {{0x2000, 0x00}, {0x4017, 0x00}}, false, true},
        {"five-step sequence, no frame interrupt", {{0x2000, 0x00}, {0x4017, 0x80}}, false, false},
        {"MMC3 counter", {{0x2000, 0x08}, {0x2001, 0x18}, {0x4017, 0x40}, {0xC000, 5}, {0xC001, 0}, {0xE001, 0}}, false, true},
        {"all three",
         {{0x2000, 0x88}, {0x2001, 0x18}, {0x4017, 0x00}, {0xC000, 9}, {0xC001, 0}, {0xE001, 0}},
         true,
         true},
    };
    const std::string image = WriteImage();
    for (const Case& c : cases) {
        for (int tvSystem : {TV_NTSC, TV_PAL}) {
            const std::string name = std::string(c.name) + (tvSystem == TV_PAL ? " (PAL)" : "");
            Console fast(image, tvSystem), plain(image, tvSystem);
            ASSERT_TRUE(fast.m_loaded && plain.m_loaded) << name;
            for (Console* console : {&fast, &plain}) {
                for (const Register& r : c.setup) console->m_bus->Write(r.address, r.value);
            }
            for (int slice = 0; slice < 4; ++slice) {
                fast.RunSlice(true);
                plain.RunSlice(false);
            }
            bool sawNmi = false, sawIrq = false;
            for (const Seen& seen : plain.m_seen) {
                sawNmi = sawNmi || seen.kind == 'N';
                sawIrq = sawIrq || seen.kind == 'I';
            }
            EXPECT_EQ(sawNmi, c.nmi) << name;
            EXPECT_EQ(sawIrq, c.irq) << name;
            ASSERT_EQ(fast.m_seen.size(), plain.m_seen.size()) << name;
            for (size_t i = 0; i < plain.m_seen.size(); ++i) {
                ASSERT_EQ(fast.m_seen[i].cycle, plain.m_seen[i].cycle)
                    << name << ": request " << i << " (" << plain.m_seen[i].kind << ") seen on another cycle";
                ASSERT_EQ(fast.m_seen[i].kind, plain.m_seen[i].kind) << name << ", request " << i;
            }
        }
    }
    std::filesystem::remove(image);
}

TEST(TimelineTest, SourcesLeaveWhenDestroyedAndHeldRequestsStandAtEveryPoll) {
    // A source that holds its request is seen at every poll without a
    // catch-up; one destroyed mid-slice is never asked again.
    struct Source : CInterruptSource {
        explicit Source(CTimeline* timeline) { JoinTimeline(timeline); }
        void PushDeadline() override {
            if (held != nullptr) {
                HoldRequest(held);
            } else {
                PushDeadlineCycle(deadline);
            }
        }
        void CatchUpForPoll() override {
            ++catchUps;
            PushDeadlineCycle(CTimeline::NEVER);
        }
        int64_t deadline = CTimeline::NEVER;
        bool* held = nullptr;
        int catchUps = 0;
    };
    CTimeline timeline;
    timeline.SetDividers(4, 12);
    bool request = false;
    Source holding(&timeline);
    holding.held = &request;
    auto* timed = new Source(&timeline);
    timed->deadline = 7;
    timeline.StartSlice(1200, 4, 12);
    for (int32_t cycle = 1; cycle <= 10; ++cycle) {
        timeline.m_cycle = cycle;
        request = false;
        timeline.BeforeInterruptPoll();
        EXPECT_TRUE(request) << "held, cycle " << cycle;
        EXPECT_EQ(timed->catchUps, cycle >= 7 ? 1 : 0) << "the deadline is met on its cycle, once, cycle " << cycle;
    }
    timed->deadline = 20;
    timed->PushDeadline();
    delete timed;
    timeline.m_cycle = 30;
    timeline.BeforeInterruptPoll();
    int32_t ppuCountdown = 0, cpuCountdown = 0;
    timeline.EndSlice(ppuCountdown, cpuCountdown);
    request = false;
    timeline.BeforeInterruptPoll();
    EXPECT_FALSE(request) << "nothing is held outside a slice";
}

}  // namespace

namespace {

// The multiply-and-shift quotient against the plain one, for every divisor
// the clocks use and more, over the small numbers a slice works with and
// the top of the range, where a multiplier one too small would show first.
TEST(DivisionTest, MatchesIntegerDivisionForEveryNonNegativeInt32) {
    for (int32_t divisor = 1; divisor <= 16; ++divisor) {
        CDivision division;
        division.Set(divisor);
        for (int32_t n = 0; n < 400000; ++n) ASSERT_EQ(division.Of(n), n / divisor) << n << " / " << divisor;
        for (int32_t n = INT32_MAX; n > INT32_MAX - 400000; --n)
            ASSERT_EQ(division.Of(n), n / divisor) << n << " / " << divisor;
    }
}

}  // namespace
