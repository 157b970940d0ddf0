#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/Headless.h"
#include "app/SaveState.h"
#include "cartridge/CartridgeFixture.h"
#include "cartridge/Namco108MemoryMapper.h"
#include "system/StateStream.h"

namespace {

constexpr uint32_t PRG_BYTES = 8 * PRG_ROM_BANK_BYTES;  // sixteen 8 KB banks

// The Namco 108 family on images of 128 KB of program ROM and the largest
// character ROM each variant reaches.
class Namco108Test : public CartridgeFixture {
protected:
    void LoadBoard(int mapper, uint8_t chrBanks, uint8_t flags6 = 0) {
        ImageHeader header = WithMapper(ImageHeader{}, mapper);
        header.prgRomBanks = 8;
        header.chrRomBanks = chrBanks;
        header.flags6 = static_cast<uint8_t>(header.flags6 | flags6);
        ASSERT_TRUE(LoadBytes(MakeImage(header))) << "mapper " << mapper;
        m_chrBytes = chrBanks * CHR_BANK_BYTES;
        m_mapper = GetComponentAs<CNamco108MemoryMapper>(&m_system, SLOT_MAPPER);
        ASSERT_NE(m_mapper, nullptr);
    }

    void SetRegister(int reg, uint8_t value) {
        CpuBus()->Write(0x8000, static_cast<uint8_t>(reg));
        CpuBus()->Write(0x8001, value);
    }

    std::array<int, 4> PrgBanks() {
        std::array<int, 4> banks{};
        for (int i = 0; i < 4; ++i)
            banks[i] = ShownBank(CpuBus(), static_cast<uint16_t>(0x8000 + i * 0x2000), 0x2000, false, PRG_BYTES);
        return banks;
    }

    std::array<int, 8> ChrBanks() {
        std::array<int, 8> banks{};
        for (int i = 0; i < 8; ++i)
            banks[i] = ShownBank(PpuBus(), static_cast<uint16_t>(i * 0x400), 0x400, true, m_chrBytes);
        return banks;
    }

    std::vector<int> Nametables() { return NametableKilobytes(PpuBus(), Block(SLOT_NAMETABLE_RAM)); }

