#include <gtest/gtest.h>

#include <vector>

#include "cartridge/CartridgeFixture.h"
#include "system/StateStream.h"

namespace {

const std::vector<int> HORIZONTAL = {0, 0, 1, 1};
const std::vector<int> VERTICAL = {0, 1, 0, 1};
const std::vector<int> LOWER = {0, 0, 0, 0};
const std::vector<int> UPPER = {1, 1, 1, 1};

// An Action 53 cartridge (mapper 28, NES 2.0) of 256 KB program ROM, each
// 16 KB bank's first byte its number, and 32 KB of character RAM.
class Action53Test : public CartridgeFixture {
protected:
    void SetUp() override {
        CartridgeFixture::SetUp();
        ImageHeader header = WithMapper(ImageHeader{}, 28);
        header.prgRomBanks = 16;
        header.chrRomBanks = 0;
        header.flags7 |= 0x08;
        std::vector<uint8_t> image = MakeImage(header);
        image[11] = 0x09;  // 64 << 9 bytes of character RAM
        for (uint32_t bank = 0; bank < 16; ++bank) image[INES_HEADER_BYTES + bank * PRG_ROM_BANK_BYTES] = static_cast<uint8_t>(bank);
        ASSERT_TRUE(LoadBytes(image));
    }

    std::vector<int> Nametables() { return NametableKilobytes(PpuBus(), Block(SLOT_NAMETABLE_RAM)); }
};

TEST_F(Action53Test, OuterAndInnerBanksModesAndNametables) {
    struct Step {
        uint16_t address;  // 0: as loaded
        uint8_t value;
        int prg8000, prgC000;
        std::vector<int> nametables;
    };
    const Step steps[] = {
        {0, 0, 14, 15, LOWER},  // the outer bank starts on $FF: the last 32 KB
        {0x5000, 0x81, 14, 15, LOWER},
        {0x8000, 2, 4, 5, LOWER},
        {0x5FFF, 0xFF, 4, 5, LOWER},  // the select port keeps bits 7 and 0
        {0xFFFF, 5, 10, 11, LOWER},
        {0x5000, 0x80, 10, 11, LOWER},
        {0x8000, 0x2E, 8, 11, VERTICAL},  // 128 KB outer banks, $C000 fixed to the outer bank's last 16 KB
        {0x5000, 0x01, 8, 11, VERTICAL},
        {0x8000, 0x16, 14, 11, VERTICAL},  // inner bank 6; bit 4 means nothing without one-screen
        {0x5000, 0x80, 14, 11, VERTICAL},
        {0x8000, 0x29, 10, 14, UPPER},  // $8000 fixed to the outer bank's first 16 KB
        {0x5000, 0x01, 10, 14, UPPER},
        {0x8000, 0x03, 10, 11, LOWER},  // one-screen: bit 4 picks the kilobyte
        {0x8000, 0x13, 10, 11, UPPER},
        {0x5000, 0x80, 10, 11, UPPER},
        {0x8000, 0x13, 10, 11, HORIZONTAL},  // 32 KB mode, 64 KB outer banks: inner bit 0 only
        {0x8000, 0x33, 6, 7, HORIZONTAL},    // 256 KB outer banks: the inner bank's four bits
        {0x8000, 0x07, 10, 11, HORIZONTAL},  // mode 1 is 32 KB too; 32 KB outer banks ignore the inner one
    };
    for (const Step& s : steps) {
        if (s.address != 0) CpuBus()->Write(s.address, s.value);
        EXPECT_EQ(CpuBus()->Read(0x8000), s.prg8000) << "after $" << std::hex << s.address << " = $" << int{s.value};
        EXPECT_EQ(CpuBus()->Read(0xC000), s.prgC000) << "after $" << std::hex << s.address << " = $" << int{s.value};
        EXPECT_EQ(Nametables(), s.nametables) << "after $" << std::hex << s.address << " = $" << int{s.value};
    }
}

TEST_F(Action53Test, CharacterRamBanksAndTheirOneScreenBit) {
    CpuBus()->Write(0x5000, 0x00);
    for (uint8_t bank = 0; bank < 4; ++bank) {
        CpuBus()->Write(0x8000, bank);
        PpuBus()->Write(0x0123, static_cast<uint8_t>(0x40 + bank));
        PpuBus()->Write(0x1FFF, static_cast<uint8_t>(0x50 + bank));
    }
    for (uint8_t bank = 0; bank < 4; ++bank) {
        CpuBus()->Write(0x8000, bank);
        EXPECT_EQ(PpuBus()->Read(0x0123), 0x40 + bank) << "bank " << int{bank};
        EXPECT_EQ(PpuBus()->Read(0x1FFF), 0x50 + bank) << "bank " << int{bank};
        EXPECT_EQ(Block(SLOT_CHR_RAM)->Data()[bank * 0x2000 + 0x123], 0x40 + bank) << "bank " << int{bank};
    }
    CpuBus()->Write(0x8000, 0x12);
    EXPECT_EQ(PpuBus()->Read(0x0123), 0x42);
    EXPECT_EQ(Nametables(), UPPER) << "one-screen from power-up: bit 4 of the character bank picks the kilobyte";
}

TEST_F(Action53Test, ASavedStateBringsBackTheRegisters) {
    for (auto [select, value] : {std::pair{0x81, 3}, {0x80, 0x2F}, {0x01, 5}, {0x00, 2}}) {
        CpuBus()->Write(0x5000, static_cast<uint8_t>(select));
        CpuBus()->Write(0x8000, static_cast<uint8_t>(value));
    }
    const int prg8000 = CpuBus()->Read(0x8000);
    const int prgC000 = CpuBus()->Read(0xC000);
    ASSERT_EQ(prg8000, 5);
    CStateWriter writer;
    m_system.GetComponent(SLOT_MAPPER)->SaveState(writer);

    CpuBus()->Write(0x5000, 0x80);
    CpuBus()->Write(0x8000, 0x00);
    CStateReader reader(writer.Data().data(), writer.Data().size());
    ASSERT_TRUE(m_system.GetComponent(SLOT_MAPPER)->LoadState(reader));
    EXPECT_EQ(CpuBus()->Read(0x8000), prg8000);
    EXPECT_EQ(CpuBus()->Read(0xC000), prgC000);
    EXPECT_EQ(Nametables(), HORIZONTAL);
    // The selected register came back too: the character bank's.
    CpuBus()->Write(0x8000, 1);
    Block(SLOT_CHR_RAM)->Data()[0x2000 + 0x10] = 0x99;
    EXPECT_EQ(PpuBus()->Read(0x0010), 0x99);
    EXPECT_EQ(CpuBus()->Read(0x8000), prg8000);

    std::vector<uint8_t> badMode = writer.Data();
    badMode[4 + 3] = 0x40;
    CStateReader bad(badMode.data(), badMode.size());
    EXPECT_FALSE(m_system.GetComponent(SLOT_MAPPER)->LoadState(bad)) << "mode bits 6-7 do not exist";
}

}  // namespace
