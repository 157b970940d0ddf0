#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "cartridge/CartridgeFixture.h"
#include "cartridge/MMC3MemoryMapper.h"
#include "cpu/Cpu6502.h"
#include "ppu/PPU.h"
#include "ppu/PpuTestAccess.h"
#include "system/Clock.h"

namespace {

constexpr uint32_t PRG_BYTES = 8 * PRG_ROM_BANK_BYTES;  // n = 8: sixteen 8 KB banks
constexpr uint32_t CHR_BYTES = 8 * CHR_BANK_BYTES;      // sixty-four 1 KB banks

// A 128 KB program ROM, 64 KB character ROM MMC3 cartridge, loaded and reset.
class MMC3Test : public CartridgeFixture {
protected:
    void SetUp() override {
        CartridgeFixture::SetUp();
        ImageHeader header = WithMapper(ImageHeader{}, 4);
        header.prgRomBanks = 8;
        header.chrRomBanks = 8;
        ASSERT_TRUE(LoadBytes(MakeImage(header)));
        m_mapper = GetComponentAs<CMMC3MemoryMapper>(&m_system, SLOT_MAPPER);
        m_cpu = GetComponentAs<C6502>(&m_system, SLOT_CPU);
        ASSERT_NE(m_mapper, nullptr);
    }

    std::array<int, 4> PrgBanks() {
        std::array<int, 4> banks{};
        for (int i = 0; i < 4; ++i) {
            banks[i] = ShownBank(CpuBus(), static_cast<uint16_t>(0x8000 + i * 0x2000), 0x2000, false, PRG_BYTES);
        }
        return banks;
    }

    std::array<int, 8> ChrBanks() {
        std::array<int, 8> banks{};
        for (int i = 0; i < 8; ++i) {
            banks[i] = ShownBank(PpuBus(), static_cast<uint16_t>(i * 0x400), 0x400, true, CHR_BYTES);
        }
        return banks;
    }

    // Latch, counter cleared, a request acknowledged, interrupts on.
    void StartCounter(uint8_t latch) {
        CpuBus()->Write(0xC000, latch);
        CpuBus()->Write(0xC001, 0);
        CpuBus()->Write(0xE000, 0);
        CpuBus()->Write(0xE001, 0);
    }

    // Enough reads with address bit 12 clear to idle the filter, then one
    // with it set: exactly one counter clock.
    void ClockOnce() {
        for (int i = 0; i < 20; ++i) PpuBus()->Read(0x0000);
        PpuBus()->Read(0x1000);
    }

    // The clocks (counted from 1) at which the mapper took hold of the
    // CPU's interrupt line; each is acknowledged as a handler does.
    std::vector<int> RequestClocks(int clocks) {
        std::vector<int> requests;
        for (int clock = 1; clock <= clocks; ++clock) {
            ClockOnce();
            if (!m_cpu->m_irqHeld) continue;
            requests.push_back(clock);
            CpuBus()->Write(0xE000, 0);
            CpuBus()->Write(0xE001, 0);
        }
        return requests;
    }

