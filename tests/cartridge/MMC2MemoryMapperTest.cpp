#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cartridge/CartridgeFixture.h"
#include "ppu/ColourTable.h"
#include "ppu/PPU.h"
#include "ppu/PpuTestAccess.h"
#include "system/StateStream.h"

namespace {

constexpr uint32_t PRG_BYTES = 8 * PRG_ROM_BANK_BYTES;  // 128 KB
constexpr uint32_t CHR_BYTES = 8 * CHR_BANK_BYTES;      // 64 KB: sixteen 4 KB banks

// MMC2 (mapper 9) and MMC4 (mapper 10) cartridges of 128 KB program ROM
// and 64 KB character ROM, built in memory.
class MMC2Test : public CartridgeFixture {
protected:
    // `solidBanks`: every tile of 4 KB bank b shows colour b & 3 (plane 0
    // from bit 0, plane 1 from bit 1) instead of the fixture's bytes.
    void Load(int mapper, uint8_t flags6 = 0, bool solidBanks = false) {
        ImageHeader header = WithMapper(ImageHeader{}, mapper);
        header.prgRomBanks = 8;
        header.chrRomBanks = 8;
        header.flags6 = static_cast<uint8_t>(header.flags6 | flags6);
        std::vector<uint8_t> image = MakeImage(header);
        if (solidBanks) {
            const size_t chrStart = INES_HEADER_BYTES + PRG_BYTES;
            for (uint32_t offset = 0; offset < CHR_BYTES; ++offset) {
                const uint32_t bank = offset >> 12;
                const bool highPlane = offset & 8;
                image[chrStart + offset] = ((bank >> (highPlane ? 1 : 0)) & 1) ? 0xFF : 0x00;
            }
        }
        ASSERT_TRUE(LoadBytes(image));
    }

