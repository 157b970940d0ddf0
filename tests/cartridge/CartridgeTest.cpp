#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cartridge/CartridgeFixture.h"
#include "cartridge/MMC1MemoryMapper.h"
#include "cartridge/MMC3MemoryMapper.h"
#include "cartridge/NoMemoryMapper.h"

namespace {

using CartridgeTest = CartridgeFixture;

std::vector<std::string> SizeLines(int ramKb, int romKb, int vromKb, int vramKb) {
    return {"- RAM: " + std::to_string(ramKb) + "kb", "- ROM: " + std::to_string(romKb) + "kb",
            "-VROM: " + std::to_string(vromKb) + "kb", "-VRAM: " + std::to_string(vramKb) + "kb"};
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(CartridgeTest, Mapper0ImageWritesTheSixLinesAndFillsItsSlots) {
    ImageHeader header;
    header.prgRomBanks = 2;
    const std::string path = WriteFile("Spiel Ä.nes", MakeImage(header));
    ASSERT_TRUE(LoadPath(path));
    const auto expected = Concat({"Loading cartridge \"" + path + "\"...", "- Mapper-ID is 0"}, SizeLines(0, 32, 8, 0));
    EXPECT_EQ(LogLines(), expected);
    EXPECT_TRUE(Cartridge().m_loaded);
    EXPECT_NE(GetComponentAs<CNoMemoryMapper>(&m_system, SLOT_MAPPER), nullptr);
    EXPECT_EQ(Block(SLOT_PRG_RAM), nullptr);
    ASSERT_NE(Block(SLOT_PRG_ROM), nullptr);
    EXPECT_EQ(Block(SLOT_PRG_ROM)->m_size, 32768u);
    ASSERT_NE(Block(SLOT_CHR_ROM), nullptr);
    EXPECT_EQ(Block(SLOT_CHR_ROM)->m_size, 8192u);
    EXPECT_EQ(Block(SLOT_CHR_RAM), nullptr);
}

TEST_F(CartridgeTest, UnsupportedMapperIsRefusedAfterTheMapperLine) {
    ImageHeader withRam;
    withRam.flags6 = 0x02;
    ASSERT_TRUE(LoadBytes(MakeImage(withRam), "previous.nes"));

    const std::string path = WriteFile("mapper2.nes", MakeImage(WithMapper(ImageHeader{}, 2)));
    m_log.str("");
    EXPECT_FALSE(Cartridge().Load(path));
    const std::vector<std::string> expected = {"Loading cartridge \"" + path + "\"...", "- Mapper-ID is 2"};
    EXPECT_EQ(LogLines(), expected);
    EXPECT_FALSE(Cartridge().m_loaded);
    for (int slot = SLOT_MAPPER; slot < SLOT_COUNT; ++slot) EXPECT_EQ(m_system.GetComponent(slot), nullptr) << slot;
    // The refused load left the previous cartridge gone, and nothing of it
    // on the buses: the menu's reset may run now.
    EXPECT_TRUE(NoPageOutsideFixedComponents());
    EXPECT_EQ(CpuBus()->Read(0x6000), 0x00);
    m_system.Reset();
}

TEST_F(CartridgeTest, HeaderRules) {
    struct Case {
        const char* name;
        ImageHeader header;
        int ramKb, vromKb, vramKb;
        int32_t mirroring, mapper, isPal;
    };
    const Case cases[] = {
        {"battery, byte 8 = 0: one RAM bank", {1, 1, 0x02, 0, 0, 0}, 8, 8, 0, MIRROR_HORIZONTAL, 0, 0},
        {"no battery, byte 8 = 2, mapper 0: no RAM", {1, 1, 0x00, 0, 2, 0}, 0, 8, 0, MIRROR_HORIZONTAL, 0, 0},
        {"no battery, byte 8 = 2, mapper 1: 8 KB", {1, 1, 0x10, 0, 2, 0}, 8, 8, 0, MIRROR_MAPPER, 1, 0},
        {"no battery, byte 8 = 2, mapper 4: 8 KB", {1, 1, 0x40, 0, 2, 0}, 8, 8, 0, MIRROR_MAPPER, 4, 0},
        {"battery, byte 8 = 4: 32 KB", {1, 1, 0x02, 0, 4, 0}, 32, 8, 0, MIRROR_HORIZONTAL, 0, 0},
        {"byte 5 = 0: character RAM", {1, 0, 0x01, 0, 0, 0}, 0, 0, 8, MIRROR_VERTICAL, 0, 0},
        {"bytes 6/7 = $10/$0F: mapper 1", {1, 1, 0x10, 0x0F, 0, 0}, 8, 8, 0, MIRROR_MAPPER, 1, 0},
        {"byte 6 = $09: four-screen wins", {1, 1, 0x09, 0, 0, 0}, 0, 8, 0, MIRROR_FOUR_SCREEN, 0, 0},
        {"byte 9 = $01: PAL", {1, 1, 0x00, 0, 0, 0x01}, 0, 8, 0, MIRROR_HORIZONTAL, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(LoadBytes(MakeImage(c.header)));
        const std::vector<std::string> lines = LogLines();
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_EQ(lines[1], "- Mapper-ID is " + std::to_string(c.mapper));
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), SizeLines(c.ramKb, 16, c.vromKb, c.vramKb));
        EXPECT_EQ(Cartridge().m_mirroring, c.mirroring);
        EXPECT_EQ(Cartridge().m_isPal, c.isPal);
        EXPECT_EQ(m_system.m_tvSystem, c.isPal ? TV_PAL : TV_NTSC);
        EXPECT_EQ(Block(SLOT_PRG_RAM) != nullptr, c.ramKb > 0);
        if (c.ramKb > 0) {
            EXPECT_EQ(Block(SLOT_PRG_RAM)->m_size, static_cast<uint32_t>(c.ramKb) * 1024);
        }
        EXPECT_EQ(Block(SLOT_CHR_ROM) != nullptr, c.vromKb > 0);
        EXPECT_EQ(Block(SLOT_CHR_RAM) != nullptr, c.vramKb > 0);
        // Byte 8 is kept as the program-RAM rule rewrote it (before a mapper
        // raises the bank count).
        EXPECT_EQ(Cartridge().m_header[8], (c.header.flags6 & 0x02) ? c.ramKb / 8 : 0);
    }
}

TEST_F(CartridgeTest, TrainerIsSkippedSoProgramRomStartsAtOffset528) {
    ImageHeader header;
    header.flags6 = 0x04;
    ASSERT_TRUE(LoadBytes(MakeImage(header)));
    EXPECT_TRUE(Cartridge().m_hasTrainer);
    for (uint16_t offset : {0x0000, 0x0001, 0x3FFF}) {
        EXPECT_EQ(CpuBus()->Read(static_cast<uint16_t>(0xC000 + offset)), PrgByte(offset)) << offset;
    }
    EXPECT_EQ(PpuBus()->Read(0x0000), ChrByte(0));
}

TEST_F(CartridgeTest, UnusableFilesAreRefusedWithOneReason) {
    ImageHeader shortPrg;
    std::vector<uint8_t> missingLastByte = MakeImage(shortPrg);
    missingLastByte.pop_back();
    ImageHeader trainer;
    trainer.flags6 = 0x04;
    std::vector<uint8_t> trainerNotThere = MakeImage(ImageHeader{});
    trainerNotThere[6] = 0x04;
    ImageHeader noPrg;
    noPrg.prgRomBanks = 0;
    ImageHeader mmc3;
    mmc3 = WithMapper(mmc3, 4);
    mmc3.chrRomBanks = 4;
    std::vector<uint8_t> mmc3Short = MakeImage(mmc3);
    mmc3Short.resize(mmc3Short.size() - 8192);
    ImageHeader hugeHeader;
    hugeHeader.prgRomBanks = 255;
    hugeHeader.chrRomBanks = 255;
    std::vector<uint8_t> hugeShort = MakeImage(ImageHeader{});
    hugeShort[4] = 255;
    hugeShort[5] = 255;

    const std::string cannotOpen = "- Refused: the file cannot be opened";
    const std::string shortHeader = "- Refused: the header is shorter than 16 bytes";
    const std::vector<std::string> mapper0 = {"- Mapper-ID is 0"};
    struct Case {
        const char* name;
        std::string path;
        std::vector<std::string> linesAfterLoading;
    };
    std::vector<Case> cases = {
        {"missing file", (m_folder / "absent.nes").string(), {cannotOpen}},
        {"a directory", m_folder.string(), {cannotOpen}},
        {"empty file", WriteFile("empty.nes", {}), {shortHeader}},
        {"15-byte header", WriteFile("15.nes", std::vector<uint8_t>(15, 0x4E)), {shortHeader}},
        {"no program ROM",
         WriteFile("noprg.nes", MakeImage(noPrg)),
         Concat(Concat(mapper0, SizeLines(0, 0, 8, 0)), {"- Refused: the header announces no program ROM"})},
        {"one byte short",
         WriteFile("short.nes", missingLastByte),
         Concat(Concat(mapper0, SizeLines(0, 16, 8, 0)),
                {"- Refused: the file holds fewer than the 24592 bytes its header announces"})},
        {"trainer announced, not there",
         WriteFile("trainer.nes", trainerNotThere),
         Concat(Concat(mapper0, SizeLines(0, 16, 8, 0)),
                {"- Refused: the file holds fewer than the 25104 bytes its header announces"})},
        {"mapper 4, character ROM cut",
         WriteFile("mmc3.nes", mmc3Short),
         Concat({"- Mapper-ID is 4"}, Concat(SizeLines(8, 16, 32, 0),
                                             {"- Refused: the file holds fewer than the 49168 bytes its header "
                                              "announces"}))},
        {"largest header, small body",
         WriteFile("huge.nes", hugeShort),
         Concat(Concat(mapper0, SizeLines(0, 4080, 2040, 0)),
                {"- Refused: the file holds fewer than the 6266896 bytes its header announces"})},
    };
    if (geteuid() != 0) {  // root reads files whatever their permissions
        const std::string locked = WriteFile("locked.nes", MakeImage(ImageHeader{}));
        std::filesystem::permissions(locked, std::filesystem::perms::none);
        cases.push_back({"no permission", locked, {cannotOpen}});
    }

    ImageHeader previous;
    previous.flags6 = 0x02;
    previous.chrRomBanks = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(LoadBytes(MakeImage(previous), "previous.nes"));
        m_log.str("");
        EXPECT_FALSE(Cartridge().Load(c.path));
        EXPECT_EQ(LogLines(), Concat({"Loading cartridge \"" + c.path + "\"..."}, c.linesAfterLoading));
        EXPECT_FALSE(Cartridge().m_loaded);
        for (int slot = SLOT_MAPPER; slot < SLOT_COUNT; ++slot) {
            EXPECT_EQ(m_system.GetComponent(slot), nullptr) << slot;
        }
        EXPECT_TRUE(NoPageOutsideFixedComponents());
    }
}

