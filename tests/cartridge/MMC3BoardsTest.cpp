#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/EmulationPass.h"
#include "app/Headless.h"
#include "app/SaveState.h"
#include "apu/PerformanceCounter.h"
#include "cartridge/CartridgeFixture.h"
#include "cartridge/NesQjMemoryMapper.h"
#include "support/TestRoms.h"
#include "system/StateStream.h"

namespace {

// The boards built around the MMC3 (TxSROM, TQROM, NES-QJ) and the chip's
// program RAM control, on images made by the fixture.
class MMC3BoardsTest : public CartridgeFixture {
protected:
    // `nes2`: a NES 2.0 header (submapper 0) with 8 KB of program RAM.
    void LoadBoard(int mapper, uint8_t prgBanks, uint8_t chrBanks, bool nes2 = false) {
        ImageHeader header = WithMapper(ImageHeader{}, mapper);
        header.prgRomBanks = prgBanks;
        header.chrRomBanks = chrBanks;
        if (nes2) header.flags7 = static_cast<uint8_t>(header.flags7 | 0x08);
        std::vector<uint8_t> image = MakeImage(header);
        if (nes2) image[10] = 0x07;  // 64 << 7 bytes of program RAM
        ASSERT_TRUE(LoadBytes(image)) << "mapper " << mapper;
        m_prgBytes = prgBanks * PRG_ROM_BANK_BYTES;
        m_chrBytes = chrBanks * CHR_BANK_BYTES;
    }

    void SetRegister(uint8_t select, uint8_t value) {
        CpuBus()->Write(0x8000, select);
        CpuBus()->Write(0x8001, value);
    }

    std::array<int, 4> PrgBanks() {
        std::array<int, 4> banks{};
        for (int i = 0; i < 4; ++i)
            banks[i] = ShownBank(CpuBus(), static_cast<uint16_t>(0x8000 + i * 0x2000), 0x2000, false, m_prgBytes);
        return banks;
    }

    // 1 KB character ROM banks; -1 for a window that shows no ROM bank.
    std::array<int, 8> ChrBanks() {
        std::array<int, 8> banks{};
        for (int i = 0; i < 8; ++i)
            banks[i] = ShownBank(PpuBus(), static_cast<uint16_t>(i * 0x400), 0x400, true, m_chrBytes);
        return banks;
    }

    std::vector<int> Nametables() { return NametableKilobytes(PpuBus(), Block(SLOT_NAMETABLE_RAM)); }

    void TearDown() override {
        m_system.m_performanceCounter = nullptr;
        CartridgeFixture::TearDown();
    }