    CNamco108MemoryMapper* m_mapper = nullptr;
    uint32_t m_chrBytes = 0;
};

// Every register of every variant, set to values that tell the variants'
// wiring apart, and what each window and nametable then shows (1 KB
// character banks, 8 KB program banks).
TEST_F(Namco108Test, EveryVariantPutsEachRegisterWhereItsBoardWiresIt) {
    struct Case {
        int mapper;
        uint8_t chrBanks;
        std::array<uint8_t, 8> registers;
        std::array<int, 8> chr;
        std::array<int, 4> prg;
        std::vector<int> nametables;  // the header asks for vertical
    };
    const Case cases[] = {
        // R0/R1 2 KB with the lowest bit ignored, R2-R5 1 KB; the fixed last two.
        {206, 8, {0x0B, 0x15, 0x21, 0x32, 0x03, 0x3F, 5, 9}, {10, 11, 20, 21, 0x21, 0x32, 3, 0x3F}, {5, 9, 14, 15},
         {0, 1, 0, 1}},
        // Four program bits: bank 21 is 5.
        {206, 8, {0, 0, 0, 0, 0, 0, 21, 0x1F}, {0, 1, 0, 1, 0, 0, 0, 0}, {5, 15, 14, 15}, {0, 1, 0, 1}},
        // R2-R5 2 KB banks over the whole pattern space, R0/R1 reach nothing.
        {76, 16, {0x0B, 0x15, 0x03, 0x11, 0x3F, 0x00, 2, 3}, {6, 7, 34, 35, 126, 127, 0, 1}, {2, 3, 14, 15}, {0, 1, 0, 1}},
        // Character A16 from PPU A12.
        {88, 16, {0x4B, 0x15, 0x01, 0x32, 0x43, 0x3F, 7, 6}, {10, 11, 20, 21, 0x41, 0x72, 0x43, 0x7F}, {7, 6, 14, 15},
         {0, 1, 0, 1}},
        // Bit 5 of R0 and R1 picks the nametables, 32 KB of character ROM.
        {95, 4, {0x2B, 0x15, 0x21, 0x12, 0x03, 0x1F, 1, 2}, {10, 11, 20, 21, 1, 0x12, 3, 0x1F}, {1, 2, 14, 15},
         {1, 1, 0, 0}},
        {95, 4, {0x00, 0x20, 0, 0, 0, 0, 0, 1}, {0, 1, 0, 1, 0, 0, 0, 0}, {0, 1, 14, 15}, {0, 0, 1, 1}},
        {95, 4, {0x20, 0x20, 0, 0, 0, 0, 0, 1}, {0, 1, 0, 1, 0, 0, 0, 0}, {0, 1, 14, 15}, {1, 1, 1, 1}},
        // As 88, and the last write (bit 6 of R7's value) picks one screen.
        {154, 16, {0x4B, 0x15, 0x01, 0x32, 0x43, 0x3F, 7, 0x46}, {10, 11, 20, 21, 0x41, 0x72, 0x43, 0x7F}, {7, 6, 14, 15},
         {1, 1, 1, 1}},
        {154, 16, {0, 0, 0, 0, 0, 0, 0, 0x01}, {0, 1, 0, 1, 0x40, 0x40, 0x40, 0x40}, {0, 1, 14, 15}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mapper " + std::to_string(c.mapper));
        LoadBoard(c.mapper, c.chrBanks, 0x01);
        for (int reg = 0; reg < 8; ++reg) SetRegister(reg, c.registers[reg]);
        EXPECT_EQ(ChrBanks(), c.chr);
        EXPECT_EQ(PrgBanks(), c.prg);
        EXPECT_EQ(Nametables(), c.nametables);
    }
}

TEST_F(Namco108Test, PortsAnswerOnlyInTheirRangeAndTheBanksOutlastAReset) {
    LoadBoard(206, 8);
    EXPECT_EQ(PrgBanks(), (std::array<int, 4>{0, 1, 14, 15})) << "power-up";
    // Even and odd addresses of all of $8000-$9FFF.
    CpuBus()->Write(0x9FFE, 6);
    CpuBus()->Write(0x9FFF, 3);
    EXPECT_EQ(PrgBanks(), (std::array<int, 4>{3, 1, 14, 15}));
    // $A000-$FFFF reach neither port; the chip's select bits 3-7 mean nothing.
    for (uint16_t address : {0xA000, 0xA001, 0xC001, 0xE001}) CpuBus()->Write(address, 9);
    EXPECT_EQ(PrgBanks(), (std::array<int, 4>{3, 1, 14, 15}));
    CpuBus()->Write(0x8000, 0xC7);
    CpuBus()->Write(0x8001, 4);
    EXPECT_EQ(PrgBanks(), (std::array<int, 4>{3, 4, 14, 15}));
    m_system.Reset();
    EXPECT_EQ(PrgBanks(), (std::array<int, 4>{3, 4, 14, 15}));
    EXPECT_EQ(Nametables(), (std::vector<int>{0, 0, 1, 1})) << "horizontal, as the header says";
    // Character ROM keeps its bytes; the windows hand out their cells.
    PpuBus()->Write(0x0000, 0x00);
    EXPECT_EQ(PpuBus()->Read(0x0000), ChrByte(0));
    EXPECT_NE(PpuBus()->PageCells(0x1000), nullptr);

    // Gauntlet's board wires four nametables.
    LoadBoard(206, 8, 0x08);
    EXPECT_EQ(Nametables(), (std::vector<int>{0, 1, -1, -1})) << "four kilobytes of their own";
}

TEST_F(Namco108Test, SaveStatesKeepEveryRegisterAndRefuseWhatNoChipHolds) {
    LoadBoard(95, 4);
    const std::array<uint8_t, 8> registers = {0x2B, 0x15, 0x21, 0x12, 0x03, 0x1F, 1, 2};
    for (int reg = 0; reg < 8; ++reg) SetRegister(reg, registers[reg]);
    CpuBus()->Write(0x8000, 3);
    const std::vector<uint8_t> saved = EncodeState(m_system);
    const auto chr = ChrBanks();
    const auto prg = PrgBanks();
    for (int reg = 0; reg < 8; ++reg) SetRegister(reg, 0x20);
    ASSERT_EQ(DecodeState(m_system, saved.data(), saved.size()), StateRefusal::None);
    EXPECT_EQ(ChrBanks(), chr);
    EXPECT_EQ(PrgBanks(), prg);
    EXPECT_EQ(Nametables(), (std::vector<int>{1, 1, 0, 0}));
    CpuBus()->Write(0x8001, 0x07);
    EXPECT_EQ(ChrBanks()[5], 7) << "the select port came back too";

    // A select of 8 is no state of the chip.
    CStateWriter writer;
    m_mapper->SaveState(writer);
    std::vector<uint8_t> bytes = writer.Data();
    bytes[4] = 8;
    CStateReader reader(bytes.data(), bytes.size());
    EXPECT_FALSE(m_mapper->LoadState(reader));
}

// Our DxROM cartridge (tests/cartridge/roms/varnix_namco108.s) steps every
// program and character bank through every register, writes to $A000-$FFFF
// that must not reach the ports, and checks the header's nametables.
TEST(Namco108CartridgeTest, EveryWindowShowsTheBankTheBoardPutsThere) {
    const std::string rom = VARNIX_NAMCO108_ROM;
    if (rom.empty() || !std::filesystem::exists(rom)) GTEST_SKIP() << "the board test cartridges were not built (no ca65/ld65)";
    HeadlessOptions options;
    options.rom = rom;
    options.testRom = true;
    options.frames = 120;
    std::ostringstream out, err;
    EXPECT_EQ(RunHeadless(options, out, err), 0) << out.str() << err.str();
    EXPECT_NE(out.str().find("every bank as wired"), std::string::npos) << out.str();
}

}  // namespace
