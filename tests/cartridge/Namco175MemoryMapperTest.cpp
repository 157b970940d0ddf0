/*
 * Checks both chips behind mapper 210 by loading built images and comparing what the console shows
 * with expected lists. Load starts a cartridge with a chosen header; Banks and Nametables then
 * turn the bytes seen on the buses back into bank numbers. A test writes registers between such
 * looks, and the registers keep their values until the next Load, so the order of writes within a
 * test matters. The last test saves the mapper's state, changes the registers and expects the
 * earlier picture back.
 */
#include <gtest/gtest.h>

#include <vector>

#include "cartridge/CartridgeFixture.h"
#include "system/StateStream.h"

namespace {

constexpr uint32_t PRG_BYTES = 8 * PRG_ROM_BANK_BYTES;  // sixteen 8 KB banks
constexpr uint32_t CHR_BYTES = 16 * CHR_BANK_BYTES;     // 128 banks of 1 KB

// One entry for each of the four nametables: the kilobyte of nametable RAM that shows there.
const std::vector<int> HORIZONTAL = {0, 0, 1, 1};
const std::vector<int> VERTICAL = {0, 1, 0, 1};
const std::vector<int> LOWER = {0, 0, 0, 0};
const std::vector<int> UPPER = {1, 1, 1, 1};

// Mapper 210 cartridges: NES 2.0 with a submapper (1: Namco 175, 2: Namco
// 340; byte 10 8 KB of RAM for the 175), or iNES without one.
class Namco175Test : public CartridgeFixture {
protected:
    // A negative submapper leaves a plain iNES header, so the chip must then be told from flags6.
    void Load(int submapper, uint8_t flags6 = 0) {
        ImageHeader header = WithMapper(ImageHeader{}, 210);
        header.prgRomBanks = 8;
        header.chrRomBanks = 16;
        header.flags6 = static_cast<uint8_t>(header.flags6 | flags6);
        if (submapper >= 0) {
            header.flags7 |= 0x08;
            header.prgRamBanks = static_cast<uint8_t>(submapper << 4);  // byte 8: the submapper
        }
        std::vector<uint8_t> image = MakeImage(header);
        // The low four bits are a shift count: 64 << 7 is 8192 bytes. The 340 gets this byte too,
        // so its missing RAM block is not due to the header.
        if (submapper >= 0) image[10] = 0x07;  // 8 KB of program RAM
        ASSERT_TRUE(LoadBytes(image));
    }

