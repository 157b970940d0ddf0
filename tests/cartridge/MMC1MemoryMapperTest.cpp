#include <gtest/gtest.h>

#include <vector>

#include "cartridge/CartridgeFixture.h"
#include "cartridge/MMC1MemoryMapper.h"
#include "cpu/Cpu6502.h"
#include "system/Clock.h"
#include "system/PageCells.h"

namespace {

constexpr uint32_t PRG_BYTES = 8 * PRG_ROM_BANK_BYTES;  // 8 banks of 16 KB
constexpr uint32_t CHR_BYTES = 4 * CHR_BANK_BYTES;      // 8 banks of 4 KB

// A 128 KB program ROM, 32 KB character ROM MMC1 cartridge, loaded and reset.
class MMC1Test : public CartridgeFixture {
protected:
    void SetUp() override {
        CartridgeFixture::SetUp();
        ImageHeader header = WithMapper(ImageHeader{}, 1);
        header.prgRomBanks = 8;
        header.chrRomBanks = 4;
        ASSERT_TRUE(LoadBytes(MakeImage(header)));
    }

    // Five serial writes of the low five bits of `value`, bit 0 first.
    void Serial(uint16_t address, uint8_t value) {
        for (int bit = 0; bit < 5; ++bit) CpuBus()->Write(address, static_cast<uint8_t>((value >> bit) & 1));
    }