    int Chr(uint16_t address) { return ShownBank(PpuBus(), address, 0x1000, true, CHR_BYTES); }
    int Prg(uint16_t address, uint32_t window) { return ShownBank(CpuBus(), address, window, false, PRG_BYTES); }
    // Left half's banks: $FD 1, $FE 2; right half's: $FD 5, $FE 6.
    void SetCharacterBanks() {
        CpuBus()->Write(0xB000, 1);
        CpuBus()->Write(0xC000, 2);
        CpuBus()->Write(0xD000, 5);
        CpuBus()->Write(0xE000, 6);
    }
};

TEST_F(MMC2Test, ProgramBanksOfBothChips) {
    struct Case {
        int mapper;
        uint8_t value;
        std::vector<int> banks;  // shown at $8000, $A000, $C000, $E000 in 8 KB
    };
    const Case cases[] = {
        {9, 0, {0, 13, 14, 15}},  {9, 5, {5, 13, 14, 15}},  {9, 0x1F, {15, 13, 14, 15}},  // 4 bits
        {10, 0, {0, 1, 14, 15}},  {10, 3, {6, 7, 14, 15}},  {10, 0x17, {14, 15, 14, 15}},
    };
    for (const Case& c : cases) {
        Load(c.mapper);
        CpuBus()->Write(0xA000, c.value);
        std::vector<int> banks;
        for (uint16_t address : {0x8000, 0xA000, 0xC000, 0xE000}) banks.push_back(Prg(address, 0x2000));
        EXPECT_EQ(banks, c.banks) << "mapper " << c.mapper << ", $A000 = " << int{c.value};
        CpuBus()->Write(0x9000, 2);
        EXPECT_EQ(Prg(0x8000, 0x2000), c.banks[0]) << "$8000-$9FFF holds no register";
    }
}

TEST_F(MMC2Test, PatternReadsOfTilesFdAndFeMoveTheLatches) {
    struct Read {
        uint16_t address;
        int left, right;  // the 4 KB banks shown afterwards
    };
    struct Case {
        int mapper;
        std::vector<Read> reads;
    };
    const Case cases[] = {
        {9,
         {{0x0FE8, 2, 6}, {0x0FD8, 1, 6}, {0x0FE9, 1, 6}, {0x0FEF, 1, 6},  // left: row 0 alone
          {0x0FE0, 1, 6}, {0x0FF8, 1, 6}, {0x0FE8, 2, 6},                  // first plane, tile $FF: nothing
          {0x1FD8, 2, 5}, {0x1FEF, 2, 6}, {0x1FDB, 2, 5}, {0x1FE7, 2, 5},  // right: every row of the second plane
          {0x0FD8, 1, 5}, {0x1FE8, 1, 6}}},
        {10,
         {{0x0FE8, 2, 6}, {0x0FD8, 1, 6}, {0x0FE9, 2, 6}, {0x0FDF, 1, 6},  // left: every row too
          {0x0FEF, 2, 6}, {0x0FE7, 2, 6}, {0x1FDC, 2, 5}, {0x1FE8, 2, 6}}},
    };
    for (const Case& c : cases) {
        Load(c.mapper);
        SetCharacterBanks();
        EXPECT_EQ(Chr(0x0000), 2) << "mapper " << c.mapper << ": both latches start on $FE";
        EXPECT_EQ(Chr(0x1000), 6) << "mapper " << c.mapper << ": both latches start on $FE";
        for (const Read& r : c.reads) {
            const int before = r.address < 0x1000 ? Chr(0x0000) : Chr(0x1000);
            const uint8_t value = PpuBus()->Read(r.address);
            EXPECT_EQ(value, ChrByte(static_cast<uint32_t>(before) * 0x1000 + (r.address & 0x0FFF)))
                << "mapper " << c.mapper << ": the read of $" << std::hex << r.address << " comes from the bank before";
            EXPECT_EQ(Chr(0x0000), r.left) << "mapper " << c.mapper << " after $" << std::hex << r.address;
            EXPECT_EQ(Chr(0x1000), r.right) << "mapper " << c.mapper << " after $" << std::hex << r.address;
        }
        // A register write switches the half its latch points at at once.
        CpuBus()->Write(0xE000, 9);
        EXPECT_EQ(Chr(0x1000), 9) << "mapper " << c.mapper;
        CpuBus()->Write(0xD000, 0x3F);
        EXPECT_EQ(Chr(0x1000), 9) << "mapper " << c.mapper << ": the $FD bank waits for its latch";
        PpuBus()->Read(0x1FD8);
        EXPECT_EQ(Chr(0x1000), 15) << "mapper " << c.mapper << ": five bits, wrapped at the ROM's 16 banks";
    }
}

TEST_F(MMC2Test, NametablesProgramRamAndAReset) {
    for (int mapper : {9, 10}) {
        SCOPED_TRACE(mapper);
        Load(mapper, 0x01);  // the header's vertical bit means nothing here
        CMemory* nametables = Block(SLOT_NAMETABLE_RAM);
        EXPECT_EQ(NametableKilobytes(PpuBus(), nametables), (std::vector<int>{0, 1, 0, 1}));
        CpuBus()->Write(0xF000, 0xFF);
        EXPECT_EQ(NametableKilobytes(PpuBus(), nametables), (std::vector<int>{0, 0, 1, 1}));
        CpuBus()->Write(0xF000, 0x02);
        EXPECT_EQ(NametableKilobytes(PpuBus(), nametables), (std::vector<int>{0, 1, 0, 1}));

        CpuBus()->Write(0xA000, 3);
        CpuBus()->Write(0xF000, 1);
        const int prg = Prg(0x8000, 0x2000);
        m_system.Reset();
        EXPECT_EQ(Prg(0x8000, 0x2000), prg) << "the console's reset does not reach the registers";
        EXPECT_EQ(NametableKilobytes(PpuBus(), nametables), (std::vector<int>{0, 0, 1, 1}));

        // The MMC4's boards have 8 KB of program RAM; PNROM has none.
        CpuBus()->Write(0x6123, 0x77);
        if (mapper == 10) {
            ASSERT_NE(Block(SLOT_PRG_RAM), nullptr);
            EXPECT_EQ(CpuBus()->Read(0x6123), 0x77);
        } else {
            EXPECT_EQ(Block(SLOT_PRG_RAM), nullptr);
            EXPECT_EQ(CpuBus()->Read(0x6123), 0x23) << "nothing answers at $6000";
        }
    }
    Load(9, 0x02);  // battery: an MMC2 cartridge with RAM the header gives
    ASSERT_NE(Block(SLOT_PRG_RAM), nullptr);
    CpuBus()->Write(0x7FFF, 0x42);
    EXPECT_EQ(CpuBus()->Read(0x7FFF), 0x42);
}

TEST_F(MMC2Test, ASavedStateBringsBackBanksLatchesAndNametables) {
    Load(10);
    SetCharacterBanks();
    CpuBus()->Write(0xA000, 5);
    CpuBus()->Write(0xF000, 1);
    PpuBus()->Read(0x0FD8);
    CStateWriter writer;
    m_system.GetComponent(SLOT_MAPPER)->SaveState(writer);
    const std::vector<uint8_t> saved = writer.Data();

    CpuBus()->Write(0xA000, 0);
    CpuBus()->Write(0xF000, 0);
    PpuBus()->Read(0x0FE8);
    PpuBus()->Read(0x1FD8);
    CStateReader reader(saved.data(), saved.size());
    ASSERT_TRUE(m_system.GetComponent(SLOT_MAPPER)->LoadState(reader));
    EXPECT_EQ(Prg(0x8000, 0x4000), 5);
    EXPECT_EQ(Chr(0x0000), 1);
    EXPECT_EQ(Chr(0x1000), 6);
    EXPECT_EQ(NametableKilobytes(PpuBus(), Block(SLOT_NAMETABLE_RAM)), (std::vector<int>{0, 0, 1, 1}));

    // Tag, program bank, four character banks, then the two latches.
    std::vector<uint8_t> badLatch = saved;
    badLatch[4 + 1 + 4] = 0x12;
    CStateReader bad(badLatch.data(), badLatch.size());
    EXPECT_FALSE(m_system.GetComponent(SLOT_MAPPER)->LoadState(bad)) << "a latch holds $FD or $FE";
    CStateReader cut(saved.data(), saved.size() - 1);
    EXPECT_FALSE(m_system.GetComponent(SLOT_MAPPER)->LoadState(cut)) << "a state cut short is refused";
}

// The PPU renders a frame whose every tile row holds tile $FD in column 4
// and $FE in column 12 (tile 0 elsewhere). Each tile shows its bank's
// colour: the latch moves after the tile's own fetch, so $FD is still drawn
// from the $FE bank and $FE from the $FD bank.
TEST_F(MMC2Test, RenderedTilesFdAndFeSwitchTheBanksOfTheTilesAfterThem) {
    struct Case {
        const char* name;
        int mapper;
        uint8_t control;           // $2000: the background's table
        bool everyRowSwitches;     // else only the top row of each tile row
    };
    const Case cases[] = {
        {"MMC2, left table: row 0 of each tile", 9, 0x00, false},
        {"MMC2, right table", 9, 0x10, true},
        {"MMC4, left table", 10, 0x00, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.mapper, 0, true);
        SetCharacterBanks();
        CPPU* ppu = GetComponentAs<CPPU>(&m_system, SLOT_PPU);
        CPPUTestAccess access(*ppu);
        const uint8_t palette[4] = {0x0F, 0x16, 0x2A, 0x12};
        for (int i = 0; i < 4; ++i) access.m_palette[i] = palette[i];
        uint8_t* nametable = Block(SLOT_NAMETABLE_RAM)->Data();
        for (int cell = 0; cell < 0x400; ++cell) nametable[cell] = 0;
        for (int row = 0; row < 30; ++row) {
            nametable[row * 32 + 4] = 0xFD;
            nametable[row * 32 + 12] = 0xFE;
        }
        CpuBus()->Write(0x2000, c.control);
        CpuBus()->Write(0x2001, 0x0A);  // background only, left column shown
        for (int frame = 0; frame < 2; ++frame) {
            for (int dot = 0; dot < 262 * 341; ++dot) ppu->StepDot();
        }
        auto columnColour = [&](int y, int column) { return m_video.FinishedPicture()[y * 256 + column * 8 + 4]; };
        const uint32_t fdColour = ColourOfPaletteByte(palette[1]);
        const uint32_t feColour = ColourOfPaletteByte(palette[2]);
        for (int y : {0, 1, 7, 8, 100, 233}) {
            const bool switches = c.everyRowSwitches || y % 8 == 0;
            std::string shown;
            std::string expected;
            for (int column = 0; column < 32; ++column) {
                const uint32_t colour = columnColour(y, column);
                shown += colour == fdColour ? 'D' : colour == feColour ? 'E' : '?';
                expected += switches && column >= 5 && column <= 12 ? 'D' : 'E';
            }
            EXPECT_EQ(shown, expected) << "row " << y << " (D: the $FD bank's colour, E: the $FE bank's)";
        }
    }
}

}  // namespace
