#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "cartridge/Board.h"
#include "cartridge/CartridgeFixture.h"
#include "system/PageCells.h"

namespace {

// A board written only for this test, laid out as UxROM: any CPU write to
// $8000-$FFFF picks the 16 KB bank at $8000, the last bank stays at $C000,
// 8 KB of character RAM, mirroring from the header. All it says is that.
class CTestUxRomBoard final : public CBoard {
public:
    void Reset() override {
        MapProgram(0x8000, 16 * KB, 0);
        MapProgram(0xC000, 16 * KB, static_cast<uint32_t>(ProgramBanks16k() - 1));
    }

private:
    void WriteRegister(uint16_t, uint8_t value) override { MapProgram(0x8000, 16 * KB, value); }
};

constexpr uint32_t PRG_BYTES = 4 * PRG_ROM_BANK_BYTES;

// A 64 KB program ROM image with character RAM and vertical mirroring,
// loaded, then run on the test board in place of mapper 0.
class BoardTest : public CartridgeFixture {
protected:
    void SetUp() override {
        CartridgeFixture::SetUp();
        ImageHeader header;
        header.prgRomBanks = 4;
        header.chrRomBanks = 0;
        header.flags6 = 0x01;
        ASSERT_TRUE(LoadBytes(MakeImage(header)));
        auto* plain = dynamic_cast<CBusComponent*>(m_system.GetComponent(SLOT_MAPPER));
        CpuBus()->UnmapComponent(plain);
        PpuBus()->UnmapComponent(plain);
        m_board = new CTestUxRomBoard();
        m_system.SetComponent(SLOT_MAPPER, m_board);
        delete plain;
        m_board->ConfigureCartridge();
        ASSERT_TRUE(m_board->Install());
        m_system.Reset();
    }

    int Prg(uint16_t address) { return ShownBank(CpuBus(), address, 0x4000, false, PRG_BYTES); }

    CTestUxRomBoard* m_board = nullptr;
};

TEST_F(BoardTest, AShortBoardGetsWindowsRamAndNametablesFromTheBase) {
    EXPECT_EQ(Prg(0x8000), 0);
    EXPECT_EQ(Prg(0xC000), 3);
    struct Case {
        uint8_t write;
        int shown8000;
    };
    // Bank numbers past the ROM's end wrap around.
    const Case cases[] = {{2, 2}, {1, 1}, {6, 2}, {0, 0}};
    for (const Case& c : cases) {
        CpuBus()->Write(0xFFF0, c.write);
        EXPECT_EQ(Prg(0x8000), c.shown8000) << "after writing " << int{c.write};
        EXPECT_EQ(Prg(0xC000), 3) << "the last bank stays, after writing " << int{c.write};
    }

    // Character RAM through the windows, and the header's nametables.
    PpuBus()->Write(0x0123, 0x5C);
    PpuBus()->Write(0x1FFF, 0xC5);
    EXPECT_EQ(PpuBus()->Read(0x0123), 0x5C);
    EXPECT_EQ(PpuBus()->Read(0x1FFF), 0xC5);
    const std::vector<int> vertical = {0, 1, 0, 1};
    EXPECT_EQ(NametableKilobytes(PpuBus(), Block(SLOT_NAMETABLE_RAM)), vertical);
}

TEST_F(BoardTest, BankSwitchesReachReadersThatKeepCells) {
    // The CPU and the PPU read plain windows straight from their cells; a
    // bank switch moves the map generation on, so they see the new bank.
    CPageCells cpuCells;
    cpuCells.Attach(CpuBus());
    ASSERT_EQ(cpuCells.Read(0x8010), PrgByte(0x0010));
    ASSERT_NE(cpuCells.Cells(0x8010), nullptr) << "program cells are handed out";
    CpuBus()->Write(0x8000, 2);
    cpuCells.Refresh();
    EXPECT_EQ(cpuCells.Read(0x8010), PrgByte(2 * 0x4000 + 0x0010));
    EXPECT_NE(PpuBus()->PageCells(0x0000), nullptr) << "character cells are handed out";
}

}  // namespace
