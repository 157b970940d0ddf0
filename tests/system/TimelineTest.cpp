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
#include "cartridge/PollingConsole.h"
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

// The polling console's poller answers what it finds as a handler would:
// $4015 read (the frame interrupt) and $E000 written (the MMC3 counter's);
// a thousand cycles later $E001 turns the counter's interrupt back on. Each
// request goes to `seen`, NMIs too.
void AnswerAsAHandler(CPollingConsole& console, std::vector<Seen>& seen) {
    console.m_everyCycle = [&console, &seen, enableAt = int64_t{-1}](int64_t cycle) mutable {
        C6502* cpu = console.m_cpu;
        if (cycle == enableAt) console.m_bus->Write(0xE001, 0);
        if (cpu->m_nmiRequest) seen.push_back({cycle, 'N'});
        // The counter holds the line until $E000 below lets it go.
        const bool irq = cpu->m_irqRequest || cpu->m_irqHeld;
        cpu->m_nmiRequest = false;
        cpu->m_irqRequest = false;
        if (!irq) return;
        seen.push_back({cycle, 'I'});
        console.m_bus->Read(0x4015);
        console.m_bus->Write(0xE000, 0);
        enableAt = cycle + 1000;
    };
}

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
            CPollingConsole fast(image, tvSystem), plain(image, tvSystem);
            ASSERT_TRUE(fast.m_loaded && plain.m_loaded) << name;
            std::vector<Seen> fastSeen, plainSeen;
            AnswerAsAHandler(fast, fastSeen);
            AnswerAsAHandler(plain, plainSeen);
            for (CPollingConsole* console : {&fast, &plain}) {
                for (const Register& r : c.setup) console->m_bus->Write(r.address, r.value);
            }
            for (int slice = 0; slice < 4; ++slice) {
                fast.RunSlice(true);
                plain.RunSlice(false);
            }
            bool sawNmi = false, sawIrq = false;
            for (const Seen& seen : plainSeen) {
                sawNmi = sawNmi || seen.kind == 'N';
                sawIrq = sawIrq || seen.kind == 'I';
            }
            EXPECT_EQ(sawNmi, c.nmi) << name;
            EXPECT_EQ(sawIrq, c.irq) << name;
            ASSERT_EQ(fastSeen.size(), plainSeen.size()) << name;
            for (size_t i = 0; i < plainSeen.size(); ++i) {
                ASSERT_EQ(fastSeen[i].cycle, plainSeen[i].cycle)
                    << name << ": request " << i << " (" << plainSeen[i].kind << ") seen on another cycle";
                ASSERT_EQ(fastSeen[i].kind, plainSeen[i].kind) << name << ", request " << i;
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