TEST_F(CartridgeTest, UnloadUnmapsEveryPageOfTheDestroyedComponents) {
    for (int mapper : {0, 1, 4}) {
        SCOPED_TRACE(mapper);
        ImageHeader header = WithMapper(ImageHeader{}, mapper);
        header.flags6 |= 0x02;  // program RAM
        header.chrRomBanks = 0;  // character RAM, written through the PPU bus
        ASSERT_TRUE(LoadBytes(MakeImage(header)));
        CpuBus()->Write(0x6000, 0x99);
        ASSERT_EQ(CpuBus()->Read(0x6000), 0x99);
        Cartridge().Unload();
        EXPECT_TRUE(NoPageOutsideFixedComponents());
        for (uint16_t address : {0x6000, 0x7FFF, 0x8000, 0xFFFC}) {
            EXPECT_EQ(CpuBus()->Read(address), address & 0xFF) << std::hex << address;
        }
        EXPECT_EQ(PpuBus()->Read(0x1234), 0x34);

        // The next cartridge has no program RAM: $6000-$7FFF stays unmapped.
        ASSERT_TRUE(LoadBytes(MakeImage(ImageHeader{})));
        EXPECT_EQ(CpuBus()->Read(0x6000), 0x00);
        EXPECT_EQ(CpuBus()->Read(0x7FFF), 0xFF);
        Cartridge().Unload();
    }
}