    CMMC3MemoryMapper* m_mapper = nullptr;
    C6502* m_cpu = nullptr;
};

TEST_F(MMC3Test, ResetStateKeepsSelectCounterAndNametables) {
    EXPECT_EQ(PrgBanks(), (std::array<int, 4>{0, 1, 14, 15}));
    EXPECT_EQ(ChrBanks(), (std::array<int, 8>{}));
    EXPECT_EQ(NametableKilobytes(PpuBus(), Block(SLOT_NAMETABLE_RAM)), (std::vector<int>{0, 0, 1, 1}));

    CpuBus()->Write(0xA000, 0);  // vertical
    CpuBus()->Write(0x8000, 0x47);
    CpuBus()->Write(0x8001, 9);
    CpuBus()->Write(0x8000, 0xC6);
    StartCounter(2);
    ClockOnce();  // reloaded: counter 2
    m_system.Reset();
    EXPECT_EQ(PrgBanks(), (std::array<int, 4>{0, 1, 14, 15}));
    EXPECT_EQ(NametableKilobytes(PpuBus(), Block(SLOT_NAMETABLE_RAM)), (std::vector<int>{0, 1, 0, 1}));
    // The bank select (program arrangement bit set) and the counter (2 left,
    // enabled) carry on: 0 at the second clock, then a reload and a request
    // every 3 clocks. A cleared counter would request at the third.
    CpuBus()->Write(0x8001, 5);
    EXPECT_EQ(PrgBanks(), (std::array<int, 4>{14, 1, 5, 15}));
    EXPECT_EQ(RequestClocks(7), (std::vector<int>{2, 5}));
}

TEST_F(MMC3Test, BankSelectArrangements) {
    struct Write {
        uint8_t select;
        int data;  // -1: no bank-data write
    };
    struct Case {
        const char* name;
        std::vector<Write> writes;
        std::array<int, 4> prg;
        std::array<int, 8> chr;
    };
    const Case cases[] = {
        {"r6 at $8000", {{0x06, 5}}, {5, 1, 14, 15}, {}},
        {"r6 at $C000", {{0x46, 5}}, {14, 1, 5, 15}, {}},
        {"r7", {{0x07, 9}}, {0, 9, 14, 15}, {}},
        {"arrangement bit alone moves nothing", {{0x06, 5}, {0x40, -1}}, {5, 1, 14, 15}, {}},
        {"r6 again after the switch", {{0x06, 5}, {0x46, 3}}, {14, 1, 3, 15}, {}},
        {"2 KB odd value: its lowest bit is ignored", {{0x00, 9}}, {0, 1, 14, 15}, {8, 9, 0, 0, 0, 0, 0, 0}},
        {"r1 inverted, odd value", {{0x81, 13}}, {0, 1, 14, 15}, {0, 0, 0, 0, 0, 0, 12, 13}},
        {"2 KB even value", {{0x00, 8}}, {0, 1, 14, 15}, {8, 9, 0, 0, 0, 0, 0, 0}},
        {"r1", {{0x01, 10}}, {0, 1, 14, 15}, {0, 0, 10, 11, 0, 0, 0, 0}},
        {"r0 inverted", {{0x80, 8}}, {0, 1, 14, 15}, {0, 0, 0, 0, 8, 9, 0, 0}},
        {"r1 inverted", {{0x81, 12}}, {0, 1, 14, 15}, {0, 0, 0, 0, 0, 0, 12, 13}},
        {"1 KB r2-r5", {{0x02, 20}, {0x03, 21}, {0x04, 22}, {0x05, 23}}, {0, 1, 14, 15}, {0, 0, 0, 0, 20, 21, 22, 23}},
        {"1 KB r2-r5 inverted",
         {{0x82, 4}, {0x83, 5}, {0x84, 6}, {0x85, 7}},
         {0, 1, 14, 15},
         {4, 5, 6, 7, 0, 0, 0, 0}},
        {"bank numbers wrap at the ROM", {{0x07, 18}, {0x02, 65}}, {0, 2, 14, 15}, {0, 0, 0, 0, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        m_system.Reset();
        for (const Write& w : c.writes) {
            CpuBus()->Write(0x8000, w.select);
            if (w.data >= 0) CpuBus()->Write(0x8001, static_cast<uint8_t>(w.data));
        }
        EXPECT_EQ(PrgBanks(), c.prg) << c.name;
        EXPECT_EQ(ChrBanks(), c.chr) << c.name;
    }
    // Registers answer on every even/odd address of their 8 KB range.
    m_system.Reset();
    CpuBus()->Write(0x9FFE, 0x07);
    CpuBus()->Write(0x9FFF, 3);
    EXPECT_EQ(PrgBanks(), (std::array<int, 4>{0, 3, 14, 15}));
}

// A bank switch the program writes reaches the very next opcode fetch, also
// in a window the CPU has run from before. PPU pages hand out no cells:
// every pattern read has to reach the counter's filter.
TEST_F(MMC3Test, CpuFetchesFollowProgramBankSwitches) {
    const auto runInstruction = [&] {
        const int32_t remaining = m_cpu->m_cycleCountdown;
        for (int32_t i = 0; i < remaining; ++i) m_cpu->Step();
    };
    const uint8_t code[] = {
        0xA9, 0x06,        // LDA #6
        0x8D, 0x00, 0x80,  // STA $8000: register 6 selected
        0xA9, 0x05,        // LDA #5
        0x8D, 0x01, 0x80,  // STA $8001: bank 5 at $8000
        0x4C, 0x00, 0x80,  // JMP $8000
    };
    for (uint16_t i = 0; i < sizeof code; ++i) CpuBus()->Write(static_cast<uint16_t>(0x0200 + i), code[i]);
    m_cpu->m_pc = 0x8000;
    runInstruction();  // the BRK at the start of bank 0
    m_cpu->m_pc = 0x0200;
    for (int i = 0; i < 5; ++i) runInstruction();
    std::FILE* trace = std::tmpfile();
    ASSERT_NE(trace, nullptr);
    m_cpu->SetTrace(trace);
    runInstruction();
    m_cpu->SetTrace(nullptr);
    std::rewind(trace);
    char line[64] = "";
    ASSERT_NE(std::fgets(line, sizeof line, trace), nullptr);
    std::fclose(trace);
    char expected[16];
    std::snprintf(expected, sizeof expected, "8000  %02X ", PrgByte(5 * 0x2000));
    EXPECT_EQ(std::string(line).substr(0, 9), expected) << line;
}

TEST_F(MMC3Test, MirroringRegister) {
    struct Case {
        uint16_t address;
        uint8_t value;
        std::vector<int> kilobytes;
    };
    const Case cases[] = {
        {0xA000, 0x00, {0, 1, 0, 1}}, {0xA001, 0x01, {0, 1, 0, 1}}, {0xA000, 0xFF, {0, 0, 1, 1}},
        {0xA001, 0x00, {0, 0, 1, 1}}, {0xBFFE, 0x02, {0, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        CpuBus()->Write(c.address, c.value);
        EXPECT_EQ(NametableKilobytes(PpuBus(), Block(SLOT_NAMETABLE_RAM)), c.kilobytes)
            << std::hex << c.address << " <- " << int{c.value};
    }
}

// A clock reloads a counter of 0 (or one whose reload $C001 asked for) from
// the latch and decrements any other; a counter that is then 0 requests.
// From a cleared counter the first clock reloads, so a latch of L requests
// at clock L + 1 and every L + 1 clocks: latch 1 every second clock (a
// split on every second line), latch 0 on every clock.
TEST_F(MMC3Test, CounterRequestSpacing) {
    struct Case {
        uint8_t latch;
        int clocks;
        std::vector<int> requests;
    };
    const Case cases[] = {
        {10, 33, {11, 22, 33}}, {2, 9, {3, 6, 9}}, {1, 8, {2, 4, 6, 8}}, {0, 4, {1, 2, 3, 4}}, {255, 512, {256, 512}},
    };
    for (const Case& c : cases) {
        StartCounter(c.latch);
        EXPECT_EQ(RequestClocks(c.clocks), c.requests) << "latch " << int{c.latch};
    }
}

TEST_F(MMC3Test, EnableDisableAndReload) {
    StartCounter(4);
    EXPECT_EQ(RequestClocks(5), (std::vector<int>{5}));
    CpuBus()->Write(0xE000, 0);  // disable: the counter runs on without requests
    EXPECT_EQ(RequestClocks(10), (std::vector<int>{}));
    CpuBus()->Write(0xE001, 0);
    EXPECT_EQ(RequestClocks(5), (std::vector<int>{5}));

    // The line stays held until $E000 acknowledges it.
    EXPECT_EQ(RequestClocks(4), (std::vector<int>{}));
    ClockOnce();
    ASSERT_TRUE(m_cpu->m_irqHeld);
    for (uint16_t address : {0xE001, 0xC000, 0xC001, 0x8000, 0xA000}) CpuBus()->Write(address, 4);
    EXPECT_TRUE(m_cpu->m_irqHeld) << "no other register lets it go";
    CpuBus()->Write(0xE000, 0);
    EXPECT_FALSE(m_cpu->m_irqHeld) << "disabling acknowledges";

    // A new latch waits for the next reload: 4 left, then 3, 2, 1, 0.
    CpuBus()->Write(0xE001, 0);
    ClockOnce();  // reloaded: 4
    CpuBus()->Write(0xC000, 1);
    EXPECT_EQ(RequestClocks(6), (std::vector<int>{4, 6}));
    // $C001 asks for a reload at the next clock, whatever the count.
    CpuBus()->Write(0xC000, 3);
    ClockOnce();  // reloaded: 3
    ClockOnce();  // 2
    CpuBus()->Write(0xC000, 2);
    CpuBus()->Write(0xC001, 0);
    EXPECT_EQ(RequestClocks(6), (std::vector<int>{3, 6}));
    // Neither register write requests anything by itself.
    CpuBus()->Write(0xC000, 0);
    CpuBus()->Write(0xC001, 0);
    EXPECT_FALSE(m_cpu->m_irqHeld);
}

// The counter holds the CPU's interrupt line until $E000 lets it go, so a
// request made while I is set is taken once the program clears I, however
// many interrupt polls came in between.
TEST_F(MMC3Test, RequestWaitsOnTheLineWhileInterruptsAreMasked) {
    const uint8_t code[] = {
        0x78,              // 0200: SEI
        0xA9, 0x00,        // 0201: LDA #0
        0x8D, 0x00, 0xC0,  // 0203: STA $C000   latch 0
        0x8D, 0x01, 0xC0,  // 0206: STA $C001
        0x8D, 0x01, 0xE0,  // 0209: STA $E001   enabled
        0x8D, 0x06, 0x20,  // 020C: STA $2006
        0x8D, 0x06, 0x20,  // 020F: STA $2006   VRAM address $0000
        0xA9, 0x10,        // 0212: LDA #$10
        0x8D, 0x06, 0x20,  // 0214: STA $2006
        0x8D, 0x06, 0x20,  // 0217: STA $2006   $1010: A12 rises, the counter requests
        0xA0, 0x10,        // 021A: LDY #16
        0x88,              // 021C: DEY
        0xD0, 0xFD,        // 021D: BNE $021C   80 cycles with I set
        0x58,              // 021F: CLI
        0xEA,              // 0220: NOP
        0x4C, 0x21, 0x02,  // 0221: JMP $0221
    };
    for (uint16_t i = 0; i < sizeof code; ++i) CpuBus()->Write(static_cast<uint16_t>(0x0200 + i), code[i]);
    const auto irqVector = static_cast<uint16_t>(CpuBus()->Read(0xFFFE) | CpuBus()->Read(0xFFFF) << 8);
    m_cpu->m_pc = 0x0200;
    int steps = 0;
    while (m_cpu->m_pc != irqVector && steps < 2000) {
        m_cpu->Step();
        ++steps;
    }
    ASSERT_EQ(m_cpu->m_pc, irqVector) << "the interrupt was never taken";
    const auto stack = [&](int above) {
        return CpuBus()->Read(static_cast<uint16_t>(0x0100 | ((m_cpu->m_s + above) & 0xFF)));
    };
    const auto pushedPc = static_cast<uint16_t>(stack(2) | stack(3) << 8);
    EXPECT_GE(pushedPc, 0x0220) << "taken after CLI, not before";
    EXPECT_TRUE(m_cpu->m_irqHeld) << "until the handler acknowledges it";
}

TEST_F(MMC3Test, A12FilterCountsReadsNotWrites) {
    StartCounter(255);  // every clock moves the counter by one, 0 to 255 included
    auto clocks = [&](auto&& access) {
        const uint8_t before = m_mapper->m_irqCounter;
        access();
        return static_cast<uint8_t>(before - m_mapper->m_irqCounter);
    };
    EXPECT_EQ(clocks([&] { PpuBus()->Read(0x1000); }), 1) << "idle filter: the first A12 read clocks";
    EXPECT_EQ(clocks([&] { PpuBus()->Read(0x1FFF); }), 0) << "running filter: A12 reads change nothing";
    EXPECT_EQ(clocks([&] {
                  for (int i = 0; i < 19; ++i) PpuBus()->Read(0x0FFF);
                  for (int i = 0; i < 8; ++i) PpuBus()->Write(0x0000, 0);
                  PpuBus()->Read(0x1000);
              }),
              0)
        << "19 reads with A12 clear do not end the filter; writes do not count";
    EXPECT_EQ(clocks([&] {
                  for (int i = 0; i < 20; ++i) PpuBus()->Read(0x0000);
                  PpuBus()->Read(0x1000);
              }),
              1)
        << "20 reads with A12 clear end it";
    EXPECT_EQ(clocks([&] {
                  for (int i = 0; i < 20; ++i) PpuBus()->Read(0x0000);
                  for (int i = 0; i < 50; ++i) PpuBus()->Write(0x1000, 0);
              }),
              0)
        << "writes with A12 set never clock";
    EXPECT_EQ(clocks([&] { CpuBus()->Read(0x9000); }), 0) << "CPU reads never clock";
    // The PPU takes pattern rows from the character cells the board hands
    // out, and passes them through the same filter: two reads a row, and
    // reads through the bus and rows count together.
    ASSERT_NE(PpuBus()->PageCells(0x1000), nullptr);
    EXPECT_EQ(clocks([&] {
                  for (int i = 0; i < 10; ++i) PpuBus()->SeePatternRow(0x0FF0);
                  PpuBus()->SeePatternRow(0x1FF0);
              }),
              1)
        << "ten rows with A12 clear are 20 reads";
    EXPECT_EQ(clocks([&] {
                  for (int i = 0; i < 9; ++i) PpuBus()->SeePatternRow(0x0000);
                  PpuBus()->Read(0x0000);
                  PpuBus()->SeePatternRow(0x1000);
              }),
              0)
        << "nine rows and a read are 19";
    EXPECT_EQ(clocks([&] {
                  PpuBus()->Read(0x0000);
                  PpuBus()->SeePatternRow(0x1000);
              }),
              1)
        << "and one more read ends it";
    EXPECT_EQ(clocks([&] {
                  PpuBus()->SeePatternRows(0x0000, 9);
                  PpuBus()->Read(0x0000);
                  PpuBus()->SeePatternRows(0x1000, 3);
                  PpuBus()->Read(0x0000);
                  PpuBus()->SeePatternRows(0x1000, 1);
              }),
              1)
        << "a run of rows counts as its rows one by one";
}

// Drives the PPU bus with the pattern reads of one rendered frame: per
// line, the pre-render line included, 32 background tiles (low and high
// plane) at dots 0-248, 16 sprite fetches of two reads at dots 256-316, two
// tiles of the next line at dots 320 and 328. Returns, for each line (0 =
// pre-render, 1-240 = visible), the read indices within the line at which
// the counter was clocked.
std::vector<std::vector<int>> FramePatternReads(CBus* ppuBus, const CMMC3MemoryMapper* mapper,
                                                uint16_t backgroundTable, uint16_t spriteTable) {
    std::vector<std::vector<int>> clocksByLine;
    for (int line = 0; line <= 240; ++line) {
        std::vector<uint16_t> reads;
        const uint16_t row = static_cast<uint16_t>(line & 7);
        auto tile = [&](int number) {
            const auto address = static_cast<uint16_t>(backgroundTable | ((number & 0xFF) << 4) | row);
            reads.push_back(address);
            reads.push_back(static_cast<uint16_t>(address | 8));
        };
        for (int number = 0; number < 32; ++number) tile(number);
        for (int sprite = 0; sprite < 16; ++sprite) {
            reads.push_back(spriteTable);
            reads.push_back(static_cast<uint16_t>(spriteTable | 8));
        }
        tile(0);
        tile(1);
        std::vector<int> clocks;
        for (size_t index = 0; index < reads.size(); ++index) {
            const uint8_t before = mapper->m_irqCounter;
            ppuBus->Read(reads[index]);
            if (mapper->m_irqCounter != before) clocks.push_back(static_cast<int>(index));
        }
        clocksByLine.push_back(clocks);
    }
    return clocksByLine;
}

TEST_F(MMC3Test, OneClockPerRenderedLineFromRenderingFetches) {
    struct Case {
        const char* name;
        uint16_t backgroundTable, spriteTable;
        int clockRead;  // 64: first sprite fetch (dot 256); 96: first next-line tile (dot 320)
    };
    const Case cases[] = {{"background $0000, sprites $1000", 0x0000, 0x1000, 64},
                          {"background $1000, sprites $0000", 0x1000, 0x0000, 96}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_system.Reset();
        StartCounter(255);  // every clock moves the counter
        FramePatternReads(PpuBus(), m_mapper, c.backgroundTable, c.spriteTable);  // settle the filter
        const auto clocksByLine = FramePatternReads(PpuBus(), m_mapper, c.backgroundTable, c.spriteTable);
        int total = 0;
        for (size_t line = 0; line < clocksByLine.size(); ++line) {
            EXPECT_EQ(clocksByLine[line], std::vector<int>{c.clockRead}) << "line " << line;
            total += static_cast<int>(clocksByLine[line].size());
        }
        EXPECT_EQ(total, 241);
    }
}

TEST_F(MMC3Test, CharacterRamWritesLandInTheWindowsBankWithoutClocking) {
    ImageHeader header = WithMapper(ImageHeader{}, 4);
    header.prgRomBanks = 2;
    header.chrRomBanks = 0;
    ASSERT_TRUE(LoadBytes(MakeImage(header)));
    m_mapper = GetComponentAs<CMMC3MemoryMapper>(&m_system, SLOT_MAPPER);
    StartCounter(1);
    CpuBus()->Write(0x8000, 0x05);  // 1 KB window $1C00
    CpuBus()->Write(0x8001, 3);
    const uint8_t counter = m_mapper->m_irqCounter;
    for (int i = 0; i < 0x400; ++i) PpuBus()->Write(static_cast<uint16_t>(0x1C00 + i), static_cast<uint8_t>(i));
    EXPECT_EQ(m_mapper->m_irqCounter, counter);
    EXPECT_FALSE(m_mapper->m_filter.Filtering());
    const uint8_t* ram = Block(SLOT_CHR_RAM)->Data();
    EXPECT_EQ(ram[3 * 0x400 + 0x001], 0x01);
    EXPECT_EQ(ram[3 * 0x400 + 0x3FF], 0xFF);
    EXPECT_EQ(ram[7 * 0x400 + 0x001], 0x00) << "not the bank the address alone would give";

    // Character ROM keeps its contents.
    header.chrRomBanks = 1;
    ASSERT_TRUE(LoadBytes(MakeImage(header)));
    PpuBus()->Write(0x0000, 0x00);
    EXPECT_EQ(PpuBus()->Read(0x0000), ChrByte(0));
}

// The counter driven by the PPU itself, dot by dot, with the registers set
// through the CPU bus as a game sets them.
class MMC3WithPpuTest : public MMC3Test {
protected:
    struct ClockPoint {
        int line, dot;
        bool operator==(const ClockPoint&) const = default;
        friend void PrintTo(const ClockPoint& point, std::ostream* out) {
            *out << "line " << point.line << " dot " << point.dot;
        }
    };

    // Runs `frames` whole PPU frames from line 0, dot 0 and returns where the
    // counter was clocked during the last one.
    std::vector<ClockPoint> ClocksOfLastFrame(int frames) {
        CPPU* ppu = GetComponentAs<CPPU>(&m_system, SLOT_PPU);
        std::vector<ClockPoint> clocks;
        for (int frame = 0; frame < frames; ++frame) {
            clocks.clear();
            do {
                const ClockPoint point{TestAccess(ppu).m_scanline, TestAccess(ppu).m_dot};
                const uint8_t before = m_mapper->m_irqCounter;
                ppu->StepDot();
                if (m_mapper->m_irqCounter != before) clocks.push_back(point);
            } while (TestAccess(ppu).m_scanline != 0 || TestAccess(ppu).m_dot != 0);
        }
        return clocks;
    }

    static std::vector<ClockPoint> EveryRenderedLineAt(int dot) {
        std::vector<ClockPoint> points;
        for (int line = CPPU::PRE_RENDER_LINE; line <= CPPU::LAST_VISIBLE_LINE; ++line) points.push_back({line, dot});
        return points;
    }
};

// 241 clocks a frame: the pre-render line fetches like a visible one. The
// rise is the first pattern read with A12 set after the filter has ended:
// the first sprite fetch's (dots 257-264) on dot 261, or the next line's
// first tile fetch's (dots 321-328) on dot 325.
TEST_F(MMC3WithPpuTest, OneClockPerRenderedLineWhileRendering) {
    struct Case {
        const char* name;
        uint8_t control, mask;
        std::vector<ClockPoint> clocks;
    };
    const Case cases[] = {
        {"background $0000, sprites $1000", 0x08, 0x18, EveryRenderedLineAt(261)},
        {"background $1000, sprites $0000", 0x10, 0x18, EveryRenderedLineAt(325)},
        {"background only, at $0000; sprite fetches still read $1000", 0x08, 0x08, EveryRenderedLineAt(261)},
        // An empty slot holds tile $FF, odd: 8x16 sprites take it from $1000.
        {"8x16 sprites, none on screen, background at $0000", 0x20, 0x18, EveryRenderedLineAt(261)},
        {"rendering off", 0x08, 0x00, {}},
    };
    // Every sprite below the picture: only empty slots are fetched.
    CpuBus()->Write(0x2003, 0);
    for (int i = 0; i < 256; ++i) CpuBus()->Write(0x2004, 0xFF);
    for (const Case& c : cases) {
        m_system.Reset();
        StartCounter(255);  // every clock moves the counter
        CpuBus()->Write(0x2000, c.control);
        CpuBus()->Write(0x2001, c.mask);
        EXPECT_EQ(ClocksOfLastFrame(2), c.clocks) << c.name;
    }
}

// Outside rendering the PPU's address lines hold the VRAM address, so the
// second $2006 write and the step after each $2007 access move A12 as well;
// a rise counts through the same filter as a pattern read's, and the low
// level the CPU's accesses leave stands long enough to end the filter.
TEST_F(MMC3WithPpuTest, AddressLinesMovedThroughTheDataPortClock) {
    ImageHeader header = WithMapper(ImageHeader{}, 4);
    header.prgRomBanks = 2;
    header.chrRomBanks = 0;
    ASSERT_TRUE(LoadBytes(MakeImage(header)));
    m_mapper = GetComponentAs<CMMC3MemoryMapper>(&m_system, SLOT_MAPPER);
    CpuBus()->Write(0x2001, 0x00);  // rendering off: nothing else drives the lines

    struct Access {
        uint16_t address;  // $2006 (its value goes in twice), $2007 or $2006 once (first half)
        uint8_t value;
    };
    struct Case {
        const char* name;
        std::vector<Access> accesses;
        int clocks;
    };
    const auto address = [](uint16_t vram) {
        return std::vector<Access>{{0x2006, static_cast<uint8_t>(vram >> 8)}, {0x2006, static_cast<uint8_t>(vram)}};
    };
    const auto join = [](std::vector<std::vector<Access>> parts) {
        std::vector<Access> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const Access read{0x2007, 0};
    const Access write{0x2007, 0x5A};
    const Case cases[] = {
        {"$2006 to $1000", address(0x1000), 1},
        {"$2006 to $1000, $0000, $1000", join({address(0x1000), address(0x0000), address(0x1000)}), 2},
        {"A12 stays up", join({address(0x1000), address(0x1FF0), address(0x1000)}), 1},
        {"A12 falls only", join({address(0x1000), address(0x0FFF)}), 1},
        {"$2006 to $3000: A12 of a nametable address", address(0x3000), 1},
        {"the first $2006 write moves nothing", {{0x2006, 0x10}}, 0},
        {"$2007 read steps from $0FFF to $1000", join({address(0x0FFF), {read}}), 1},
        {"$2007 write steps from $0FFF to $1000", join({address(0x0FFF), {write}}), 1},
        {"$2007 reads and writes within $1000-$1FFF", join({address(0x1000), {read, write, read, write}}), 1},
        {"$2007 reads below $1000", join({address(0x0000), {read, read, read, read}}), 0},
    };
    for (const Case& c : cases) {
        StartCounter(255);  // every clock moves the counter
        // Start from A12 low with the filter idle.
        CpuBus()->Write(0x2006, 0x00);
        CpuBus()->Write(0x2006, 0x00);
        for (int i = 0; i < 20; ++i) PpuBus()->Read(0x0000);
        const uint8_t before = m_mapper->m_irqCounter;
        for (const Access& access : c.accesses) {
            if (access.address == 0x2007 && access.value == 0) {
                CpuBus()->Read(0x2007);
            } else {
                CpuBus()->Write(access.address, access.value);
            }
        }
        CpuBus()->Read(0x2002);  // the $2006 pair starts over
        EXPECT_EQ(static_cast<uint8_t>(before - m_mapper->m_irqCounter), c.clocks) << c.name;
    }

    // Writes through $2007 still land in the bank of their window.
    CpuBus()->Write(0x8000, 0x02);  // 1 KB window $1000 shows bank 5
    CpuBus()->Write(0x8001, 5);
    CpuBus()->Write(0x2006, 0x10);
    CpuBus()->Write(0x2006, 0x00);
    for (int i = 0; i < 64; ++i) CpuBus()->Write(0x2007, static_cast<uint8_t>(0xC0 + i));
    EXPECT_EQ(Block(SLOT_CHR_RAM)->Data()[5 * 0x400 + 0], 0xC0);
    EXPECT_EQ(Block(SLOT_CHR_RAM)->Data()[5 * 0x400 + 63], 0xFF);
    CpuBus()->Write(0x2006, 0x10);
    CpuBus()->Write(0x2006, 0x00);
    CpuBus()->Read(0x2007);
    EXPECT_EQ(CpuBus()->Read(0x2007), 0xC0) << "the buffered byte from bank 5";
}

// While the PPU renders, its fetches drive the address lines: a $2006 write
// in the middle of a visible line moves no A12 of its own.
TEST_F(MMC3WithPpuTest, AddressWritesWhileRenderingAreNotSeen) {
    CPPU* ppu = GetComponentAs<CPPU>(&m_system, SLOT_PPU);
    StartCounter(255);
    CpuBus()->Write(0x2000, 0x00);  // background and sprites at $0000: rendering never raises A12
    CpuBus()->Write(0x2001, 0x18);
    while (TestAccess(ppu).m_scanline != CPPU::FIRST_VISIBLE_LINE + 10 || TestAccess(ppu).m_dot != 100) ppu->StepDot();
    const uint8_t before = m_mapper->m_irqCounter;
    CpuBus()->Write(0x2006, 0x00);
    CpuBus()->Write(0x2006, 0x00);
    CpuBus()->Write(0x2006, 0x10);
    CpuBus()->Write(0x2006, 0x00);
    EXPECT_EQ(m_mapper->m_irqCounter, before);
}

// The handler's first write (STA $5000), seen by a probe on the CPU bus with
// the PPU caught up to it: where the interrupt of each line lands against
// the PPU's dot.
class HandlerWriteProbe : public CBusComponent {
public:
    struct Point {
        int line, dot;
        bool operator==(const Point&) const = default;
    };
    HandlerWriteProbe(CPPU* ppu, CTimeline* timeline) : m_ppu(ppu), m_timeline(timeline) {}
    uint8_t Read(CBus*, uint16_t address) override { return static_cast<uint8_t>(address); }
    void Write(CBus*, uint16_t, uint8_t) override {
        m_timeline->CatchUpVideo();
        m_points.push_back({TestAccess(m_ppu).m_scanline, TestAccess(m_ppu).m_dot});
    }
    std::vector<Point> m_points;

private:
    CPPU* m_ppu;
    CTimeline* m_timeline;
};

// The counter is clocked by the first pattern read with A12 set after the
// filter's lull: the first sprite fetch's on dot 261 (sprites at $1000), the
// next line's first tile fetch's on dot 325 (background at $1000). The CPU
// sees the line from its next sample on; the interrupt sequence (7 cycles)
// and the handler's STA (its write on the 4th) follow the instruction under
// way, so the write lands 34 dots after the rise at the earliest and up to
// three cycles (the JMP) later. A rise on the fetch's first dot would bring
// it five dots sooner. Both loops put every write on the same dot.
TEST_F(MMC3Test, InterruptLandsAfterTheRiseOfTheFirstPatternReadWithA12Set) {
    const uint8_t program[] = {
        0x78,              // E000: SEI
        0xA9, 0x40,        // E001: LDA #$40
        0x8D, 0x17, 0x40,  // E003: STA $4017     no frame interrupt
        0x2C, 0x02, 0x20,  // E006: BIT $2002
        0x10, 0xFB,        // E009: BPL $E006
        0x2C, 0x02, 0x20,  // E00B: BIT $2002
        0x10, 0xFB,        // E00E: BPL $E00B     two vertical blanks
        0xA9, 0x00,        // E010: LDA #control  (byte E011)
        0x8D, 0x00, 0x20,  // E012: STA $2000
        0xA9, 0x18,        // E015: LDA #$18
        0x8D, 0x01, 0x20,  // E017: STA $2001     background and sprites shown
        0xA9, 0x0A,        // E01A: LDA #10
        0x8D, 0x00, 0xC0,  // E01C: STA $C000
        0x8D, 0x01, 0xC0,  // E01F: STA $C001
        0x8D, 0x01, 0xE0,  // E022: STA $E001     a request every 11th line
        0x58,              // E025: CLI
        0xEA,              // E026: NOP
        0x4C, 0x26, 0xE0,  // E027: JMP $E026
        0x8D, 0x00, 0x50,  // E02A: STA $5000     the handler: the probe
        0x8D, 0x00, 0xE0,  // E02D: STA $E000
        0x8D, 0x01, 0xE0,  // E030: STA $E001     acknowledged, enabled again
        0x40,              // E033: RTI
    };
    struct Case {
        const char* name;
        uint8_t control;
        int riseDot;
    };
    const Case cases[] = {
        {"background $0000, sprites $1000", 0x08, 261},
        {"background $1000, sprites $0000", 0x10, 325},
    };
    constexpr int DOTS_PER_LINE = 341;
    for (const Case& c : cases) {
        ImageHeader header = WithMapper(ImageHeader{}, 4);
        header.prgRomBanks = 2;
        header.chrRomBanks = 1;
        std::vector<uint8_t> image = MakeImage(header);
        const size_t lastBank = INES_HEADER_BYTES + 2 * PRG_ROM_BANK_BYTES - 0x2000;
        std::copy(std::begin(program), std::end(program), image.begin() + static_cast<std::ptrdiff_t>(lastBank));
        image[lastBank + 0x11] = c.control;
        const uint8_t vectors[] = {0x33, 0xE0, 0x00, 0xE0, 0x2A, 0xE0};  // NMI (unused), reset, IRQ
        std::copy(std::begin(vectors), std::end(vectors), image.begin() + static_cast<std::ptrdiff_t>(lastBank + 0x1FFA));
        std::vector<HandlerWriteProbe::Point> byLoop[2];
        for (int loop = 0; loop < 2; ++loop) {
            ASSERT_TRUE(LoadBytes(image)) << c.name;
            HandlerWriteProbe probe(GetComponentAs<CPPU>(&m_system, SLOT_PPU), &m_system.m_timeline);
            CpuBus()->MapRange(&probe, 0, 0x0F, MAP_READ | MAP_WRITE, 0x5000, 0x500F);
            for (int frame = 0; frame < 8; ++frame) {
                if (loop == 0) {
                    m_system.m_clock->RunFrame();
                } else {
                    m_system.m_clock->RunFrameTickByTick();
                }
            }
            CpuBus()->MapRange(nullptr, 0, 0x0F, MAP_READ | MAP_WRITE, 0x5000, 0x500F);
            byLoop[loop] = probe.m_points;
        }
        EXPECT_EQ(byLoop[0], byLoop[1]) << c.name << ": the two loops";
        ASSERT_GE(byLoop[0].size(), 40u) << c.name;
        int earliest = DOTS_PER_LINE, latest = 0;
        for (const HandlerWriteProbe::Point& point : byLoop[0]) {
            // The background's rise comes on the line before the write.
            const int after = point.dot >= c.riseDot ? point.dot - c.riseDot : point.dot + DOTS_PER_LINE - c.riseDot;
            earliest = std::min(earliest, after);
            latest = std::max(latest, after);
        }
        EXPECT_EQ(earliest, 34) << c.name;
        EXPECT_EQ(latest, 42) << c.name;
    }
}

}  // namespace