    int Prg(uint16_t address) { return ShownBank(CpuBus(), address, 0x4000, false, PRG_BYTES); }
    int Chr(uint16_t address) { return ShownBank(PpuBus(), address, 0x1000, true, CHR_BYTES); }
    std::vector<int> Nametables() { return NametableKilobytes(PpuBus(), Block(SLOT_NAMETABLE_RAM)); }
};

TEST_F(MMC1Test, ResetStateAndSerialLoadSurvivingReset) {
    const std::vector<int> vertical = {0, 1, 0, 1};
    EXPECT_EQ(Nametables(), vertical);
    EXPECT_EQ(Prg(0x8000), 0);
    EXPECT_EQ(Prg(0xC000), 7);
    EXPECT_EQ(Chr(0x0000), 0);
    EXPECT_EQ(Chr(0x1000), 0);

    Serial(0x8000, 0x1B);  // horizontal, first bank fixed, 4 KB character mode
    Serial(0xE000, 3);
    Serial(0xA000, 5);
    ASSERT_EQ(Prg(0xC000), 3);
    // Two bits of a serial load, a reset, then the last three bits: the
    // port keeps its place, the registers go back to their reset values.
    CpuBus()->Write(0xE000, 0);
    CpuBus()->Write(0xE000, 1);
    m_system.Reset();
    EXPECT_EQ(Nametables(), vertical);
    EXPECT_EQ(Prg(0x8000), 0);
    EXPECT_EQ(Prg(0xC000), 7);
    EXPECT_EQ(Chr(0x0000), 0);
    for (uint8_t bit : {1, 0, 0}) CpuBus()->Write(0xE000, bit);
    EXPECT_EQ(Prg(0x8000), 6) << "the reset kept the first two bits, 0 and 1";
}

TEST_F(MMC1Test, SerialPortTakesBitZeroFirstAndTheFifthWritesAddress) {
    CpuBus()->Write(0x8000, 0x80);
    for (uint8_t bit : {1, 0, 0, 0, 0}) CpuBus()->Write(0xE000, bit);
    EXPECT_EQ(Prg(0x8000), 1);

    // The first four writes go anywhere; the fifth picks the register.
    for (uint16_t address : {0x8000, 0xA000, 0xC000, 0x9FFF}) CpuBus()->Write(address, 1);
    CpuBus()->Write(0xFFFF, 0);
    EXPECT_EQ(Prg(0x8000), 15 & 7) << "program bank 15 wraps at the 8 banks of the ROM";
}

// Bit 4 of the program bank register turns program RAM off and on again;
// the bank bits below it go on selecting.
TEST_F(MMC1Test, ProgramBankBitFourTurnsProgramRamOff) {
    CpuBus()->Write(0x6123, 0x5A);
    ASSERT_EQ(CpuBus()->Read(0x6123), 0x5A);
    Serial(0xE000, 0x10 | 2);
    EXPECT_EQ(Prg(0x8000), 2);
    CpuBus()->Write(0x6123, 0xA5);
    EXPECT_NE(CpuBus()->Read(0x6123), 0x5A) << "nothing answers at $6000-$7FFF";
    Serial(0xE000, 2);
    EXPECT_EQ(CpuBus()->Read(0x6123), 0x5A) << "on again, with the write made while off lost";
    Serial(0xE000, 0x10);
    m_system.Reset();
    EXPECT_EQ(CpuBus()->Read(0x6123), 0x5A) << "a reset clears the bank register: RAM on";
}

TEST_F(MMC1Test, BitSevenRestartsThePortAndForcesProgramMode3) {
    Serial(0x8000, 0x02);  // vertical, 32 KB program mode, 8 KB character mode
    Serial(0xE000, 5);
    ASSERT_EQ(Prg(0x8000), 4);
    ASSERT_EQ(Prg(0xC000), 5);

    for (int i = 0; i < 4; ++i) CpuBus()->Write(0xE000, 1);
    CpuBus()->Write(0xE000, 0x80);
    // Nothing was loaded; program mode 3 with the bank register still 5.
    EXPECT_EQ(Prg(0x8000), 5);
    EXPECT_EQ(Prg(0xC000), 7);
    const std::vector<int> vertical = {0, 1, 0, 1};
    EXPECT_EQ(Nametables(), vertical) << "the other control bits stay";
    // The count started over: five fresh writes load a register.
    Serial(0xE000, 2);
    EXPECT_EQ(Prg(0x8000), 2);
}

// A read-modify-write instruction writes the old value and then the new one
// on the next cycle; the chip ignores a write on the cycle right after
// another, so only the old value reaches the port. Programs reset the port
// with INC on a ROM byte that has bit 7 set. The program, at $C000 of the
// last bank: the read-modify-write on $FFF0, then the five writes of
// program bank 2 to $E000 (STA, LSR, DEX, BNE), then a loop on itself.
TEST_F(MMC1Test, ReadModifyWriteReachesThePortOnce) {
    struct Case {
        const char* name;
        uint8_t opcode;   // of the read-modify-write, absolute $FFF0
        uint8_t romByte;  // at $FFF0
        int bank8000;     // program bank register as $8000 shows it after the run
    };
    const Case cases[] = {
        // $FF restarts the port; the $00 that follows would shift in a 0 and
        // the fourth STA would load 4.
        {"INC of $FF", 0xEE, 0xFF, 2},
        // $80 restarts it; the $7F (DEC) would shift in a 1 and the fourth
        // STA would load 5.
        {"DEC of $80", 0xCE, 0x80, 2},
        // $7F shifts in a 1; the $80 that follows would restart the port, and
        // the five STAs would load 2. Ignored, the fourth STA loads 1,0,1,0,0.
        {"INC of $7F", 0xEE, 0x7F, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageHeader header = WithMapper(ImageHeader{}, 1);
        header.prgRomBanks = 8;
        header.chrRomBanks = 4;
        std::vector<uint8_t> image = MakeImage(header);
        const auto rom = [&](uint16_t address) -> uint8_t& {
            return image[INES_HEADER_BYTES + 7 * PRG_ROM_BANK_BYTES + (address - 0xC000)];
        };
        const uint8_t code[] = {
            c.opcode, 0xF0, 0xFF,  // C000: INC/DEC $FFF0
            0xA9, 0x02,            // C003: LDA #2
            0xA2, 0x05,            // C005: LDX #5
            0x8D, 0x00, 0xE0,      // C007: STA $E000
            0x4A,                  // C00A: LSR A
            0xCA,                  // C00B: DEX
            0xD0, 0xF9,            // C00C: BNE $C007
            0x4C, 0x0E, 0xC0,      // C00E: JMP $C00E
        };
        for (uint16_t i = 0; i < sizeof code; ++i) rom(static_cast<uint16_t>(0xC000 + i)) = code[i];
        rom(0xFFF0) = c.romByte;
        rom(0xFFFC) = 0x00;
        rom(0xFFFD) = 0xC0;
        ASSERT_TRUE(LoadBytes(image));
        m_system.m_clock->RunFrame();
        EXPECT_EQ(GetComponentAs<C6502>(&m_system, SLOT_CPU)->m_pc, 0xC00E) << "the program ran to its loop";
        EXPECT_EQ(Prg(0x8000), c.bank8000);
    }
}

TEST_F(MMC1Test, ProgramBankingModes) {
    struct Case {
        uint8_t control;
        uint8_t prgBank;
        int bank8000, bankC000;
    };
    const Case cases[] = {
        {0x00, 5, 4, 5},  {0x04, 5, 4, 5},   // 32 KB: the even/odd pair, bit 0 ignored
        {0x08, 5, 0, 5},  {0x08, 18, 0, 2},  // first bank fixed; bit 4 has no effect
        {0x0C, 5, 5, 7},  {0x0C, 13, 5, 7},  // last bank fixed; 13 wraps to 5 in 8 banks
    };
    for (const Case& c : cases) {
        Serial(0x8000, c.control);
        Serial(0xE000, c.prgBank);
        EXPECT_EQ(Prg(0x8000), c.bank8000) << "control " << int{c.control} << ", bank " << int{c.prgBank};
        EXPECT_EQ(Prg(0xC000), c.bankC000) << "control " << int{c.control} << ", bank " << int{c.prgBank};
    }
}

TEST_F(MMC1Test, CharacterBankingModes) {
    Serial(0x8000, 0x0C);  // 8 KB character mode
    Serial(0xA000, 3);
    EXPECT_EQ(Chr(0x0000), 2);
    EXPECT_EQ(Chr(0x1000), 3);
    Serial(0xC000, 6);
    EXPECT_EQ(Chr(0x0000), 2) << "character bank 1 waits for 4 KB mode";
    EXPECT_EQ(Chr(0x1000), 3) << "character bank 1 waits for 4 KB mode";
    Serial(0x8000, 0x1C);  // 4 KB mode
    EXPECT_EQ(Chr(0x0000), 3);
    EXPECT_EQ(Chr(0x1000), 6);
    Serial(0xC000, 1);
    Serial(0xA000, 4);
    EXPECT_EQ(Chr(0x0000), 4);
    EXPECT_EQ(Chr(0x1000), 1);
    Serial(0xA000, 9);
    EXPECT_EQ(Chr(0x0000), 1) << "bank 9 wraps at the 8 banks of the ROM";
}

TEST_F(MMC1Test, KeptCharacterCellsFollowBankSwitches) {
    // Rendering reads character ROM from kept cells; a bank switch must
    // move the map on so that the next refresh shows the new bank.
    CPageCells cells;
    cells.Attach(PpuBus(), true);
    ASSERT_NE(cells.Cells(0x1000), nullptr) << "character ROM pages hand out their cells";
    Serial(0x8000, 0x1C);  // 4 KB mode
    Serial(0xC000, 6);
    cells.Refresh();
    EXPECT_EQ(cells.Read(0x1000), ChrByte(6 * 0x1000));
    EXPECT_EQ(cells.Read(0x1FFF), ChrByte(6 * 0x1000 + 0xFFF));
    Serial(0xC000, 5);
    cells.Refresh();
    EXPECT_EQ(cells.Read(0x1000), ChrByte(5 * 0x1000)) << "after a switch of the $1000 window";
    Serial(0xA000, 2);
    cells.Refresh();
    EXPECT_EQ(cells.Read(0x0010), ChrByte(2 * 0x1000 + 0x10)) << "after a switch of the $0000 window";
}

TEST_F(MMC1Test, NametableArrangements) {
    struct Case {
        uint8_t control;
        std::vector<int> kilobytes;
    };
    // One-screen 0 shows the first kilobyte, one-screen 1 the second.
    const Case cases[] = {{0x00, {0, 0, 0, 0}}, {0x01, {1, 1, 1, 1}}, {0x02, {0, 1, 0, 1}}, {0x03, {0, 0, 1, 1}},
                          {0x00, {0, 0, 0, 0}}};
    for (const Case& c : cases) {
        Serial(0x8000, static_cast<uint8_t>(0x0C | c.control));
        EXPECT_EQ(Nametables(), c.kilobytes) << int{c.control};
    }
}

TEST_F(MMC1Test, ProgramRamWithoutHeaderRamAndCharacterWrites) {
    // The header of the fixture's image has no battery and no RAM.
    ASSERT_NE(Block(SLOT_PRG_RAM), nullptr);
    EXPECT_EQ(Block(SLOT_PRG_RAM)->m_size, 8192u);
    CpuBus()->Write(0x6000, 0x12);
    CpuBus()->Write(0x7FFF, 0x34);
    EXPECT_EQ(CpuBus()->Read(0x6000), 0x12);
    EXPECT_EQ(CpuBus()->Read(0x7FFF), 0x34);

    // Character ROM keeps its contents whatever the PPU writes.
    PpuBus()->Write(0x0000, 0x00);
    EXPECT_EQ(PpuBus()->Read(0x0000), ChrByte(0));

    ImageHeader header = WithMapper(ImageHeader{}, 1);
    header.chrRomBanks = 0;
    ASSERT_TRUE(LoadBytes(MakeImage(header)));
    Serial(0x8000, 0x1C);  // 4 KB mode
    Serial(0xC000, 1);     // $1000-$1FFF shows the second 4 KB of the 8 KB RAM
    PpuBus()->Write(0x1004, 0x66);
    PpuBus()->Write(0x0004, 0x55);
    EXPECT_EQ(Block(SLOT_CHR_RAM)->Data()[0x1004], 0x66);
    EXPECT_EQ(Block(SLOT_CHR_RAM)->Data()[0x0004], 0x55);
    Serial(0xC000, 0);
    EXPECT_EQ(PpuBus()->Read(0x1004), 0x55) << "both windows now on the first 4 KB";
}

}  // namespace

namespace {

// SXROM: 512 KB of program ROM, 8 KB of character RAM and 32 KB of program
// RAM (NES 2.0, byte 10). Bit 4 of the first character bank register picks
// the 256 KB half, bits 2-3 the program RAM bank.
TEST_F(MMC1Test, SxromCharacterBankBitsPickTheProgramHalfAndTheRamBank) {
    ImageHeader header = WithMapper(ImageHeader{}, 1);
    header.prgRomBanks = 32;
    header.chrRomBanks = 0;
    header.flags7 |= 0x08;
    std::vector<uint8_t> image = MakeImage(header);
    image[10] = 0x09;  // 64 << 9 bytes of program RAM
    // The fixture's bytes repeat every 256 KB: each bank's first byte names it.
    for (uint32_t bank = 0; bank < 32; ++bank) image[INES_HEADER_BYTES + bank * PRG_ROM_BANK_BYTES] = static_cast<uint8_t>(bank);
    ASSERT_TRUE(LoadBytes(image));
    ASSERT_EQ(Block(SLOT_PRG_RAM)->m_size, 32768u);
    auto prg = [&](uint16_t address) { return int{CpuBus()->Read(address)}; };

    struct Case {
        uint8_t control, chrBank0, prgBank;
        int bank8000, bankC000;
    };
    const Case cases[] = {
        {0x0C, 0x00, 3, 3, 15},  {0x0C, 0x10, 3, 19, 31},  // the fixed last bank follows the half
        {0x08, 0x10, 5, 16, 21}, {0x08, 0x00, 5, 0, 5},    // and so does the fixed first one
        {0x00, 0x10, 7, 22, 23}, {0x00, 0x00, 7, 6, 7},    // 32 KB mode
    };
    for (const Case& c : cases) {
        Serial(0x8000, c.control);
        Serial(0xA000, c.chrBank0);
        Serial(0xE000, c.prgBank);
        EXPECT_EQ(prg(0x8000), c.bank8000) << "control " << int{c.control} << ", character bank " << int{c.chrBank0};
        EXPECT_EQ(prg(0xC000), c.bankC000) << "control " << int{c.control} << ", character bank " << int{c.chrBank0};
    }

    // Each RAM bank keeps its own bytes; the CPU's kept write cells follow.
    for (uint8_t bank = 0; bank < 4; ++bank) {
        Serial(0xA000, static_cast<uint8_t>(bank << 2));
        CpuBus()->Write(0x6123, static_cast<uint8_t>(0x40 + bank));
    }
    for (uint8_t bank = 0; bank < 4; ++bank) {
        Serial(0xA000, static_cast<uint8_t>(bank << 2));
        EXPECT_EQ(CpuBus()->Read(0x6123), 0x40 + bank) << "RAM bank " << int{bank};
        EXPECT_EQ(Block(SLOT_PRG_RAM)->Data()[bank * 0x2000 + 0x123], 0x40 + bank) << "RAM bank " << int{bank};
    }
}

}  // namespace