TEST_F(CartridgeTest, Mapper0ProgramRomLayout) {
    struct Case {
        uint8_t banks;
        uint16_t address;
        int expected;  // program ROM offset, or -1 for the unmapped low byte
    };
    const Case cases[] = {
        {1, 0xC000, 0x0000}, {1, 0xFFFC, 0x3FFC}, {1, 0xFFFD, 0x3FFD}, {1, 0x8000, -1},     {1, 0xBFFF, -1},
        {2, 0x8000, 0x0000}, {2, 0xBFFF, 0x3FFF}, {2, 0xC000, 0x4000}, {2, 0xFFFC, 0x7FFC},
        // 48 KB: the block's size AND (size - 1 = $BFFF) folds $C000-$FFFF
        // onto the first 16 KB; 64 KB: the first 32 KB.
        {3, 0x8000, 0x0000}, {3, 0xFFFF, 0x3FFF}, {4, 0xC000, 0x4000}, {4, 0xFFFF, 0x7FFF},
    };
    int loadedBanks = -1;
    for (const Case& c : cases) {
        if (c.banks != loadedBanks) {
            ImageHeader header;
            header.prgRomBanks = c.banks;
            ASSERT_TRUE(LoadBytes(MakeImage(header)));
            loadedBanks = c.banks;
        }
        const int expected = c.expected < 0 ? (c.address & 0xFF) : PrgByte(static_cast<uint32_t>(c.expected));
        EXPECT_EQ(CpuBus()->Read(c.address), expected) << int{c.banks} << " banks, $" << std::hex << c.address;
        CpuBus()->Write(c.address, static_cast<uint8_t>(~expected));
        EXPECT_EQ(CpuBus()->Read(c.address), expected) << "ROM written at $" << std::hex << c.address;
    }
}