    // Lists twelve banks: four 8 KB program windows, then eight 1 KB character windows.
    std::vector<int> Banks() {
        std::vector<int> banks;
        for (uint16_t address : {0x8000, 0xA000, 0xC000, 0xE000}) {
            banks.push_back(ShownBank(CpuBus(), address, 0x2000, false, PRG_BYTES));
        }
        for (uint16_t address = 0; address < 0x2000; address += 0x400) {
            banks.push_back(ShownBank(PpuBus(), address, 0x400, true, CHR_BYTES));
        }
        return banks;
    }
    std::vector<int> Nametables() { return NametableKilobytes(PpuBus(), Block(SLOT_NAMETABLE_RAM)); }
};

TEST_F(Namco175Test, ProgramAndCharacterBanksOfBothChips) {
    for (int submapper : {1, 2}) {
        SCOPED_TRACE(submapper);
        Load(submapper);
        EXPECT_EQ(Banks(), (std::vector<int>{0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, 0}));
        // One register per 2 KB: any address inside it.
        for (int window = 0; window < 8; ++window) {
            // Writes the last address of each register's range, $87FF up to $BFFF, with a
            // different bank for each window.
            CpuBus()->Write(static_cast<uint16_t>(0x8000 + window * 0x800 + 0x7FF), static_cast<uint8_t>(10 + 3 * window));
        }
        CpuBus()->Write(0xE000, 3);
        CpuBus()->Write(0xEFFF, 7);
        // $C9 loses its top two bits and leaves bank 9 for the $C000 window.
        CpuBus()->Write(0xF123, 0xC9);  // six bits
        EXPECT_EQ(Banks(), (std::vector<int>{3, 7, 9, 15, 10, 13, 16, 19, 22, 25, 28, 31}));
        CpuBus()->Write(0x8400, 200);  // 200 wraps at the ROM's 128 banks
        CpuBus()->Write(0xC800, 1);    // no register from $C800 to $DFFF, nor at $F800
        CpuBus()->Write(0xF800, 1);
        EXPECT_EQ(Banks(), (std::vector<int>{3, 7, 9, 15, 72, 13, 16, 19, 22, 25, 28, 31}));
    }
}

TEST_F(Namco175Test, The340ArrangesTheNametablesAndThe175FollowsItsBoard) {
    struct Case {
        uint8_t e000;
        std::vector<int> nametables;
    };
    // $3F follows $C0 and sets the bank bits alone, so the return to LOWER shows that bits 6-7
    // choose.
    const Case cases[] = {{0x00, LOWER}, {0x40, VERTICAL}, {0x80, HORIZONTAL}, {0xC0, UPPER}, {0x3F, LOWER}};
    Load(2, 0x01);
    EXPECT_EQ(Nametables(), LOWER) << "the 340 ignores the header's arrangement";
    for (const Case& c : cases) {
        CpuBus()->Write(0xE000, c.e000);
        EXPECT_EQ(Nametables(), c.nametables) << "$E000 = $" << std::hex << int{c.e000};
    }
    Load(1, 0x01);
    // $40 is left out because it means VERTICAL on the 340 as well and would prove nothing here.
    for (uint8_t value : {0x00, 0x80, 0xC0}) {
        CpuBus()->Write(0xE000, value);
        EXPECT_EQ(Nametables(), VERTICAL) << "175: the header's arrangement stands, $E000 = " << int{value};
    }
}

TEST_F(Namco175Test, The175sProgramRamAnswersOnlyWhileEnabled) {
    Load(1);
    ASSERT_NE(Block(SLOT_PRG_RAM), nullptr);
    // The value expected from an unanswered read is the address's low byte, $10 for $6010.
    EXPECT_EQ(CpuBus()->Read(0x6010), 0x10) << "disabled from power-up: nothing answers";
    CpuBus()->Write(0xC000, 1);
    CpuBus()->Write(0x6010, 0xAB);
    CpuBus()->Write(0x7FFF, 0xCD);
    EXPECT_EQ(CpuBus()->Read(0x6010), 0xAB);
    CpuBus()->Write(0xC7FF, 0xFE);  // bit 0 clear
    CpuBus()->Write(0x6010, 0x11);
    EXPECT_EQ(CpuBus()->Read(0x6010), 0x10);
    // Looks into the block directly, at $6010 - $6000, because the bus cannot reach the disabled
    // RAM.
    EXPECT_EQ(Block(SLOT_PRG_RAM)->Data()[0x10], 0xAB) << "a write while disabled is lost";
    CpuBus()->Write(0xC000, 0x01);
    EXPECT_EQ(CpuBus()->Read(0x7FFF), 0xCD) << "the RAM kept its bytes";

    Load(2);
    EXPECT_EQ(Block(SLOT_PRG_RAM), nullptr) << "the 340 has no RAM";
    CpuBus()->Write(0xC000, 1);
    EXPECT_EQ(CpuBus()->Read(0x6010), 0x10);
}

TEST_F(Namco175Test, AnInesHeaderNamesTheChipByItsProgramRam) {
    Load(-1, 0x02);  // battery: the 175
    ASSERT_NE(Block(SLOT_PRG_RAM), nullptr);
    CpuBus()->Write(0xC000, 1);
    CpuBus()->Write(0x6000, 0x5A);
    EXPECT_EQ(CpuBus()->Read(0x6000), 0x5A);
    // On the 340 this would give VERTICAL; the 175 keeps the header's HORIZONTAL.
    CpuBus()->Write(0xE000, 0x40);
    EXPECT_EQ(Nametables(), HORIZONTAL);

    Load(-1, 0x00);  // no RAM: the 340
    CpuBus()->Write(0xE000, 0x40);
    EXPECT_EQ(Nametables(), VERTICAL);
}

TEST_F(Namco175Test, ASavedStateBringsBackBanksRamEnableAndNametables) {
    for (int submapper : {1, 2}) {
        SCOPED_TRACE(submapper);
        Load(submapper);
        CpuBus()->Write(0x8800, 40);
        CpuBus()->Write(0xE800, 6);
        CpuBus()->Write(0xE000, 0x82);
        CpuBus()->Write(0xC000, 1);
        CpuBus()->Write(0x6000, 0x77);
        const std::vector<int> banks = Banks();
        const std::vector<int> nametables = Nametables();
        CStateWriter writer;
        m_system.GetComponent(SLOT_MAPPER)->SaveState(writer);

        // Changes registers after saving, so a match below must come from the loaded state.
        CpuBus()->Write(0x8800, 0);
        CpuBus()->Write(0xE000, 0x40);
        CpuBus()->Write(0xC000, 0);
        CStateReader reader(writer.Data().data(), writer.Data().size());
        ASSERT_TRUE(m_system.GetComponent(SLOT_MAPPER)->LoadState(reader));
        EXPECT_EQ(Banks(), banks);
        EXPECT_EQ(Nametables(), nametables);
        // The RAM still holds $77, so reading it back proves that the enable bit returned.
        EXPECT_EQ(CpuBus()->Read(0x6000), submapper == 1 ? 0x77 : 0x00);

        std::vector<uint8_t> badBank = writer.Data();
        badBank[4 + 8] = 0x40;  // program banks have six bits
        CStateReader bad(badBank.data(), badBank.size());
        EXPECT_FALSE(m_system.GetComponent(SLOT_MAPPER)->LoadState(bad));
    }
}

}  // namespace