    uint32_t m_prgBytes = 0;
    uint32_t m_chrBytes = 0;
    // The virtual clock a run of passes paces its sound against.
    CVirtualCounter m_clock;
};

// TxSROM: the nametables follow bit 7 of the banks of $0000-$0FFF, through
// either arrangement of the character registers; $A000 reaches nothing.
TEST_F(MMC3BoardsTest, TxSromNametablesFollowTheLowPatternTablesBankBit7) {
    LoadBoard(118, 8, 16);  // 128 KB + 128 KB
    struct Case {
        const char* name;
        uint8_t arrangement;  // $8000 bit 7
        std::array<uint8_t, 6> registers;
        std::vector<int> nametables;
        std::array<int, 8> chr;
    };
    const Case cases[] = {
        {"R0 and R1 under $0000-$0FFF", 0x00, {0x80, 0x02, 0x85, 0x06, 0x87, 0x08}, {1, 1, 0, 0}, {0, 1, 2, 3, 5, 6, 7, 8}},
        {"R0 odd", 0x00, {0x83, 0x83, 0, 0, 0, 0}, {1, 1, 1, 1}, {2, 3, 2, 3, 0, 0, 0, 0}},
        {"R2-R5 under $0000-$0FFF", 0x80, {0x80, 0x02, 0x85, 0x06, 0x87, 0x08}, {1, 0, 1, 0}, {5, 6, 7, 8, 0, 1, 2, 3}},
        {"R2-R5 all clear", 0x80, {0x80, 0x82, 0x05, 0x06, 0x07, 0x08}, {0, 0, 0, 0}, {5, 6, 7, 8, 0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        for (int reg = 0; reg < 6; ++reg) SetRegister(static_cast<uint8_t>(c.arrangement | reg), c.registers[reg]);
        CpuBus()->Write(0xA000, 0x00);
        CpuBus()->Write(0xA000, 0x01);
        EXPECT_EQ(Nametables(), c.nametables) << c.name;
        EXPECT_EQ(ChrBanks(), c.chr) << c.name << ": bit 7 never reaches the ROM";
    }
    // A state brings the nametables back from the registers.
    const std::vector<uint8_t> saved = EncodeState(m_system);
    SetRegister(0x82, 0x80);
    SetRegister(0x84, 0x80);
    ASSERT_EQ(Nametables(), (std::vector<int>{1, 0, 1, 0}));
    ASSERT_EQ(DecodeState(m_system, saved.data(), saved.size()), StateRefusal::None);
    EXPECT_EQ(Nametables(), (std::vector<int>{0, 0, 0, 0}));
}

// TQROM: bit 6 of a 1 KB bank picks the 8 KB of character RAM over the ROM.
TEST_F(MMC3BoardsTest, TqromMixesCharacterRamAndRomByBankBit6) {
    LoadBoard(119, 8, 8);  // 128 KB + 64 KB of ROM, 8 KB of RAM
    CMemory* ram = Block(SLOT_CHR_RAM);
    ASSERT_NE(ram, nullptr);
    ASSERT_EQ(ram->m_size, 8 * 1024u);
    ASSERT_NE(Block(SLOT_CHR_ROM), nullptr);
    for (uint32_t i = 0; i < ram->m_size; ++i) ram->Data()[i] = 0;

    SetRegister(0x00, 0x42);  // $0000-$07FF: RAM 2 and 3
    SetRegister(0x01, 0x05);  // $0800-$0FFF: ROM 4 and 5
    SetRegister(0x02, 0x7F);  // $1000: RAM 7 (bits 3-5 ignored)
    SetRegister(0x03, 0x3F);  // $1400: ROM 63
    SetRegister(0x04, 0x8B);  // $1800: ROM 11 (bit 7 ignored)
    SetRegister(0x05, 0x40);  // $1C00: RAM 0
    EXPECT_EQ(ChrBanks(), (std::array<int, 8>{-1, -1, 4, 5, -1, 63, 11, -1}));
    struct Case {
        uint16_t address;
        int ramBank;  // -1: ROM, the write is dropped
    };
    const Case cases[] = {{0x0010, 2}, {0x0410, 3}, {0x0810, -1}, {0x1010, 7}, {0x1410, -1}, {0x1C10, 0}};
    for (const Case& c : cases) {
        const uint8_t before = PpuBus()->Read(c.address);
        PpuBus()->Write(c.address, 0xA5);
        if (c.ramBank < 0) {
            EXPECT_EQ(PpuBus()->Read(c.address), before) << std::hex << c.address;
        } else {
            EXPECT_EQ(ram->Data()[c.ramBank * 0x400 + 0x10], 0xA5) << std::hex << c.address;
            EXPECT_EQ(PpuBus()->Read(c.address), 0xA5) << std::hex << c.address;
        }
    }
    // The MMC3's own $A000 still arranges the nametables.
    CpuBus()->Write(0xA000, 0x00);
    EXPECT_EQ(Nametables(), (std::vector<int>{0, 1, 0, 1}));
}

// NES-QJ: $6000 bit 0 picks the 128 KB halves; the MMC3's banks reach four
// program and seven character bits inside them.
TEST_F(MMC3BoardsTest, NesQjOuterBankPicksTheHalvesOfBothRoms) {
    LoadBoard(47, 16, 32);  // 256 KB + 256 KB
    SetRegister(0x06, 0x13);
    SetRegister(0x02, 0x85);
    struct Case {
        uint8_t outer;
        std::array<int, 4> prg;
        int chr1000;  // 1 KB bank at $1000
    };
    const Case cases[] = {{1, {19, 17, 30, 31}, 133}, {0, {3, 1, 14, 15}, 5}, {3, {19, 17, 30, 31}, 133}, {2, {3, 1, 14, 15}, 5}};
    for (const Case& c : cases) {
        CpuBus()->Write(0x7FFF, c.outer);
        EXPECT_EQ(PrgBanks(), c.prg) << "outer " << int{c.outer};
        EXPECT_EQ(ChrBanks()[4], c.chr1000) << "outer " << int{c.outer};
    }
    CpuBus()->Write(0x6000, 1);
    m_system.Reset();
    EXPECT_EQ(PrgBanks(), (std::array<int, 4>{16, 17, 30, 31})) << "the reset leaves the latch";
    auto* mapper = GetComponentAs<CNesQjMemoryMapper>(&m_system, SLOT_MAPPER);
    const std::vector<uint8_t> saved = EncodeState(m_system);
    CpuBus()->Write(0x6000, 0);
    ASSERT_EQ(DecodeState(m_system, saved.data(), saved.size()), StateRefusal::None);
    EXPECT_EQ(mapper->m_outerBank, 1);
    EXPECT_EQ(PrgBanks(), (std::array<int, 4>{16, 17, 30, 31}));
    // The MMC3's part, then the latch: a latch of 2, or $A001 bits the chip
    // does not keep, are no state of the board.
    CStateWriter writer;
    mapper->SaveState(writer);
    const std::vector<uint8_t> good = writer.Data();
    for (size_t index : {good.size() - 1, good.size() - 10}) {
        std::vector<uint8_t> bad = good;
        bad[index] = bad[index] == 1 ? 2 : 0x81;
        CStateReader reader(bad.data(), bad.size());
        EXPECT_FALSE(mapper->LoadState(reader)) << "byte " << index;
    }

    // Under a NES 2.0 header the latch takes writes only while $A001 lets
    // the RAM's write strobe through.
    LoadBoard(47, 16, 32, true);
    CpuBus()->Write(0xA001, 0xC0);
    CpuBus()->Write(0x6000, 1);
    EXPECT_EQ(PrgBanks()[3], 15) << "write-protected";
    CpuBus()->Write(0xA001, 0x80);
    CpuBus()->Write(0x6000, 1);
    EXPECT_EQ(PrgBanks()[3], 31);
}

// $A001: bit 7 enables the program RAM, bit 6 protects it; only a NES 2.0
// header says the chip is an MMC3 whose register does that.
TEST_F(MMC3BoardsTest, ProgramRamControlUnderANes2Header) {
    // A disabled RAM leaves the bus open: an unmapped read gives the
    // address's low byte.
    constexpr uint8_t OPEN = 0x55;
    struct Case {
        uint8_t control;
        bool nes2;
        uint8_t read;  // at $6055 after writing $A5 over $77
    };
    const Case cases[] = {
        {0x80, true, 0xA5}, {0xC0, true, 0x77}, {0x00, true, OPEN}, {0x40, true, OPEN},
        {0x00, false, 0xA5}, {0xC0, false, 0xA5},
    };
    for (const Case& c : cases) {
        for (int mapper : {4, 118, 119}) {
            LoadBoard(mapper, 8, 8, c.nes2);
            CpuBus()->Write(0x6055, 0x77);
            CpuBus()->Write(0xA001, c.control);
            CpuBus()->Write(0x6055, 0xA5);
            CpuBus()->Write(0xA001, 0x80);
            CpuBus()->Write(0xA001, c.control);
            EXPECT_EQ(CpuBus()->Read(0x6055), c.read)
                << "mapper " << mapper << ", $A001 = " << std::hex << int{c.control} << (c.nes2 ? ", NES 2.0" : ", iNES");
        }
    }
}

// Holy Mapperel's TxSROM image finds its board and leaves 0, all well, in
// its result bytes: $15 the mapper it found, $1F-$20 the detailed result
// (program RAM with its write protection, program ROM, interrupt, character ROM).
TEST_F(MMC3BoardsTest, HolyMapperelFindsTxsromAndReportsNoFault) {
    REQUIRE_TEST_ROM(rom, "holy-mapperel/M118_P128K_C64K.nes");
    m_system.m_performanceCounter = &m_clock;
    ASSERT_TRUE(LoadPath(rom.string()));
    for (int pass = 0; pass < 600; ++pass) {
        m_clock.AdvanceSeconds(1, 60);
        RunEmulationPass(m_system);
    }
    EXPECT_EQ(CpuBus()->Read(0x0015), 118);
    EXPECT_EQ(CpuBus()->Read(0x001F), 0);
    EXPECT_EQ(CpuBus()->Read(0x0020), 0);
}

// Our TQROM cartridge (tests/cartridge/roms/varnix_tqrom.s) steps every
// program and character bank through every window and arrangement, tags the
// character RAM's banks and switches the nametables, and reports by $6000.
TEST(TqromCartridgeTest, EveryWindowShowsTheBankTheBoardPutsThere) {
    const std::string rom = VARNIX_TQROM_ROM;
    if (rom.empty() || !std::filesystem::exists(rom)) GTEST_SKIP() << "the board test cartridges were not built (no ca65/ld65)";
    HeadlessOptions options;
    options.rom = rom;
    options.testRom = true;
    options.frames = 120;
    std::ostringstream out, err;
    EXPECT_EQ(RunHeadless(options, out, err), 0) << out.str() << err.str();
    EXPECT_NE(out.str().find("every bank and nametable arrangement as wired"), std::string::npos) << out.str();
}

}  // namespace