TEST_F(CartridgeTest, Mapper0ProgramRamAndPatternMemory) {
    ImageHeader ram;
    ram.flags6 = 0x02;
    ram.prgRamBanks = 4;
    ASSERT_TRUE(LoadBytes(MakeImage(ram)));
    CpuBus()->Write(0x6000, 0x11);
    CpuBus()->Write(0x7FFF, 0x22);
    EXPECT_EQ(CpuBus()->Read(0x6000), 0x11);
    EXPECT_EQ(CpuBus()->Read(0x7FFF), 0x22);
    // Character ROM is read-only.
    EXPECT_EQ(PpuBus()->Read(0x1FFF), ChrByte(0x1FFF));
    PpuBus()->Write(0x1FFF, 0x00);
    EXPECT_EQ(PpuBus()->Read(0x1FFF), ChrByte(0x1FFF));

    ImageHeader chrRam;
    chrRam.chrRomBanks = 0;
    ASSERT_TRUE(LoadBytes(MakeImage(chrRam)));
    PpuBus()->Write(0x0000, 0x5A);
    PpuBus()->Write(0x1FFF, 0xA5);
    EXPECT_EQ(PpuBus()->Read(0x0000), 0x5A);
    EXPECT_EQ(PpuBus()->Read(0x1FFF), 0xA5);
    EXPECT_EQ(Block(SLOT_CHR_RAM)->Data()[0x1FFF], 0xA5);
}

TEST_F(CartridgeTest, Mapper0NametableMirroring) {
    struct Case {
        uint8_t flags6;
        std::vector<int> kilobytes;
    };
    const Case cases[] = {{0x00, {0, 0, 1, 1}}, {0x01, {0, 1, 0, 1}}};
    for (const Case& c : cases) {
        ImageHeader header;
        header.flags6 = c.flags6;
        ASSERT_TRUE(LoadBytes(MakeImage(header)));
        EXPECT_EQ(NametableKilobytes(PpuBus(), Block(SLOT_NAMETABLE_RAM)), c.kilobytes) << int{c.flags6};
    }
    // Through the bus: vertical mirroring shows a write at $2400 at $2C00 and $3400.
    PpuBus()->Write(0x2400, 0x77);
    EXPECT_EQ(PpuBus()->Read(0x2C00), 0x77);
    EXPECT_EQ(PpuBus()->Read(0x3400), 0x77);
}

TEST_F(CartridgeTest, Mapper0FourScreenLoadsWithNametablesUnmapped) {
    ImageHeader header;
    header.flags6 = 0x09;
    ASSERT_TRUE(LoadBytes(MakeImage(header)));
    EXPECT_TRUE(Cartridge().m_loaded);
    EXPECT_EQ(PpuBus()->Read(0x2345), 0x45);
    EXPECT_EQ(PpuBus()->Read(0x0000), ChrByte(0));
    EXPECT_EQ(CpuBus()->Read(0xC000), PrgByte(0));
}

TEST_F(CartridgeTest, CreateMapperPlacesTheMapperOfTheNumber) {
    for (int number : {0, 1, 2, 3, 4, 5, 255}) {
        Cartridge().m_mapperNumber = number;
        CMemoryMapper* mapper = Cartridge().CreateMapper();
        EXPECT_EQ(m_system.GetComponent(SLOT_MAPPER), mapper) << number;
        const bool expectedClass = number == 0   ? dynamic_cast<CNoMemoryMapper*>(mapper) != nullptr
                                   : number == 1 ? dynamic_cast<CMMC1MemoryMapper*>(mapper) != nullptr
                                   : number == 4 ? dynamic_cast<CMMC3MemoryMapper*>(mapper) != nullptr
                                                 : mapper == nullptr;
        EXPECT_TRUE(expectedClass) << number;
        Cartridge().Unload();
    }
}

}  // namespace
