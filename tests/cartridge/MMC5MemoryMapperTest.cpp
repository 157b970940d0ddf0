#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "apu/APU.h"
#include "apu/PerformanceCounter.h"
#include "apu/FrequencyAnalysis.h"
#include "cartridge/CartridgeFixture.h"
#include "cartridge/MMC5MemoryMapper.h"
#include "cartridge/PollingConsole.h"
#include "cpu/Cpu6502.h"
#include "ppu/PPU.h"
#include "ppu/PpuTestAccess.h"
#include "system/Clock.h"
#include "system/StateStream.h"

namespace {

constexpr uint8_t PRG_16K_BANKS = 16;  // 256 KB: thirty-two 8 KB banks
constexpr uint8_t CHR_8K_BANKS = 64;   // 512 KB: 512 1 KB banks, so that $5130's bits show
constexpr uint8_t RAM_MARK = 0xEE;

struct Register {
    uint16_t address;
    uint8_t value;
};

// An MMC5 cartridge whose every 8 KB program bank, 8 KB RAM bank and 1 KB
// character bank starts with its own number, so that a window's first two
// bytes tell what it shows.
class MMC5Test : public CartridgeFixture {
protected:
    void SetUp() override {
        CartridgeFixture::SetUp();
        ImageHeader header = WithMapper(ImageHeader{}, 5);
        header.prgRomBanks = PRG_16K_BANKS;
        header.chrRomBanks = CHR_8K_BANKS;
        ASSERT_TRUE(LoadBytes(MakeImage(header)));
        m_mapper = GetComponentAs<CMMC5MemoryMapper>(&m_system, SLOT_MAPPER);
        m_cpu = GetComponentAs<C6502>(&m_system, SLOT_CPU);
        m_ppu = GetComponentAs<CPPU>(&m_system, SLOT_PPU);
        ASSERT_NE(m_mapper, nullptr);
        MarkBanks();
    }

    void MarkBanks() {
        CMemory* prg = Block(SLOT_PRG_ROM);
        for (uint32_t bank = 0; bank < prg->m_size / 0x2000; ++bank) {
            prg->Data()[bank * 0x2000] = static_cast<uint8_t>(bank);
            prg->Data()[bank * 0x2000 + 1] = 0;
        }
        CMemory* ram = Block(SLOT_PRG_RAM);
        for (uint32_t bank = 0; ram != nullptr && bank < ram->m_size / 0x2000; ++bank) {
            ram->Data()[bank * 0x2000] = static_cast<uint8_t>(bank);
            ram->Data()[bank * 0x2000 + 1] = RAM_MARK;
        }
        if (CMemory* chr = Block(SLOT_CHR_ROM)) {
            for (uint32_t bank = 0; bank < chr->m_size / 0x400; ++bank) {
                chr->Data()[bank * 0x400] = static_cast<uint8_t>(bank);
                chr->Data()[bank * 0x400 + 1] = static_cast<uint8_t>(bank >> 8);
            }
        }
    }

    void Write(const std::vector<Register>& writes) {
        for (const Register& r : writes) CpuBus()->Write(r.address, r.value);
    }

    // "rom N" or "ram N" for each 8 KB window of $6000-$FFFF.
    std::array<std::string, 5> ProgramWindows() {
        std::array<std::string, 5> windows;
        for (int i = 0; i < 5; ++i) {
            const auto address = static_cast<uint16_t>(0x6000 + i * 0x2000);
            const uint8_t bank = CpuBus()->Read(address);
            const bool ram = CpuBus()->Read(static_cast<uint16_t>(address + 1)) == RAM_MARK;
            windows[static_cast<size_t>(i)] = (ram ? "ram " : "rom ") + std::to_string(bank);
        }
        return windows;
    }

    // The 1 KB character bank of each window for fetches of one kind.
    std::array<int, 8> CharacterWindows(VideoReads reads) {
        PpuBus()->ShowVideoReads(reads);
        std::array<int, 8> banks{};
        for (int i = 0; i < 8; ++i) {
            const auto address = static_cast<uint16_t>(i * 0x400);
            banks[static_cast<size_t>(i)] =
                PpuBus()->Read(address) | PpuBus()->Read(static_cast<uint16_t>(address + 1)) << 8;
        }
        return banks;
    }

    // Three reads of one nametable address in a row: a line start.
    void LineStart() {
        for (int i = 0; i < 3; ++i) PpuBus()->Read(0x2042);
        PpuBus()->Read(0x23C0);
    }

