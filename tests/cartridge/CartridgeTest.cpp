/*
 * Loads generated images through the cartridge loader and compares the exact log lines, the memory
 * blocks in the system's slots and the bytes seen on the CPU and PPU buses with what the header
 * announces. LoadPath unloads the old cartridge before it loads, so tests that expect a refused
 * file to leave the running cartridge alone call Load directly. ROM bytes are computed from their
 * offset, so a read tells which part of the file a window shows. The last test uses no file and
 * asks CreateMapper for a board straight from a mapper number and a character ROM size.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cartridge/Action53MemoryMapper.h"
#include "cartridge/AxROMMemoryMapper.h"
#include "cartridge/BNROMMemoryMapper.h"
#include "cartridge/CNROMMemoryMapper.h"
#include "cartridge/CartridgeFixture.h"
#include "cartridge/ColorDreamsMemoryMapper.h"
#include "cartridge/GxROMMemoryMapper.h"
#include "cartridge/Irem74HC161MemoryMapper.h"
#include "cartridge/MMC1MemoryMapper.h"
#include "cartridge/MMC2MemoryMapper.h"
#include "cartridge/MMC3MemoryMapper.h"
#include "cartridge/MMC5MemoryMapper.h"
#include "cartridge/Namco175MemoryMapper.h"
#include "cartridge/NoMemoryMapper.h"
#include "cartridge/Unrom180MemoryMapper.h"
#include "cartridge/UxROMMemoryMapper.h"

namespace {

using CartridgeTest = CartridgeFixture;

// Each instance has the plain signature bool(const CMemoryMapper*), so a table can hold it as a
// function pointer. A null mapper gives false, since dynamic_cast of null is null.
template <typename Board>
bool IsBoard(const CMemoryMapper* mapper) {
    return dynamic_cast<const Board*>(mapper) != nullptr;
}

// The texts are compared whole with the log, so the missing space after the dash in the last two
// belongs to the expected format.
std::vector<std::string> SizeLines(int ramKb, int romKb, int vromKb, int vramKb) {
    return {"- RAM: " + std::to_string(ramKb) + "kb", "- ROM: " + std::to_string(romKb) + "kb",
            "-VROM: " + std::to_string(vromKb) + "kb", "-VRAM: " + std::to_string(vramKb) + "kb"};
}

// The first list is taken by value and extended, so neither of the caller's lists changes.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(CartridgeTest, Mapper0ImageWritesTheSixLinesAndFillsItsSlots) {
    ImageHeader header;
    header.prgRomBanks = 2;
    // The space and the non-ASCII letter check that the loader opens such a path and logs it
    // unchanged.
    const std::string path = WriteFile("Spiel Ä.nes", MakeImage(header));
    ASSERT_TRUE(LoadPath(path));
    // Two program banks of 16 KB give 32, one character bank gives 8, and both RAM sizes are 0
    // without a battery and with character ROM present. Comparing the whole list also fails on an
    // extra line.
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

TEST_F(CartridgeTest, UnsupportedMapperIsRefusedAfterTheMapperLineAndTheLoadedOneStays) {
    ImageHeader withRam;
    // The battery bit gives the first cartridge program RAM. The byte written there later is in no
    // image file, so finding it again shows that the same RAM block is still mapped.
    withRam.flags6 = 0x02;
    ASSERT_TRUE(LoadBytes(MakeImage(withRam), "previous.nes"));
    CpuBus()->Write(0x6000, 0x99);
    const CSystemComponent* previousMapper = m_system.GetComponent(SLOT_MAPPER);

    struct Case {
        const char* name;
        ImageHeader header;
        const char* mapperLine;
        const char* reason;
    };
    // The same mapper number is accepted or refused by the character ROM size: two banks are 16
    // KB, above the 8 KB limit named in the reason.
    ImageHeader nina = WithMapper(ImageHeader{}, 34);
    nina.chrRomBanks = 2;
    const Case cases[] = {
        {"mapper 6", WithMapper(ImageHeader{}, 6), "- Mapper-ID is 6", "Mapper 6 is not supported."},
        {"mapper 255", WithMapper(ImageHeader{}, 255), "- Mapper-ID is 255", "Mapper 255 is not supported."},
        {"mapper 34 with 16 KB of character ROM", nina, "- Mapper-ID is 34",
         "Mapper 34 with more than 8 KB of character ROM is not supported."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteFile("refused.nes", MakeImage(c.header));
        m_log.str("");
        // Load is called directly because LoadPath would first unload the cartridge whose survival
        // is checked below.
        EXPECT_FALSE(Cartridge().Load(path));
        const std::vector<std::string> expected = {"Loading cartridge \"" + path + "\"...", c.mapperLine};
        EXPECT_EQ(LogLines(), expected);
        EXPECT_EQ(Cartridge().m_refusal, c.reason);
        // The cartridge loaded before runs on as it was.
        EXPECT_TRUE(Cartridge().m_loaded);
        EXPECT_EQ(Cartridge().m_mapperNumber, 0);
        // Comparing the pointer shows that the mapper object was kept, not replaced by an equal
        // one.
        EXPECT_EQ(m_system.GetComponent(SLOT_MAPPER), previousMapper);
        EXPECT_EQ(CpuBus()->Read(0x6000), 0x99);
        EXPECT_EQ(CpuBus()->Read(0xC000), PrgByte(0));
    }
    ASSERT_TRUE(LoadBytes(MakeImage(ImageHeader{})));
    EXPECT_EQ(Cartridge().m_refusal, "") << "a load that succeeds clears the reason";
}

TEST_F(CartridgeTest, HeaderRules) {
    struct Case {
        const char* name;
        ImageHeader header;
        int ramKb, vromKb, vramKb;
        int32_t mirroring, mapper, isPal;
    };
    // The inner braces fill ImageHeader in its field order: program banks, character banks, then
    // bytes 6, 7, 8 and 9. The numbers after them are the expected RAM, VROM and VRAM sizes in KB,
    // then mirroring, mapper and PAL flag.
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
        // The loading line, the mapper line and four size lines. The fatal check also protects the
        // indexing below from a shorter log.
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_EQ(lines[1], "- Mapper-ID is " + std::to_string(c.mapper));
        // The program ROM size is fixed at 16 because every case announces one bank.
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

// A raw header followed by program and character ROM of the given sizes.
std::vector<uint8_t> RawImage(std::vector<uint8_t> header, uint32_t prgBytes, uint32_t chrBytes) {
    // Table entries may stop after the last byte that matters; a 9-byte header gets seven zero
    // bytes here, so the program ROM starts at offset 16.
    header.resize(INES_HEADER_BYTES, 0);
    for (uint32_t offset = 0; offset < prgBytes; ++offset) header.push_back(PrgByte(offset));
    for (uint32_t offset = 0; offset < chrBytes; ++offset) header.push_back(ChrByte(offset));
    return header;
}

TEST_F(CartridgeTest, Nes2AndArchaicHeaders) {
    struct Case {
        const char* name;
        std::vector<uint8_t> header;
        uint32_t prgBytes, chrBytes;
        std::vector<std::string> linesAfterLoading;
        int32_t isPal;
    };
    // Some of the sizes worked out: low byte 0x02 with high nibble 1 is 0x102 = 258 program banks,
    // 4128 KB. With nibble F the size byte splits into exponent and multiplier: (12 << 2) | 1 is
    // 4096 x 3 = 12288 bytes. A RAM nibble of 7 is 64 << 7 = 8 KB, and 9 is 32 KB. The two
    // oversized headers announce 2^27 bytes = 128 MB and 2^25 x 3 = 96 MB.
    const Case cases[] = {
        {"NES 2.0, mapper 2 with submapper 1",
         {'N', 'E', 'S', 0x1A, 2, 0, 0x21, 0x08, 0x10},
         32768, 0,
         Concat({"- Mapper-ID is 2"}, SizeLines(0, 32, 0, 8)), 0},
        {"NES 2.0, size MSBs in byte 9, which says nothing of PAL",
         {'N', 'E', 'S', 0x1A, 0x02, 0x00, 0x00, 0x08, 0x00, 0x11},
         258 * 16384, 256 * 8192,
         Concat({"- Mapper-ID is 0"}, SizeLines(0, 4128, 2048, 0)), 0},
        {"NES 2.0, exponent sizes: 2^13 x 1 and 2^12 x 3",
         {'N', 'E', 'S', 0x1A, 13 << 2, (12 << 2) | 1, 0x00, 0x08, 0x00, 0xFF},
         8192, 12288,
         Concat({"- Mapper-ID is 0"}, SizeLines(0, 8, 12, 0)), 0},
        {"NES 2.0, PAL in byte 12, 8 KB of RAM in byte 10 without a battery",
         {'N', 'E', 'S', 0x1A, 1, 1, 0x00, 0x08, 0x00, 0x00, 0x07, 0x00, 0x01},
         16384, 8192,
         Concat({"- Mapper-ID is 0"}, SizeLines(8, 16, 8, 0)), 1},
        {"NES 2.0, 32 KB of battery RAM, Dendy timing runs as NTSC and says so",
         {'N', 'E', 'S', 0x1A, 1, 1, 0x02, 0x08, 0x00, 0x00, 0x90, 0x00, 0x03},
         16384, 8192,
         Concat(Concat({"- Mapper-ID is 0"}, SizeLines(32, 16, 8, 0)),
                {"- Timing: Dendy, which is not emulated: the cartridge runs as NTSC"}),
         0},
        {"NES 2.0, 32 KB of character RAM in byte 11",
         {'N', 'E', 'S', 0x1A, 2, 0, 0x00, 0x08, 0x00, 0x00, 0x00, 0x09},
         32768, 0,
         Concat({"- Mapper-ID is 0"}, SizeLines(0, 32, 0, 32)), 0},
        {"NES 2.0, 2 KB of character RAM made 8 KB",
         {'N', 'E', 'S', 0x1A, 2, 0, 0x00, 0x08, 0x00, 0x00, 0x00, 0x05},
         32768, 0,
         Concat({"- Mapper-ID is 0"}, SizeLines(0, 32, 0, 8)), 0},
        {"NES 2.0, character ROM beside a RAM size in byte 11",
         {'N', 'E', 'S', 0x1A, 2, 1, 0x00, 0x08, 0x00, 0x00, 0x00, 0x09},
         32768, 8192,
         Concat({"- Mapper-ID is 0"}, SizeLines(0, 32, 8, 0)), 0},
        {"NES 2.0, an MMC1 without RAM in byte 10 has none",
         {'N', 'E', 'S', 0x1A, 2, 1, 0x10, 0x08},
         32768, 8192,
         Concat({"- Mapper-ID is 1"}, SizeLines(0, 32, 8, 0)), 0},
        {"NES 2.0, mapper 256 refused by number",
         {'N', 'E', 'S', 0x1A, 1, 1, 0x00, 0x08, 0x01},
         16384, 8192,
         {"- Mapper-ID is 256"}, 0},
        {"NES 2.0, mapper 4095 refused by number",
         {'N', 'E', 'S', 0x1A, 1, 1, 0xF0, 0xF8, 0x0F},
         16384, 8192,
         {"- Mapper-ID is 4095"}, 0},
        {"NES 2.0, exponent form past 64 MB",
         {'N', 'E', 'S', 0x1A, 27 << 2, 0, 0x00, 0x08, 0x00, 0x0F},
         0, 0,
         {"- Refused: The header announces more than 64 MB of program ROM."}, 0},
        {"NES 2.0, character ROM past 32 MB",
         {'N', 'E', 'S', 0x1A, 1, (25 << 2) | 1, 0x00, 0x08, 0x00, 0xF0},
         0, 0,
         {"- Refused: The header announces more than 32 MB of character ROM."}, 0},
        {"archaic: a tool's name in bytes 7-15, mapper from byte 6 alone, NTSC",
         {'N', 'E', 'S', 0x1A, 2, 1, 0x10, 'D', 'i', 's', 'k', 'D', 'u', 'd', 'e', '!'},
         32768, 8192,
         Concat({"- Mapper-ID is 1"}, SizeLines(8, 32, 8, 0)), 0},
        {"archaic: garbage only in byte 15",
         {'N', 'E', 'S', 0x1A, 1, 1, 0x23, 0x40, 0x04, 0x01, 0, 0, 0, 0, 0, 0x01},
         16384, 8192,
         Concat({"- Mapper-ID is 2"}, SizeLines(8, 16, 8, 0)), 0},
        {"iNES: bytes 12-15 clear, byte 7 gives the high nibble",
         {'N', 'E', 'S', 0x1A, 1, 1, 0x20, 0x40, 0x00, 0x01},
         16384, 8192,
         Concat({"- Mapper-ID is 66"}, SizeLines(0, 16, 8, 0)), 1},
        {"NES 2.0, timing 2 (either) runs as NTSC",
         {'N', 'E', 'S', 0x1A, 1, 1, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x02},
         16384, 8192,
         Concat({"- Mapper-ID is 0"}, SizeLines(0, 16, 8, 0)), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteFile("header.nes", RawImage(c.header, c.prgBytes, c.chrBytes));
        // A successful load logs the mapper line and four size lines, with one more for Dendy
        // timing, so five is the least. Each refused case lists a single line, which leaves no
        // need for a separate flag.
        const bool loads = c.linesAfterLoading.size() >= 5;
        EXPECT_EQ(LoadPath(path), loads);
        EXPECT_EQ(LogLines(), Concat({"Loading cartridge \"" + path + "\"..."}, c.linesAfterLoading));
        // Refused cases have no blocks to look at, since LoadPath unloaded the cartridge before
        // them. Two of them also have prgBytes = 0, for which prgBytes - 1 would wrap.
        if (!loads) continue;
        EXPECT_EQ(Cartridge().m_isPal, c.isPal);
        EXPECT_EQ(Block(SLOT_PRG_ROM)->m_size, c.prgBytes);
        // The last byte of each ROM came from the end of its part of the file.
        EXPECT_EQ(Block(SLOT_PRG_ROM)->Data()[c.prgBytes - 1], PrgByte(c.prgBytes - 1));
        // Without character ROM the slot is empty and Block returns null, so the size must be
        // tested first.
        if (c.chrBytes > 0) {
            EXPECT_EQ(Block(SLOT_CHR_ROM)->m_size, c.chrBytes);
            EXPECT_EQ(Block(SLOT_CHR_ROM)->Data()[c.chrBytes - 1], ChrByte(c.chrBytes - 1));
        }
    }
    // Index 9 is the mapper 256 entry; a case inserted before it would shift the index. The reason
    // is checked apart because the log of an unsupported mapper ends at the mapper line and
    // doesn't contain it.
    const std::string refusedPath = WriteFile("mapper256.nes", RawImage(cases[9].header, 16384, 8192));
    EXPECT_FALSE(Cartridge().Load(refusedPath));
    EXPECT_EQ(Cartridge().m_refusal, "Mapper 256 is not supported.");
}

TEST_F(CartridgeTest, Nes2ProgramRomSmallerThanItsWindowRepeats) {
    // 8 KB of program ROM on mapper 0 and on UxROM: every window shows it again.
    for (uint8_t byte6 : {0x00, 0x20}) {
        SCOPED_TRACE(int{byte6});
        // Size byte 13 << 2 with the low nibble of byte 9 at F means 2^13 = 8192 bytes. Byte 6 =
        // 0x00 selects mapper 0 and 0x20 selects mapper 2.
        ASSERT_TRUE(LoadBytes(RawImage({'N', 'E', 'S', 0x1A, 13 << 2, 0, byte6, 0x08, 0, 0x0F}, 8192, 0)));
        for (uint16_t address : {0xC000, 0xE000, 0xFFFF}) {
            // The mask keeps the offset inside 8 KB: $C000 and $E000 both give offset 0, and $FFFF
            // gives 0x1FFF.
            EXPECT_EQ(CpuBus()->Read(address), PrgByte(address & 0x1FFFu)) << std::hex << address;
        }
    }
    // The last image of the loop, mapper 2, is still loaded here.
    EXPECT_EQ(CpuBus()->Read(0x8123), PrgByte(0x0123)) << "UxROM's switched window repeats it too";
}

TEST_F(CartridgeTest, TrainerIsSkippedSoProgramRomStartsAtOffset528) {
    ImageHeader header;
    header.flags6 = 0x04;
    // The 512 trainer bytes after the 16-byte header are all 0xEE. If they were taken for program
    // ROM, $C000 would read 0xEE instead of PrgByte(0) = 0.
    ASSERT_TRUE(LoadBytes(MakeImage(header)));
    EXPECT_TRUE(Cartridge().m_hasTrainer);
    for (uint16_t offset : {0x0000, 0x0001, 0x3FFF}) {
        EXPECT_EQ(CpuBus()->Read(static_cast<uint16_t>(0xC000 + offset)), PrgByte(offset)) << offset;
    }
    // Character ROM follows the program ROM in the file, so a trainer counted wrongly would shift
    // it too.
    EXPECT_EQ(PpuBus()->Read(0x0000), ChrByte(0));
}

TEST_F(CartridgeTest, UnusableFilesAreRefusedWithOneReasonAndTheLoadedOneStays) {
    ImageHeader shortPrg;
    std::vector<uint8_t> missingLastByte = MakeImage(shortPrg);
    // The full image has 16 + 16384 + 8192 = 24592 bytes; dropping one gives the 24591 in the
    // expected reason.
    missingLastByte.pop_back();
    std::vector<uint8_t> trainerNotThere = MakeImage(ImageHeader{});
    // Only the flag is set, after the image was built, so no trainer bytes exist. The announced
    // size grows by 512 to 25104.
    trainerNotThere[6] = 0x04;
    ImageHeader noPrg;
    noPrg.prgRomBanks = 0;
    ImageHeader mmc3 = WithMapper(ImageHeader{}, 4);
    mmc3.chrRomBanks = 4;
    std::vector<uint8_t> mmc3Short = MakeImage(mmc3);
    // Four character banks announce 16 + 16384 + 32768 = 49168 bytes; cutting the last 8 KB leaves
    // 40976.
    mmc3Short.resize(mmc3Short.size() - 8192);
    std::vector<uint8_t> hugeShort = MakeImage(ImageHeader{});
    // 255 banks of each kind announce 16 + 255 x (16384 + 8192) = 6266896 bytes, while the body
    // stays at its small size.
    hugeShort[4] = 255;
    hugeShort[5] = 255;
    std::vector<uint8_t> noSignature = MakeImage(ImageHeader{});
    noSignature[3] = 0x1B;
    std::vector<uint8_t> randomBytes(40000);
    // A fixed formula keeps the content the same in every run. Its first byte is 0 rather than
    // 'N', so the signature can't match by chance.
    for (size_t i = 0; i < randomBytes.size(); ++i) randomBytes[i] = static_cast<uint8_t>(i * 7919 >> 3);

    const std::string shortHeader = "The file ends inside its 16-byte header.";
    const char* const mapper0 = "- Mapper-ID is 0";
    struct Case {
        const char* name;
        std::string path;
        const char* mapperLine;  // null: none
        std::string reason;
    };
    // The files are written while the list is built, and reusing a name would overwrite an earlier
    // case. A null mapper line marks files that are refused before a mapper number is logged. The
    // list isn't const because one case is added only for some users.
    std::vector<Case> cases = {
        {"missing file", (m_folder / "absent.nes").string(), nullptr, "The file does not exist."},
        {"a directory", m_folder.string(), nullptr, "This is a folder, not a file."},
        {"a device", "/dev/null", nullptr, "This is not a regular file."},
        {"empty file", WriteFile("empty.nes", {}), nullptr, "The file is empty."},
        {"15-byte header", WriteFile("15.nes", {'N', 'E', 'S', 0x1A, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}), nullptr,
         shortHeader},
        {"3 bytes of the signature", WriteFile("3.nes", {'N', 'E', 'S'}), nullptr, shortHeader},
        {"no signature", WriteFile("nosig.nes", noSignature), nullptr, "This is not an iNES file."},
        {"random bytes", WriteFile("random.nes", randomBytes), nullptr, "This is not an iNES file."},
        {"no program ROM", WriteFile("noprg.nes", MakeImage(noPrg)), mapper0, "The header announces no program ROM."},
        {"one byte short", WriteFile("short.nes", missingLastByte), mapper0,
         "The file holds 24591 of the 24592 bytes its header announces."},
        {"trainer announced, not there", WriteFile("trainer.nes", trainerNotThere), mapper0,
         "The file holds 24592 of the 25104 bytes its header announces."},
        {"mapper 4, character ROM cut", WriteFile("mmc3.nes", mmc3Short), "- Mapper-ID is 4",
         "The file holds 40976 of the 49168 bytes its header announces."},
        {"largest header, small body", WriteFile("huge.nes", hugeShort), mapper0,
         "The file holds 24592 of the 6266896 bytes its header announces."},
    };
    if (geteuid() != 0) {  // root reads files whatever their permissions
        const std::string locked = WriteFile("locked.nes", MakeImage(ImageHeader{}));
        std::filesystem::permissions(locked, std::filesystem::perms::none);
        cases.push_back({"no permission", locked, nullptr, "The file cannot be opened: Permission denied."});
    }

    // Battery RAM and character RAM give both buses a writable place for a marker, so a refused
    // image that touched either memory would show.
    ImageHeader previous;
    previous.flags6 = 0x02;
    previous.chrRomBanks = 0;
    ASSERT_TRUE(LoadBytes(MakeImage(previous), "previous.nes"));
    CpuBus()->Write(0x6000, 0x99);
    PpuBus()->Write(0x0000, 0x77);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.str("");
        // Load without a prior unload; LoadPath would destroy the cartridge under test. The log is
        // cleared by hand for the same reason.
        EXPECT_FALSE(Cartridge().Load(c.path));
        std::vector<std::string> expected = {"Loading cartridge \"" + c.path + "\"..."};
        if (c.mapperLine != nullptr) expected.push_back(c.mapperLine);
        // These refusals are logged with the same text that m_refusal holds, as the last line.
        expected.push_back("- Refused: " + c.reason);
        EXPECT_EQ(LogLines(), expected);
        EXPECT_EQ(Cartridge().m_refusal, c.reason);
        // Nothing of the refused image reached the cartridge that runs.
        EXPECT_TRUE(Cartridge().m_loaded);
        EXPECT_EQ(Cartridge().m_prgRamBanks, 1);
        EXPECT_EQ(Cartridge().m_chrRamBanks, 1);
        EXPECT_EQ(CpuBus()->Read(0x6000), 0x99);
        EXPECT_EQ(PpuBus()->Read(0x0000), 0x77);
        EXPECT_EQ(CpuBus()->Read(0xC000), PrgByte(0));
    }
}

TEST_F(CartridgeTest, UnloadUnmapsEveryPageOfTheDestroyedComponents) {
    // Mappers 0, 1 and 4 are three different boards, and each must give back the pages it mapped.
    for (int mapper : {0, 1, 4}) {
        SCOPED_TRACE(mapper);
        ImageHeader header = WithMapper(ImageHeader{}, mapper);
        header.flags6 |= 0x02;  // program RAM
        header.chrRomBanks = 0;  // character RAM, written through the PPU bus
        ASSERT_TRUE(LoadBytes(MakeImage(header)));
        CpuBus()->Write(0x6000, 0x99);
        // Shows that the RAM was really mapped, so that the reads after the unload prove a change.
        ASSERT_EQ(CpuBus()->Read(0x6000), 0x99);
        Cartridge().Unload();
        // The bus tables hold plain pointers to components. A page left behind would point to a
        // destroyed object, which a read need not reveal, so the tables themselves are searched
        // first.
        EXPECT_TRUE(NoPageOutsideFixedComponents());
        for (uint16_t address : {0x6000, 0x7FFF, 0x8000, 0xFFFC}) {
            // An unmapped read returns the low byte of the address: $7FFF gives 0xFF and $FFFC
            // gives 0xFC.
            EXPECT_EQ(CpuBus()->Read(address), address & 0xFF) << std::hex << address;
        }
        EXPECT_EQ(PpuBus()->Read(0x1234), 0x34);

        // The next cartridge has no program RAM: $6000-$7FFF stays unmapped.
        ASSERT_TRUE(LoadBytes(MakeImage(ImageHeader{})));
        // The low address byte again, not the 0x99 that the previous cartridge's RAM held at this
        // address.
        EXPECT_EQ(CpuBus()->Read(0x6000), 0x00);
        EXPECT_EQ(CpuBus()->Read(0x7FFF), 0xFF);
        Cartridge().Unload();
    }
}

TEST_F(CartridgeTest, Mapper0ProgramRomLayout) {
    struct Case {
        uint8_t banks;
        uint16_t address;
        int expected;  // program ROM offset
    };
    // Offset 0x1234 holds 0x34 ^ 4 = 0x30, while an unmapped $9234 would read 0x34. With 48 KB,
    // $FFFF is offset 0x7FFF in the window, and 0x7FFF AND 0xBFFF = 0x3FFF.
    const Case cases[] = {
        // 16 KB: $8000-$BFFF repeats $C000-$FFFF (offsets past the first
        // kilobyte, where a byte differs from the unmapped low byte).
        {1, 0xC000, 0x0000}, {1, 0xFFFC, 0x3FFC}, {1, 0xFFFD, 0x3FFD}, {1, 0x9234, 0x1234}, {1, 0xBFFF, 0x3FFF},
        {2, 0x8000, 0x0000}, {2, 0xBFFF, 0x3FFF}, {2, 0xC000, 0x4000}, {2, 0xFFFC, 0x7FFC},
        // 48 KB: the block's size AND (size - 1 = $BFFF) folds $C000-$FFFF
        // onto the first 16 KB; 64 KB: the first 32 KB.
        {3, 0x8000, 0x0000}, {3, 0xFFFF, 0x3FFF}, {4, 0xC000, 0x4000}, {4, 0xFFFF, 0x7FFF},
    };
    int loadedBanks = -1;
    for (const Case& c : cases) {
        // A new image is loaded only when the bank count changes; the start value -1 matches no
        // count, so the first case always loads.
        if (c.banks != loadedBanks) {
            ImageHeader header;
            header.prgRomBanks = c.banks;
            ASSERT_TRUE(LoadBytes(MakeImage(header)));
            loadedBanks = c.banks;
        }
        const int expected = PrgByte(static_cast<uint32_t>(c.expected));
        EXPECT_EQ(CpuBus()->Read(c.address), expected) << int{c.banks} << " banks, $" << std::hex << c.address;
        // The complement differs from the expected byte in every bit, so a write that reached the
        // ROM would be seen by the next read.
        CpuBus()->Write(c.address, static_cast<uint8_t>(~expected));
        EXPECT_EQ(CpuBus()->Read(c.address), expected) << "ROM written at $" << std::hex << c.address;
    }
}

TEST_F(CartridgeTest, Mapper0ProgramRamAndPatternMemory) {
    ImageHeader ram;
    ram.flags6 = 0x02;
    // Byte 8 = 4 with a battery gives 32 KB, of which $6000-$7FFF shows 8 KB; the two writes test
    // both ends of that window.
    ram.prgRamBanks = 4;
    ASSERT_TRUE(LoadBytes(MakeImage(ram)));
    CpuBus()->Write(0x6000, 0x11);
    CpuBus()->Write(0x7FFF, 0x22);
    EXPECT_EQ(CpuBus()->Read(0x6000), 0x11);
    EXPECT_EQ(CpuBus()->Read(0x7FFF), 0x22);
    // Character ROM is read-only.
    EXPECT_EQ(PpuBus()->Read(0x1FFF), ChrByte(0x1FFF));
    // ChrByte(0x1FFF) is (7 ^ 0xFF) ^ 0x5A = 0xA2, so a 0 that got through would be noticed.
    PpuBus()->Write(0x1FFF, 0x00);
    EXPECT_EQ(PpuBus()->Read(0x1FFF), ChrByte(0x1FFF));

    ImageHeader chrRam;
    chrRam.chrRomBanks = 0;
    ASSERT_TRUE(LoadBytes(MakeImage(chrRam)));
    PpuBus()->Write(0x0000, 0x5A);
    PpuBus()->Write(0x1FFF, 0xA5);
    EXPECT_EQ(PpuBus()->Read(0x0000), 0x5A);
    EXPECT_EQ(PpuBus()->Read(0x1FFF), 0xA5);
    // Reading the block without the bus shows that the pattern memory is the cartridge's own RAM,
    // with PPU address and block offset equal.
    EXPECT_EQ(Block(SLOT_CHR_RAM)->Data()[0x1FFF], 0xA5);
}

TEST_F(CartridgeTest, Mapper0NametableMirroring) {
    struct Case {
        uint8_t flags6;
        std::vector<int> kilobytes;
    };
    // Bit 0 of byte 6 chooses the layout: clear pairs $2000 with $2400 and $2800 with $2C00, set
    // pairs $2000 with $2800 and $2400 with $2C00.
    const Case cases[] = {{0x00, {0, 0, 1, 1}}, {0x01, {0, 1, 0, 1}}};
    for (const Case& c : cases) {
        ImageHeader header;
        header.flags6 = c.flags6;
        ASSERT_TRUE(LoadBytes(MakeImage(header)));
        EXPECT_EQ(NametableKilobytes(PpuBus(), Block(SLOT_NAMETABLE_RAM)), c.kilobytes) << int{c.flags6};
    }
    // Through the bus: vertical mirroring shows a write at $2400 at $2C00 and $3400.
    PpuBus()->Write(0x2400, 0x77);
    // This relies on the loop's last image, the one with vertical mirroring, being still loaded.
    EXPECT_EQ(PpuBus()->Read(0x2C00), 0x77);
    EXPECT_EQ(PpuBus()->Read(0x3400), 0x77);
}

TEST_F(CartridgeTest, Mapper0FourScreenLoadsWithNametablesUnmapped) {
    ImageHeader header;
    // 0x09 sets the vertical mirroring bit as well as the four-screen bit, and the latter decides.
    header.flags6 = 0x09;
    ASSERT_TRUE(LoadBytes(MakeImage(header)));
    EXPECT_TRUE(Cartridge().m_loaded);
    // The low address byte 0x45 comes back because no component answers at this nametable address,
    // while pattern memory and program ROM are mapped as usual.
    EXPECT_EQ(PpuBus()->Read(0x2345), 0x45);
    EXPECT_EQ(PpuBus()->Read(0x0000), ChrByte(0));
    EXPECT_EQ(CpuBus()->Read(0xC000), PrgByte(0));
}

TEST_F(CartridgeTest, CreateMapperPlacesTheBoardOfTheNumber) {
    struct Case {
        int number;
        uint32_t chrRomBytes;
        bool (*isBoard)(const CMemoryMapper*);
    };
    // A lambda without captures converts to the same function pointer type as IsBoard, so refused
    // numbers fit in the same table.
    auto none = [](const CMemoryMapper* mapper) { return mapper == nullptr; };
    // The size matters for mapper 34, which gets a board with 0 or 8 KB of character ROM and none
    // with 16 KB. Mappers 9 and 10 share one class.
    const Case cases[] = {
        {0, 8192, &IsBoard<CNoMemoryMapper>},
        {1, 8192, &IsBoard<CMMC1MemoryMapper>},
        {2, 0, &IsBoard<CUxROMMemoryMapper>},
        {3, 32768, &IsBoard<CCNROMMemoryMapper>},
        {4, 8192, &IsBoard<CMMC3MemoryMapper>},
        {5, 8192, &IsBoard<CMMC5MemoryMapper>},
        {6, 8192, none},
        {7, 0, &IsBoard<CAxROMMemoryMapper>},
        {11, 65536, &IsBoard<CColorDreamsMemoryMapper>},
        {34, 0, &IsBoard<CBNROMMemoryMapper>},
        {34, 8192, &IsBoard<CBNROMMemoryMapper>},
        {34, 16384, none},
        {66, 32768, &IsBoard<CGxROMMemoryMapper>},
        {9, 65536, &IsBoard<CMMC2MemoryMapper>},
        {10, 65536, &IsBoard<CMMC2MemoryMapper>},
        {28, 0, &IsBoard<CAction53MemoryMapper>},
        {78, 65536, &IsBoard<CIrem74HC161MemoryMapper>},
        {180, 0, &IsBoard<CUnrom180MemoryMapper>},
        {210, 131072, &IsBoard<CNamco175MemoryMapper>},
        {255, 8192, none},
        {256, 8192, none},
    };
    for (const Case& c : cases) {
        // The two fields are set by hand in place of a header read from a file, so no ROM blocks
        // are loaded in this test.
        Cartridge().m_mapperNumber = c.number;
        Cartridge().m_chrRomBytes = c.chrRomBytes;
        CMemoryMapper* mapper = Cartridge().CreateMapper();
        // For an unsupported number both sides are null: the slot must stay empty, too.
        EXPECT_EQ(m_system.GetComponent(SLOT_MAPPER), mapper) << c.number;
        EXPECT_TRUE(c.isBoard(mapper)) << c.number << " with " << c.chrRomBytes << " bytes of character ROM";
        // Empties the mapper slot before the next case, so a board left over can't be taken for
        // the new one.
        Cartridge().Unload();
    }
}

}  // namespace
