/*
 * Checks the character RAM banking of mapper 13 on an image with 32 KB of program ROM. The fixture
 * loads the image and keeps a pointer to the RAM block; each check writes the latch through the
 * CPU bus, then a marker through the PPU bus, and looks in the block to see where the marker
 * landed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/SaveState.h"
#include "cartridge/CartridgeFixture.h"

namespace {

class CPROMTest : public CartridgeFixture {
protected:
    void SetUp() override {
        CartridgeFixture::SetUp();
        ImageHeader header = WithMapper(ImageHeader{}, 13);
        header.prgRomBanks = 2;
        header.chrRomBanks = 0;
        ASSERT_TRUE(LoadBytes(MakeImage(header)));
        m_ram = Block(SLOT_CHR_RAM);
        ASSERT_NE(m_ram, nullptr);
    }

    // The 4 KB RAM bank a PPU write to `address` lands in; -1 if none.
    int BankWritten(uint16_t address) {
        // Clearing the whole block keeps a marker from an earlier call from being found; whatever
        // the RAM held is lost.
        for (uint32_t i = 0; i < m_ram->m_size; ++i) m_ram->Data()[i] = 0;
        PpuBus()->Write(address, 0xC3);
        for (uint32_t bank = 0; bank < m_ram->m_size / 0x1000; ++bank)
            if (m_ram->Data()[bank * 0x1000 + (address & 0x0FFF)] == 0xC3) return static_cast<int>(bank);
        return -1;
    }

    // A latch write to the first address whose ROM byte holds every bit of
    // `rom`: the bus conflict then takes `value AND rom`.
    void WriteLatch(uint8_t value, uint8_t rom) {
        // The counter is 32 bits wide because a 16-bit one would wrap at $FFFF and never end the
        // loop. PrgByte(0xFF) is 0xFF, so that value is met at $80FF.
        for (uint32_t address = 0x8000; address <= 0xFFFF; ++address) {
            if (CpuBus()->Read(static_cast<uint16_t>(address)) == rom) {
                CpuBus()->Write(static_cast<uint16_t>(address), value);
                return;
            }
        }
        FAIL() << "no ROM byte " << int{rom};
    }

    CMemory* m_ram = nullptr;
};

TEST_F(CPROMTest, TheLatchPicksThe4KbRamBankAt1000AndMeetsTheRomOnTheBus) {
    EXPECT_EQ(m_ram->m_size, 16 * 1024u) << "16 KB of character RAM";
    struct Case {
        uint8_t value, rom;
        int bankAt1000;
    };
    // Bits 2-7 reach nothing; a 0 from the ROM wins.
    const Case cases[] = {{1, 0xFF, 1}, {2, 0xFF, 2}, {3, 0xFF, 3}, {0xFC, 0xFF, 0}, {3, 0x01, 1}, {3, 0x02, 2}, {0xFF, 0x00, 0}};
    for (const Case& c : cases) {
        WriteLatch(c.value, c.rom);
        EXPECT_EQ(BankWritten(0x1234), c.bankAt1000) << int{c.value} << " against ROM " << int{c.rom};
        EXPECT_EQ(BankWritten(0x0234), 0) << "$0000-$0FFF stays on the first 4 KB";
        PpuBus()->Write(0x1FFF, 0x3C);
        EXPECT_EQ(PpuBus()->Read(0x1FFF), 0x3C);
    }
    EXPECT_EQ(CpuBus()->Read(0x8000), PrgByte(0));
    EXPECT_EQ(CpuBus()->Read(0xFFFF), PrgByte(0x7FFF)) << "32 KB unbanked";

    WriteLatch(2, 0xFF);
    // Saved with the latch at 2 and changed to 1 before the restore, so only the restored state
    // can give bank 2.
    const std::vector<uint8_t> saved = EncodeState(m_system);
    WriteLatch(1, 0xFF);
    ASSERT_EQ(DecodeState(m_system, saved.data(), saved.size()), StateRefusal::None);
    EXPECT_EQ(BankWritten(0x1000), 2) << "the state keeps the latch";
}

}  // namespace