    CMMC5MemoryMapper* m_mapper = nullptr;
    C6502* m_cpu = nullptr;
    CPPU* m_ppu = nullptr;
};

TEST_F(MMC5Test, ProgramModesPutRomAndRamBanksInEachWindow) {
    using W = std::array<std::string, 5>;
    struct Case {
        const char* name;
        std::vector<Register> writes;
        W windows;
    };
    const Case cases[] = {
        {"reset: mode 3, $5117 = $FF, the last bank at $E000", {}, {"ram 0", "ram 0", "ram 0", "ram 0", "rom 31"}},
        {"mode 0: 32 KB from $5117, low two bits ignored",
         {{0x5100, 0}, {0x5117, 0x85}},
         {"ram 0", "rom 4", "rom 5", "rom 6", "rom 7"}},
        {"mode 0 ignores $5117 bit 7", {{0x5100, 0}, {0x5117, 0x08}}, {"ram 0", "rom 8", "rom 9", "rom 10", "rom 11"}},
        {"mode 1: 16 KB ROM from $5115, 16 KB from $5117",
         {{0x5100, 1}, {0x5115, 0x83}, {0x5117, 0x8B}},
         {"ram 0", "rom 2", "rom 3", "rom 10", "rom 11"}},
        {"mode 1: 16 KB of RAM from $5115",
         {{0x5100, 1}, {0x5115, 0x02}, {0x5117, 0x80}},
         {"ram 0", "ram 2", "ram 3", "rom 0", "rom 1"}},
        {"mode 2: 16 KB, 8 KB RAM at $C000, 8 KB at $E000",
         {{0x5100, 2}, {0x5115, 0x86}, {0x5116, 0x05}, {0x5117, 0x8F}},
         {"ram 0", "rom 6", "rom 7", "ram 5", "rom 15"}},
        {"mode 2: ROM at $C000", {{0x5100, 2}, {0x5116, 0x93}}, {"ram 0", "ram 0", "ram 1", "rom 19", "rom 31"}},
        {"mode 3: four 8 KB banks, $E000 ROM whatever bit 7 says",
         {{0x5100, 3}, {0x5114, 0x81}, {0x5115, 0x02}, {0x5116, 0x93}, {0x5117, 0x04}},
         {"ram 0", "rom 1", "ram 2", "rom 19", "rom 4"}},
        {"$6000 from $5113's low three bits", {{0x5113, 0x0E}}, {"ram 6", "ram 0", "ram 0", "ram 0", "rom 31"}},
        {"bank numbers wrap at the ROM's end", {{0x5114, 0xE1}}, {"ram 0", "rom 1", "ram 0", "ram 0", "rom 31"}},
        {"a mode switch keeps the registers", {{0x5115, 0x84}, {0x5100, 1}, {0x5100, 3}}, {"ram 0", "ram 0", "rom 4", "ram 0", "rom 31"}},
    };
    for (const Case& c : cases) {
        m_system.Reset();
        Write(c.writes);
        EXPECT_EQ(ProgramWindows(), c.windows) << c.name;
    }
}

TEST_F(MMC5Test, ProgramRamTakesWritesOnlyWhileBothProtectRegistersLetThemIn) {
    struct Case {
        uint8_t protect1, protect2;
        bool writable;
    };
    const Case cases[] = {{2, 1, true}, {0x06, 0xFD, true}, {2, 0, false}, {0, 1, false}, {3, 1, false}, {1, 2, false}};
    CMemory* ram = Block(SLOT_PRG_RAM);
    CMemory* rom = Block(SLOT_PRG_ROM);
    for (const Case& c : cases) {
        const std::string name = "$5102 = " + std::to_string(c.protect1) + ", $5103 = " + std::to_string(c.protect2);
        m_system.Reset();
        Write({{0x5113, 3}, {0x5115, 0x05}, {0x5116, 0x81}, {0x5102, c.protect1}, {0x5103, c.protect2}});
        CpuBus()->Write(0x6010, 0x11);
        CpuBus()->Write(0xA010, 0x22);
        CpuBus()->Write(0xC010, 0x33);
        const uint8_t expected6000 = c.writable ? 0x11 : 0x00;
        const uint8_t expectedA000 = c.writable ? 0x22 : 0x00;
        EXPECT_EQ(ram->Data()[3 * 0x2000 + 0x10], expected6000) << name << ": $6000, RAM bank 3";
        EXPECT_EQ(ram->Data()[5 * 0x2000 + 0x10], expectedA000) << name << ": $A000, RAM bank 5";
        EXPECT_EQ(rom->Data()[1 * 0x2000 + 0x10], PrgByte(0x2010)) << name << ": ROM at $C000 takes no write";
        // The CPU's stores go straight to handed-out cells only while writes land.
        EXPECT_EQ(CpuBus()->PageWriteCells(0x6000) != nullptr, c.writable) << name;
        EXPECT_EQ(CpuBus()->PageWriteCells(0xA000) != nullptr, c.writable) << name;
        EXPECT_EQ(CpuBus()->PageWriteCells(0xC000), nullptr) << name;
        EXPECT_NE(CpuBus()->PageCells(0xC000), nullptr) << name << ": reads of program ROM from its cells";
        ram->Data()[3 * 0x2000 + 0x10] = 0;
        ram->Data()[5 * 0x2000 + 0x10] = 0;
    }
    // Protecting again takes the cells back.
    Write({{0x5102, 2}, {0x5103, 1}});
    ASSERT_NE(CpuBus()->PageWriteCells(0x6000), nullptr);
    CpuBus()->Write(0x5103, 0);
    EXPECT_EQ(CpuBus()->PageWriteCells(0x6000), nullptr);
}

TEST_F(MMC5Test, CharacterModesAndTheSpriteAndBackgroundSets) {
    using B = std::array<int, 8>;
    const std::vector<Register> banks = {{0x5120, 8},  {0x5121, 9},  {0x5122, 10}, {0x5123, 11},
                                         {0x5124, 12}, {0x5125, 13}, {0x5126, 14}, {0x5127, 15},
                                         {0x5128, 40}, {0x5129, 41}, {0x512A, 42}, {0x512B, 43}};
    struct Case {
        uint8_t mode;
        B a, b;
    };
    const Case cases[] = {
        {0, {120, 121, 122, 123, 124, 125, 126, 127}, {344, 345, 346, 347, 348, 349, 350, 351}},
        {1, {44, 45, 46, 47, 60, 61, 62, 63}, {172, 173, 174, 175, 172, 173, 174, 175}},
        {2, {18, 19, 22, 23, 26, 27, 30, 31}, {82, 83, 86, 87, 82, 83, 86, 87}},
        {3, {8, 9, 10, 11, 12, 13, 14, 15}, {40, 41, 42, 43, 40, 41, 42, 43}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        m_system.Reset();
        CpuBus()->Write(0x5101, c.mode);
        Write(banks);  // set B written last
        // 8x8 sprites: set A serves every read.
        PpuBus()->ShowSpriteHeight(false);
        EXPECT_EQ(CharacterWindows(VideoReads::SPRITES), c.a);
        EXPECT_EQ(CharacterWindows(VideoReads::BACKGROUND), c.a);
        EXPECT_EQ(CharacterWindows(VideoReads::NONE), c.a);
        // 8x16: sprites from A, the background from B, other reads from the
        // set written last.
        PpuBus()->ShowSpriteHeight(true);
        EXPECT_EQ(CharacterWindows(VideoReads::SPRITES), c.a);
        EXPECT_EQ(CharacterWindows(VideoReads::BACKGROUND), c.b);
        EXPECT_EQ(CharacterWindows(VideoReads::NONE), c.b);
        CpuBus()->Write(0x5127, 15);
        EXPECT_EQ(CharacterWindows(VideoReads::NONE), c.a) << "set A written last";
    }
    // $5130 gives the upper bits of the banks written after it.
    m_system.Reset();
    Write({{0x5101, 3}, {0x5130, 1}, {0x5120, 5}, {0x5130, 0xFD}, {0x5121, 6}, {0x5130, 0}});
    EXPECT_EQ(CharacterWindows(VideoReads::NONE), (B{261, 262, 0, 0, 0, 0, 0, 0}));
}

TEST_F(MMC5Test, CharacterRamWritesLandInTheWindowsBank) {
    ImageHeader header = WithMapper(ImageHeader{}, 5);
    header.prgRomBanks = 2;
    header.chrRomBanks = 0;
    ASSERT_TRUE(LoadBytes(MakeImage(header)));
    Write({{0x5101, 3}, {0x5121, 3}, {0x5129, 6}, {0x5120, 0}});
    PpuBus()->Write(0x0410, 0x5A);
    EXPECT_EQ(Block(SLOT_CHR_RAM)->Data()[3 * 0x400 + 0x10], 0x5A) << "set A written last";
    PpuBus()->ShowSpriteHeight(true);
    CpuBus()->Write(0x5128, 0);
    PpuBus()->Write(0x0420, 0xA5);
    EXPECT_EQ(Block(SLOT_CHR_RAM)->Data()[6 * 0x400 + 0x20], 0xA5) << "8x16, set B written last";
    EXPECT_EQ(PpuBus()->Read(0x0420), 0xA5);
}

TEST_F(MMC5Test, NametablesFromCiramExramOrTheFillTile) {
    CMemory* ciram = Block(SLOT_NAMETABLE_RAM);
    ciram->Data()[0x005] = 0xA0;
    ciram->Data()[0x405] = 0xA1;
    // ExRAM as nametable (mode 0) through the PPU; fill tile $37, palette 2.
    Write({{0x5104, 0}, {0x5105, 0xE4}, {0x5106, 0x37}, {0x5107, 0xFE}});
    PpuBus()->Write(0x2805, 0xA2);
    struct Case {
        uint16_t address;
        uint8_t value;
    };
    const Case cases[] = {
        {0x2005, 0xA0}, {0x2405, 0xA1}, {0x2805, 0xA2}, {0x2C05, 0x37}, {0x2FC0, 0xAA}, {0x2FFF, 0xAA},
        {0x3005, 0xA0}, {0x3805, 0xA2}, {0x3C05, 0x37},
    };
    for (const Case& c : cases) EXPECT_EQ(PpuBus()->Read(c.address), c.value) << std::hex << c.address;
    PpuBus()->Write(0x2C05, 0x99);
    EXPECT_EQ(PpuBus()->Read(0x2C05), 0x37) << "the fill tile takes no write";
    PpuBus()->Write(0x2406, 0x66);
    EXPECT_EQ(ciram->Data()[0x406], 0x66);
    // Quarters swapped: page 1 first, page 0 last.
    CpuBus()->Write(0x5105, 0x1B);
    EXPECT_EQ(PpuBus()->Read(0x2005), 0x37);
    EXPECT_EQ(PpuBus()->Read(0x2405), 0xA2);
    EXPECT_EQ(PpuBus()->Read(0x2805), 0xA1);
    EXPECT_EQ(PpuBus()->Read(0x2C05), 0xA0);
    // ExRAM as plain RAM shows the PPU zeros and drops its writes.
    CpuBus()->Write(0x5104, 2);
    EXPECT_EQ(PpuBus()->Read(0x2405), 0x00);
    PpuBus()->Write(0x2405, 0x77);
    EXPECT_EQ(CpuBus()->Read(0x5C05), 0xA2);
}

TEST_F(MMC5Test, ExramModesForTheCpu) {
    struct Case {
        const char* name;
        uint8_t mode;
        bool inFrame;
        uint8_t stored;  // what the PPU (mode 0 and 1) or the CPU (2, 3) then reads
        int cpuRead;     // -1: open bus
    };
    const Case cases[] = {
        {"nametable, rendering", 0, true, 0x42, -1},
        {"nametable, outside rendering: 0 stored", 0, false, 0x00, -1},
        {"attributes, rendering", 1, true, 0x42, -1},
        {"attributes, outside rendering", 1, false, 0x00, -1},
        {"plain RAM", 2, false, 0x42, 0x42},
        {"read-only RAM", 3, false, 0x99, 0x99},
    };
    for (const Case& c : cases) {
        m_system.Reset();
        Write({{0x5104, 2}, {0x5C07, 0x99}, {0x5104, c.mode}, {0x5105, 0xAA}});
        if (c.inFrame) {
            PpuBus()->ShowVideoReads(VideoReads::BACKGROUND);
            LineStart();
        }
        CpuBus()->Write(0x5C07, 0x42);
        PpuBus()->ShowVideoReads(VideoReads::NONE);
        CpuBus()->Write(0x5104, 0);
        EXPECT_EQ(PpuBus()->Read(0x2007), c.stored) << c.name;
        CpuBus()->Write(0x5104, c.mode);
        EXPECT_EQ(CpuBus()->Read(0x5C07), c.cpuRead < 0 ? 0x5C : c.cpuRead) << c.name;
    }
}

TEST_F(MMC5Test, ExtendedAttributesGiveEachBackgroundTileItsPaletteAndBank) {
    // Cell 5's ExRAM byte: palette 3, 4 KB bank 7, $5130 adding 64.
    Write({{0x5104, 2}, {0x5C05, 0xC7}, {0x5C06, 0x41}, {0x5104, 1}, {0x5101, 3}, {0x5120, 2}, {0x5130, 1}});
    Block(SLOT_NAMETABLE_RAM)->Data()[0x3C1] = 0x00;
    PpuBus()->ShowVideoReads(VideoReads::BACKGROUND);
    EXPECT_EQ(PpuBus()->Read(0x2005), Block(SLOT_NAMETABLE_RAM)->Data()[5]) << "the tile number from the nametable";
    EXPECT_EQ(PpuBus()->Read(0x23C1), 0xFF) << "palette 3 in every quarter";
    const auto bankAt = [&](uint16_t address) {
        return PpuBus()->Read(address) | PpuBus()->Read(static_cast<uint16_t>(address + 1)) << 8;
    };
    EXPECT_EQ(bankAt(0x1C00), (64 + 7) * 4 + 3) << "pattern from the tile's 4 KB bank, either table";
    EXPECT_EQ(PpuBus()->Read(0x2006), Block(SLOT_NAMETABLE_RAM)->Data()[6]);
    EXPECT_EQ(PpuBus()->Read(0x23C1), 0x55) << "cell 6: palette 1";
    EXPECT_EQ(bankAt(0x0000), (64 + 1) * 4);
    // Sprites and reads outside rendering keep the plain banks.
    PpuBus()->ShowVideoReads(VideoReads::SPRITES);
    EXPECT_EQ(bankAt(0x0000), 2);
    PpuBus()->ShowVideoReads(VideoReads::NONE);
    EXPECT_EQ(bankAt(0x0000), 2);
    EXPECT_EQ(PpuBus()->Read(0x23C1), 0x00) << "attributes from the nametable outside rendering";
}

TEST_F(MMC5Test, VerticalSplitTakesItsTilesFromExramAtItsOwnRow) {
    CMemory* ciram = Block(SLOT_NAMETABLE_RAM);
    const uint8_t* chr = Block(SLOT_CHR_ROM)->Data();
    // Split row 21 (tile row 2, fine row 5): tiles $40 + column; attribute
    // bytes $E4, whose lower half (rows 16-31) gives palette 2 to columns 0,
    // 1, 4 and 5, 3 to columns 2 and 3.
    CpuBus()->Write(0x5104, 2);
    for (int column = 0; column < 8; ++column) {
        CpuBus()->Write(static_cast<uint16_t>(0x5C00 + 2 * 32 + column), static_cast<uint8_t>(0x40 + column));
        ciram->Data()[0x080 + column] = static_cast<uint8_t>(0x10 + column);
    }
    CpuBus()->Write(0x5C00 + 0x3C0, 0xE4);
    CpuBus()->Write(0x5C00 + 0x3C1, 0xE4);
    CpuBus()->Write(0x5C00, 0x77);
    ciram->Data()[0x3C8] = 0x1B;
    ciram->Data()[0x3C9] = 0x1B;
    Write({{0x5104, 0}, {0x5101, 3}, {0x5201, 21}, {0x5202, 3}});
    // One line's background fetches: nametable, attribute, both planes.
    struct Fetched {
        uint8_t tile, attribute, low, high;
    };
    const auto fetchLine = [&](int columns) {
        PpuBus()->ShowVideoReads(VideoReads::SPRITES);
        PpuBus()->ShowVideoReads(VideoReads::BACKGROUND);
        std::vector<Fetched> line;
        for (int column = 0; column < columns; ++column) {
            Fetched f{};
            f.tile = PpuBus()->Read(static_cast<uint16_t>(0x2080 + column));
            f.attribute = PpuBus()->Read(static_cast<uint16_t>(0x23C8 + column / 4));
            f.low = PpuBus()->Read(static_cast<uint16_t>(f.tile * 16 + 2));
            f.high = PpuBus()->Read(static_cast<uint16_t>(f.tile * 16 + 8 + 2));
            line.push_back(f);
        }
        return line;
    };
    const auto splitTile = [&](int column, uint8_t attribute, int row) {
        const uint32_t offset = 3 * 0x1000 + (0x40 + column) * 16 + row;
        return Fetched{static_cast<uint8_t>(0x40 + column), attribute, chr[offset], chr[offset + 8]};
    };
    const auto plainTile = [&](int column) {
        const uint32_t offset = (0x10 + column) * 16 + 2;  // set A, all on bank 0
        return Fetched{static_cast<uint8_t>(0x10 + column), 0x1B, chr[offset], chr[offset + 8]};
    };
    const auto same = [](const Fetched& a, const Fetched& b) {
        return a.tile == b.tile && a.attribute == b.attribute && a.low == b.low && a.high == b.high;
    };
    struct Case {
        const char* name;
        uint8_t control;
        std::vector<bool> split;  // by column
    };
    const Case cases[] = {
        {"left of column 4", 0x84, {true, true, true, true, false, false}},
        {"from column 4 on", 0xC4, {false, false, false, false, true, true}},
        {"disabled", 0x04, {false, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        CpuBus()->Write(0x5200, c.control);
        PpuBus()->ShowVideoReads(VideoReads::NONE);  // a new frame: the split starts at row 21
        const std::vector<Fetched> line = fetchLine(6);
        for (int column = 0; column < 6; ++column) {
            const Fetched expected = c.split[static_cast<size_t>(column)]
                                         ? splitTile(column, (column & 2) != 0 ? 0xFF : 0xAA, 5)
                                         : plainTile(column);
            EXPECT_TRUE(same(line[static_cast<size_t>(column)], expected))
                << c.name << ", column " << column << ": tile " << int{line[static_cast<size_t>(column)].tile}
                << " attribute " << int{line[static_cast<size_t>(column)].attribute};
        }
    }
    // The next line is the split's next row; in ExRAM modes 2 and 3 there is no split.
    CpuBus()->Write(0x5200, 0x84);
    PpuBus()->ShowVideoReads(VideoReads::NONE);
    fetchLine(1);
    LineStart();
    EXPECT_TRUE(same(fetchLine(1)[0], splitTile(0, 0xAA, 6))) << "row 22";
    CpuBus()->Write(0x5104, 2);
    EXPECT_TRUE(same(fetchLine(1)[0], plainTile(0))) << "ExRAM as RAM: no split";
    // Row 239 is followed by row 0.
    Write({{0x5104, 0}, {0x5201, 239}});
    PpuBus()->ShowVideoReads(VideoReads::NONE);
    fetchLine(1);
    LineStart();
    EXPECT_EQ(fetchLine(1)[0].tile, 0x77) << "ExRAM's first cell";
}

TEST_F(MMC5Test, MultiplierGivesTheSixteenBitProduct) {
    struct Case {
        uint8_t a, b;
        uint16_t product;
    };
    const Case cases[] = {{0xFF, 0xFF, 0xFE01}, {3, 5, 15}, {200, 100, 20000}, {0, 77, 0}, {16, 16, 256}};
    bool first = true;
    for (const Case& c : cases) {
        // The power-on operands are both $FF.
        if (!first) Write({{0x5205, c.a}, {0x5206, c.b}});
        first = false;
        const int product = CpuBus()->Read(0x5205) | CpuBus()->Read(0x5206) << 8;
        EXPECT_EQ(product, c.product) << int{c.a} << " * " << int{c.b};
    }
}

TEST_F(MMC5Test, LineStartsCountAndRequestAtTheCompareValue) {
    Write({{0x5203, 2}, {0x5204, 0x80}});
    PpuBus()->ShowVideoReads(VideoReads::BACKGROUND);
    EXPECT_EQ(CpuBus()->Read(0x5204), 0x00) << "not in frame yet";
    // Two equal reads, or three broken by another, are no line start.
    PpuBus()->Read(0x2042);
    PpuBus()->Read(0x2042);
    PpuBus()->Read(0x0042);
    PpuBus()->Read(0x2042);
    EXPECT_EQ(CpuBus()->Read(0x5204), 0x00);
    LineStart();  // line 0
    EXPECT_EQ(CpuBus()->Read(0x5204), 0x40) << "in frame";
    LineStart();  // line 1
    EXPECT_FALSE(m_cpu->m_irqHeld);
    LineStart();  // line 2
    EXPECT_TRUE(m_cpu->m_irqHeld) << "the count meets $5203";
    EXPECT_EQ(CpuBus()->Read(0x5204), 0xC0);
    EXPECT_FALSE(m_cpu->m_irqHeld) << "the status read acknowledges";
    EXPECT_EQ(CpuBus()->Read(0x5204), 0x40);

    // Disabled, the request still stands in the status and takes the line
    // once enabled; disabling lets the line go.
    CpuBus()->Write(0x5204, 0x00);
    PpuBus()->ShowVideoReads(VideoReads::NONE);
    EXPECT_EQ(CpuBus()->Read(0x5204), 0x00) << "the reads stopped: out of frame";
    PpuBus()->ShowVideoReads(VideoReads::BACKGROUND);
    for (int line = 0; line <= 2; ++line) LineStart();
    EXPECT_FALSE(m_cpu->m_irqHeld);
    CpuBus()->Write(0x5204, 0x80);
    EXPECT_TRUE(m_cpu->m_irqHeld);
    CpuBus()->Write(0x5204, 0x00);
    EXPECT_FALSE(m_cpu->m_irqHeld);
    // A new frame's first line clears a request.
    PpuBus()->ShowVideoReads(VideoReads::NONE);
    PpuBus()->ShowVideoReads(VideoReads::BACKGROUND);
    LineStart();
    EXPECT_EQ(CpuBus()->Read(0x5204), 0x40);
    // $5203 = 0 never requests.
    Write({{0x5203, 0}, {0x5204, 0x80}});
    for (int line = 0; line < 250; ++line) LineStart();
    EXPECT_FALSE(m_cpu->m_irqHeld);
}

TEST_F(MMC5Test, RenderedFrameRequestsAtTheStartOfTheLineTheCompareNames) {
    struct Case {
        uint8_t compare;
        int requestLine;  // -1: none
    };
    const Case cases[] = {{1, 22}, {100, 121}, {239, 260}, {240, -1}, {0, -1}};
    CpuBus()->Write(0x2001, 0x18);
    for (const Case& c : cases) {
        // From the start of vertical blank, one frame dot by dot.
        while (!(TestAccess(m_ppu).m_scanline == 0 && TestAccess(m_ppu).m_dot == 0)) m_ppu->StepDot();
        Write({{0x5203, c.compare}, {0x5204, 0x80}});
        CpuBus()->Read(0x5204);
        int seenLine = -1, seenDot = -1;
        bool inFrameAtFirstLine = false;
        for (int dot = 0; dot < 262 * 341; ++dot) {
            m_ppu->StepDot();
            if (TestAccess(m_ppu).m_scanline == 21 && TestAccess(m_ppu).m_dot == 2) {
                inFrameAtFirstLine = (CpuBus()->Read(0x5204) & 0x40) != 0;
            }
            if (m_cpu->m_irqHeld && seenLine < 0) {
                seenLine = TestAccess(m_ppu).m_scanline;
                seenDot = TestAccess(m_ppu).m_dot;
            }
        }
        EXPECT_TRUE(inFrameAtFirstLine) << int{c.compare};
        EXPECT_EQ(seenLine, c.requestLine) << "$5203 = " << int{c.compare};
        if (c.requestLine >= 0) {
            EXPECT_EQ(seenDot, 1) << "after the line's first fetch, $5203 = " << int{c.compare};
        }
        EXPECT_EQ(CpuBus()->Read(0x5204) & 0x40, 0) << "vertical blank is out of frame";
        CpuBus()->Write(0x5204, 0);
    }
}

TEST_F(MMC5Test, SaveStatesKeepEveryRegisterAndRefuseImpossibleFields) {
    const std::vector<Register> setup = {{0x5100, 2}, {0x5101, 1}, {0x5102, 2}, {0x5103, 1}, {0x5104, 2},
                                         {0x5C10, 0x5E}, {0x5105, 0x9C}, {0x5113, 4}, {0x5115, 0x8A},
                                         {0x5116, 0x03}, {0x5117, 0x9D}, {0x5130, 1}, {0x5123, 7},
                                         {0x512B, 9}, {0x5203, 77}, {0x5204, 0x80}, {0x5205, 12}, {0x5206, 13}};
    Write(setup);
    const auto windows = ProgramWindows();
    const auto chr = CharacterWindows(VideoReads::NONE);
    CStateWriter writer;
    m_mapper->SaveState(writer);
    m_system.Reset();
    ASSERT_NE(ProgramWindows(), windows);
    {
        CStateReader reader(writer.Data().data(), writer.Data().size());
        ASSERT_TRUE(m_mapper->LoadState(reader));
        EXPECT_TRUE(reader.AtEnd());
    }
    EXPECT_EQ(ProgramWindows(), windows);
    EXPECT_EQ(CharacterWindows(VideoReads::NONE), chr);
    EXPECT_EQ(CpuBus()->Read(0x5C10), 0x5E);
    EXPECT_EQ(CpuBus()->Read(0x5205), 156);
    CStateWriter again;
    m_mapper->SaveState(again);
    EXPECT_EQ(again.Data(), writer.Data()) << "the loaded board saves the same state";

    // Byte offsets: the tag, 20 single registers from the program mode on,
    // 5 program banks, then the character banks, low byte first.
    struct Damage {
        const char* name;
        size_t offset;
        uint8_t value;
    };
    const Damage damages[] = {{"program mode 4", 4, 4}, {"ExRAM mode 7", 8, 7}, {"character bank past 10 bits", 4 + 20 + 5 + 1, 0x04}};
    for (const Damage& d : damages) {
        std::vector<uint8_t> bytes = writer.Data();
        bytes[d.offset] = d.value;
        CStateReader reader(bytes.data(), bytes.size());
        EXPECT_FALSE(m_mapper->LoadState(reader)) << d.name;
    }
    CStateReader cut(writer.Data().data(), writer.Data().size() - 1);
    EXPECT_FALSE(m_mapper->LoadState(cut)) << "a state cut short is refused";
}

// PCM read mode: every read of $8000-$BFFF sets the PCM value, a 0 read
// there raises the request instead ($5010 bit 7, withdrawn by the read),
// which interrupts only while $5010 bit 7 enables it. The board then sees
// those reads itself, so the CPU gets no kept cells for that range.
TEST_F(MMC5Test, PcmReadModeTakesProgramReadsAndRequestsOnAZero) {
    CMMC5Sound& sound = m_mapper->m_sound;
    // ROM bank 5 at $8000 and 6 at $C000: first bytes 5 and 6, second bytes 0.
    Write({{0x5114, 0x85}, {0x5116, 0x86}});
    ASSERT_NE(m_mapper->StoredBytes(CpuBus(), 0x8000), nullptr);
    CpuBus()->Read(0x8000);
    EXPECT_EQ(sound.m_pcm, 0) << "write mode: reads leave the value";

    Write({{0x5010, 0x81}});
    EXPECT_EQ(m_mapper->StoredBytes(CpuBus(), 0x8000), nullptr);
    EXPECT_NE(m_mapper->StoredBytes(CpuBus(), 0xC000), nullptr);
    EXPECT_EQ(CpuBus()->Read(0x8000), 5);
    EXPECT_EQ(sound.m_pcm, 5);
    CpuBus()->Read(0xC000);
    EXPECT_EQ(sound.m_pcm, 5) << "only $8000-$BFFF feed the channel";
    Write({{0x5011, 0x40}});
    EXPECT_EQ(sound.m_pcm, 5) << "$5011 is not written in read mode";
    EXPECT_FALSE(m_cpu->m_irqHeld);
    EXPECT_EQ(CpuBus()->Read(0x8001), 0);
    EXPECT_EQ(sound.m_pcm, 5) << "a 0 is no value";
    EXPECT_TRUE(m_cpu->m_irqHeld);

    // A state keeps the request.
    CStateWriter writer;
    m_mapper->SaveState(writer);
    m_system.Reset();
    EXPECT_FALSE(m_cpu->m_irqHeld);
    CStateReader reader(writer.Data().data(), writer.Data().size());
    ASSERT_TRUE(m_mapper->LoadState(reader));
    EXPECT_TRUE(m_cpu->m_irqHeld);

    EXPECT_EQ(CpuBus()->Read(0x5010), 0x80);
    EXPECT_FALSE(m_cpu->m_irqHeld);
    EXPECT_EQ(CpuBus()->Read(0x5010), 0x00) << "the read withdrew it";

    // Without the enable the request shows in $5010 but does not interrupt.
    Write({{0x5010, 0x01}});
    CpuBus()->Read(0x8001);
    EXPECT_FALSE(m_cpu->m_irqHeld);
    EXPECT_EQ(CpuBus()->Read(0x5010), 0x80);
    Write({{0x5010, 0x00}});
    EXPECT_NE(m_mapper->StoredBytes(CpuBus(), 0x8000), nullptr) << "write mode hands the cells out again";
}

// Our own MMC5 cartridge checks the board from the CPU's side (multiplier,
// every program mode, RAM through $6000 and $8000 and its protection,
// ExRAM as RAM, the squares' status) and reports by the $6000 protocol; it
// then draws with extended attributes, 8x16 sprites and a split at line 120.
TEST_F(MMC5Test, OurCartridgeChecksTheBoardAndSplitsTheScreen) {
    if (std::string(VARNIX_EXROM_ROM).empty()) GTEST_SKIP() << "the MMC5 cartridge was not built (no ca65/ld65)";
    ASSERT_TRUE(LoadPath(VARNIX_EXROM_ROM));
    for (int frame = 0; frame < 10; ++frame) m_system.m_clock->RunFrame();
    ASSERT_EQ(CpuBus()->Read(0x6001), 0xDE);
    ASSERT_EQ(CpuBus()->Read(0x6002), 0xB0);
    ASSERT_EQ(CpuBus()->Read(0x6003), 0x61);
    std::string text;
    for (uint16_t address = 0x6004; CpuBus()->Read(address) != 0; ++address) text.push_back(static_cast<char>(CpuBus()->Read(address)));
    EXPECT_EQ(CpuBus()->Read(0x6000), 0) << "the number of the first failed check; " << text;
    EXPECT_EQ(text, "MMC5 checks passed\n");
    // The interrupt handler, which switches to the fill tile, writes the
    // frame count (made odd) as the PCM level.
    m_mapper = GetComponentAs<CMMC5MemoryMapper>(&m_system, SLOT_MAPPER);
    EXPECT_EQ(m_mapper->m_sound.m_pcm & 1, 1) << "the scanline interrupt was served";
}

TEST_F(MMC5Test, ProgramRamSizeFromTheHeader) {
    struct Case {
        const char* name;
        ImageHeader header;
        uint8_t nes2Ram;  // byte 10 of a NES 2.0 header
        uint32_t ramBytes;
    };
    ImageHeader battery = WithMapper(ImageHeader{}, 5);
    battery.prgRomBanks = 2;
    battery.flags6 |= 0x02;
    ImageHeader nes2 = battery;
    nes2.flags7 |= 0x08;
    const Case cases[] = {
        {"iNES: 64 KB, enough for every board", battery, 0, 64 * 1024},
        {"NES 2.0: 32 KB with battery", nes2, 0x90, 32 * 1024},
        {"NES 2.0: 128 KB is more than the board reaches", nes2, 0xB0, 64 * 1024},
        {"NES 2.0: 16 KB", nes2, 0x80, 16 * 1024},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = MakeImage(c.header);
        image[10] = c.nes2Ram;
        ASSERT_TRUE(LoadBytes(image)) << c.name;
        ASSERT_NE(Block(SLOT_PRG_RAM), nullptr) << c.name;
        EXPECT_EQ(Block(SLOT_PRG_RAM)->m_size, c.ramBytes) << c.name;
    }
    // 16 KB are two 8 KB chips: bit 2 of the bank picks the chip.
    MarkBanks();
    struct Bank {
        uint8_t value;
        const char* shown;
    };
    for (const Bank& b : {Bank{0, "ram 0"}, Bank{3, "ram 0"}, Bank{4, "ram 1"}, Bank{7, "ram 1"}}) {
        CpuBus()->Write(0x5113, b.value);
        EXPECT_EQ(ProgramWindows()[0], b.shown) << int{b.value};
    }
}

// A NES 2.0 header may give the board no program RAM (as on ELROM): a RAM
// bank then floats on reads and loses writes, in every window that can
// hold RAM, ROM banks beside it still read.
TEST_F(MMC5Test, WithoutProgramRamTheRamBanksFloat) {
    ImageHeader header = WithMapper(ImageHeader{}, 5);
    header.prgRomBanks = 2;
    header.flags7 |= 0x08;
    ASSERT_TRUE(LoadBytes(MakeImage(header)));
    ASSERT_EQ(Block(SLOT_PRG_RAM), nullptr);
    MarkBanks();
    Write({{0x5100, 3}, {0x5102, 2}, {0x5103, 1}, {0x5113, 0}, {0x5114, 0x00}, {0x5115, 0x81}});
    for (uint16_t address : {0x6000, 0x7FFF, 0x8000, 0x9ABC}) {
        CpuBus()->Write(address, 0x5A);
        EXPECT_EQ(CpuBus()->Read(address), address >> 8) << std::hex << address;
    }
    EXPECT_EQ(ProgramWindows()[2], "rom 1") << "the ROM bank at $A000";
    EXPECT_EQ(ProgramWindows()[4], "rom 3") << "the last ROM bank at $E000";
}

// What a register setting plays, recorded through the APU's output: the
// pitch and the peak-to-peak level of the steady part of each half second.
class MMC5SoundTest : public MMC5Test {
protected:
    struct Tone {
        double hz;
        double peakToPeak;
    };

    // Runs the APU for half a second after the writes, with `toggle` (if
    // any) written every `togglePeriod` cycles, alternating its two values.
    Tone Play(const std::vector<Register>& writes, Register toggle = {0, 0}, uint8_t other = 0,
              int togglePeriod = 0) {
        m_system.Reset();
        m_sound.Rewind(static_cast<uint32_t>(m_sound.Stream().size()));
        Write(writes);
        CAPU* apu = m_system.m_apu;
        constexpr int CYCLES = 1789773 / 2;
        for (int cycle = 0; cycle < CYCLES; ++cycle) {
            if (togglePeriod > 0 && cycle % togglePeriod == 0) {
                CpuBus()->Write(toggle.address, (cycle / togglePeriod) % 2 == 0 ? toggle.value : other);
            }
            apu->ClockCpuCycle();
        }
        const std::vector<int16_t>& stream = m_sound.Stream();
        // The first 0.1 s let the output filters settle.
        std::vector<double> samples(stream.begin() + std::min<size_t>(4800, stream.size()), stream.end());
        Tone tone{0, 0};
        if (samples.size() < 4800) return tone;
        tone.hz = CFrequencyAnalysis(samples, 48000).PeakHz(100, 5000);
        tone.peakToPeak = *std::max_element(samples.begin(), samples.end()) - *std::min_element(samples.begin(), samples.end());
        return tone;
    }
};

TEST_F(MMC5SoundTest, SquaresPlayAtTheirPitchAsLoudAsTheConsolesAndPcmOnTheSampleCurve) {
    // Duty 50 %, constant volume 15, length halted, period $0FD: CPU / (16 x 254) = 440.40 Hz.
    const double expectedHz = 1789773.0 / (16 * 254);
    const Tone console = Play({{0x4015, 0x01}, {0x4000, 0xBF}, {0x4002, 0xFD}, {0x4003, 0x00}});
    const Tone square1 = Play({{0x5015, 0x01}, {0x5000, 0xBF}, {0x5002, 0xFD}, {0x5003, 0x00}});
    const Tone square2 = Play({{0x5015, 0x02}, {0x5004, 0xBF}, {0x5006, 0xFD}, {0x5007, 0x00}});
    const Tone both = Play({{0x5015, 0x03}, {0x5000, 0xBF}, {0x5002, 0xFD}, {0x5003, 0x00},
                            {0x5004, 0xBF}, {0x5006, 0xFD}, {0x5007, 0x00}});
    const Tone disabled = Play({{0x5015, 0x00}, {0x5000, 0xBF}, {0x5002, 0xFD}, {0x5003, 0x00}});
    std::printf("[ MMC5 ] console square %.3f Hz, %.0f; MMC5 square 1 %.3f Hz, %.0f; square 2 %.3f Hz, %.0f; both %.0f\n",
                console.hz, console.peakToPeak, square1.hz, square1.peakToPeak, square2.hz, square2.peakToPeak,
                both.peakToPeak);
    ASSERT_GT(console.peakToPeak, 1000);
    for (const Tone& tone : {square1, square2}) {
        EXPECT_NEAR(tone.hz, expectedHz, expectedHz * 0.001);
        EXPECT_NEAR(tone.peakToPeak / console.peakToPeak, 1.0, 0.02) << "as loud as the console's square";
    }
    // The two through the console's square curve, 95.52 / (8128 / n + 100):
    // both at 15 give 1.73 times one.
    const auto curve = [](double n) { return 95.52 / (8128.0 / n + 100.0); };
    EXPECT_NEAR(both.peakToPeak / square1.peakToPeak, curve(30) / curve(15), 0.01);
    EXPECT_LT(disabled.peakToPeak, 2) << "a disabled square loads no length";

    // PCM $20 / $E0 in the square's rhythm: the sample channel's curve,
    // 163.67 / (24329 / n + 100), at half the value, n = 16 and 112.
    const Tone pcm = Play({}, {0x5011, 0x20}, 0xE0, 2032);
    const Tone zeroIgnored = Play({{0x5011, 0xE0}}, {0x5011, 0x00}, 0xE0, 2032);
    const auto sampleCurve = [](double n) { return 163.67 / (24329.0 / n + 100.0); };
    std::printf("[ MMC5 ] PCM %.3f Hz, %.0f\n", pcm.hz, pcm.peakToPeak);
    EXPECT_NEAR(pcm.hz, expectedHz, expectedHz * 0.001);
    EXPECT_NEAR(pcm.peakToPeak / console.peakToPeak, (sampleCurve(112) - sampleCurve(16)) / curve(15), 0.03);
    EXPECT_LT(zeroIgnored.peakToPeak, 2) << "a PCM write of 0 changes nothing";
}

TEST_F(MMC5SoundTest, LengthCountersRunAt240HzAndShowInTheStatus) {
    // Length index 1 loads 254: about 1.06 s at 240 Hz; index 0 loads 10: 42 ms.
    Write({{0x5015, 0x03}, {0x5000, 0x1F}, {0x5003, 0x08}, {0x5004, 0x1F}, {0x5007, 0x00}});
    EXPECT_EQ(CpuBus()->Read(0x5015), 0x03);
    CAPU* apu = m_system.m_apu;
    int square2Ends = -1;
    for (int cycle = 0; cycle < 12 * 7457; ++cycle) {
        apu->ClockCpuCycle();
        if (square2Ends < 0 && (CpuBus()->Read(0x5015) & 2) == 0) square2Ends = cycle;
    }
    EXPECT_NEAR(square2Ends, 10 * 7457, 2) << "ten 240 Hz clocks";
    EXPECT_EQ(CpuBus()->Read(0x5015), 0x01);
    CpuBus()->Write(0x5015, 0x00);
    EXPECT_EQ(CpuBus()->Read(0x5015), 0x00) << "disabling clears the length";
}

// A request the poller finds is answered as a handler would: $5204 read, and
// $5203 moved on to a line 37 further down, so that a frame brings several
// requests and the compare changes mid-frame. The NMI is never taken.
void AnswerAsAHandler(CPollingConsole& console) {
    console.m_everyCycle = [&console](int64_t) { console.m_cpu->m_nmiRequest = false; };
    console.m_answer = [&console, compare = uint8_t{0}](int64_t) mutable {
        console.m_bus->Read(0x5204);
        compare = static_cast<uint8_t>((compare + 37) % 240);
        console.m_bus->Write(0x5203, compare);
    };
}

TEST(MMC5CounterTest, RequestsComeOnTheCycleTheTickByTickLoopShowsThem) {
    struct Case {
        const char* name;
        std::vector<Register> setup;
    };
    const Case cases[] = {
        {"background and sprites", {{0x2001, 0x18}, {0x5203, 1}, {0x5204, 0x80}}},
        {"8x16 sprites alone, NMI on", {{0x2000, 0xA0}, {0x2001, 0x10}, {0x5203, 120}, {0x5204, 0x80}}},
        {"the last line", {{0x2001, 0x08}, {0x5203, 239}, {0x5204, 0x80}}},
        {"disabled: the status alone", {{0x2001, 0x18}, {0x5203, 20}}},
    };
    ImageHeader header = WithMapper(ImageHeader{}, 5);
    header.prgRomBanks = 2;
    const std::vector<uint8_t> bytes = MakeImage(header);
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("varnix-mmc5-counter-" + std::to_string(getpid()) + ".nes");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
    for (const Case& c : cases) {
        for (int tvSystem : {TV_NTSC, TV_PAL}) {
            const std::string name = std::string(c.name) + (tvSystem == TV_PAL ? " (PAL)" : "");
            CPollingConsole fast(path.string(), tvSystem), plain(path.string(), tvSystem);
            ASSERT_TRUE(fast.m_loaded && plain.m_loaded) << name;
            for (CPollingConsole* console : {&fast, &plain}) {
                AnswerAsAHandler(*console);
                console->m_bus->Write(0x4017, 0x40);  // no frame interrupt
                for (const Register& r : c.setup) console->m_bus->Write(r.address, r.value);
            }
            for (int slice = 0; slice < 5; ++slice) {
                fast.RunSlice(true);
                plain.RunSlice(false);
            }
            const bool enabled = c.setup.back().address == 0x5204;
            EXPECT_EQ(plain.m_seen.empty(), !enabled) << name;
            EXPECT_TRUE(fast.m_seen == plain.m_seen)
                << name << ": " << fast.m_seen.size() << " requests against " << plain.m_seen.size()
                << (fast.m_seen.empty() || plain.m_seen.empty()
                        ? std::string()
                        : ", the first at " + std::to_string(fast.m_seen[0]) + " and " +
                              std::to_string(plain.m_seen[0]));
        }
    }
    std::filesystem::remove(path);
}

}  // namespace
