#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/BatteryRam.h"
#include "app/Headless.h"
#include "app/SaveState.h"
#include "cartridge/BoardWindows.h"
#include "cpu/Cpu6502.h"

namespace {

// The VRC6's program RAM enable, its nametables from character ROM, and the
// battery; the banks and the counter are in BankedBoardTest's tables.
class KonamiVrc6Test : public BoardWindowsTest {
protected:
    // $B003's address on either wiring (line 3 is both address lines).
    static constexpr uint16_t LAYOUT = 0xB003;
};

TEST_F(KonamiVrc6Test, ProgramRamAnswersOnlyWhileB003Bit7IsSet) {
    for (int mapper : {24, 26}) {
        SCOPED_TRACE(mapper);
        LoadBoard(mapper, 8, 16, 0x02);
        EXPECT_EQ(CpuBus()->Read(0x6000), 0x00) << "closed from power-on: nothing answers";
        CpuBus()->Write(LAYOUT, 0xA0);
        CpuBus()->Write(0x6000, 0x5A);
        CpuBus()->Write(0x7FFF, 0xA5);
        EXPECT_EQ(CpuBus()->Read(0x6000), 0x5A);
        EXPECT_EQ(CpuBus()->Read(0x7FFF), 0xA5);
        CpuBus()->Write(LAYOUT, 0x20);
        EXPECT_EQ(CpuBus()->Read(0x6000), 0x00) << "closed: nothing answers";
        CpuBus()->Write(0x6000, 0x11);
        CpuBus()->Write(LAYOUT, 0xA4);
        EXPECT_EQ(CpuBus()->Read(0x6000), 0x5A) << "a write while closed is dropped";
        EXPECT_EQ(Block(SLOT_PRG_RAM)->Data()[0x1FFF], 0xA5) << "the RAM is the block the .sav keeps";
        // A state brings the enable back with the banks.
        const std::vector<uint8_t> saved = EncodeState(m_system);
        CpuBus()->Write(LAYOUT, 0x24);
        ASSERT_EQ(DecodeState(m_system, saved.data(), saved.size()), StateRefusal::None);
        EXPECT_EQ(CpuBus()->Read(0x6000), 0x5A);
    }
}

TEST_F(KonamiVrc6Test, NametablesFromCharacterRomTakeR6AndR7) {
    LoadBoard(24, 8, 16, 0x00);
    constexpr uint32_t CHR_BYTES = 16 * CHR_BANK_BYTES;
    CpuBus()->Write(0xE002, 0x2C);  // R6
    CpuBus()->Write(0xE003, 0x47);  // R7
    struct Arrangement {
        uint8_t layout;
        int banks[4];  // the 1 KB bank each of $2000-$2C00 shows
    };
    const Arrangement cases[] = {
        // A10 from the arrangement: R6's nametables even, R7's odd.
        {0x30, {0x2C, 0x47, 0x2C, 0x47}},
        {0x34, {0x2C, 0x2C, 0x47, 0x47}},
        {0x38, {0x2C, 0x2C, 0x2C, 0x2C}},
        {0x3C, {0x47, 0x47, 0x47, 0x47}},
        // A10 from the registers' bit 0.
        {0x10, {0x2C, 0x47, 0x2C, 0x47}},
        {0x1C, {0x47, 0x47, 0x47, 0x47}},
    };
    for (const Arrangement& c : cases) {
        SCOPED_TRACE(int{c.layout});
        CpuBus()->Write(LAYOUT, c.layout);
        for (int quadrant = 0; quadrant < 4; ++quadrant) {
            const auto base = static_cast<uint16_t>(0x2000 + quadrant * 0x400);
            EXPECT_EQ(ShownBank(PpuBus(), base, 0x400, true, CHR_BYTES), c.banks[quadrant]) << std::hex << base;
            EXPECT_EQ(ShownBank(PpuBus(), static_cast<uint16_t>(base + 0x1000), 0x400, true, CHR_BYTES), c.banks[quadrant]);
            const uint8_t before = PpuBus()->Read(base);
            PpuBus()->Write(base, static_cast<uint8_t>(~before));
            EXPECT_EQ(PpuBus()->Read(base), before) << "a write to ROM is lost";
        }
    }
    // With bit 5 R7 = $46 still shows its odd kilobyte, without it the even one.
    CpuBus()->Write(0xE003, 0x46);
    CpuBus()->Write(LAYOUT, 0x3C);
    EXPECT_EQ(ShownBank(PpuBus(), 0x2000, 0x400, true, CHR_BYTES), 0x47);
    CpuBus()->Write(LAYOUT, 0x1C);
    EXPECT_EQ(ShownBank(PpuBus(), 0x2000, 0x400, true, CHR_BYTES), 0x46);
    // Back to the console's RAM, as it was left.
    Block(SLOT_NAMETABLE_RAM)->Data()[0x0400] = 0x42;
    CpuBus()->Write(LAYOUT, 0x2C);
    EXPECT_EQ(PpuBus()->Read(0x2000), 0x42);
    EXPECT_EQ(Now().nametables, UPPER);
}

TEST_F(KonamiVrc6Test, BatteryRamReachesTheSavFile) {
    for (int mapper : {24, 26}) {
        SCOPED_TRACE(mapper);
        LoadBoard(mapper, 8, 16, 0x02);
        const std::string sav = (m_folder / ("vrc6_" + std::to_string(mapper) + ".sav")).string();
        CBatteryRam battery;
        battery.Attach(m_system, sav);
        ASSERT_TRUE(battery.Active());
        CpuBus()->Write(LAYOUT, 0xA0);
        CpuBus()->Write(0x6123, 0x5E);
        CpuBus()->Write(0x7FFF, 0xE5);
        std::string error;
        ASSERT_TRUE(battery.Detach(error)) << error;
        std::ifstream file(sav, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        ASSERT_EQ(bytes.size(), 8192u);
        EXPECT_EQ(bytes[0x0123], 0x5E);
        EXPECT_EQ(bytes[0x1FFF], 0xE5);
        // The next start reads it back, once the game opens the RAM.
        LoadBoard(mapper, 8, 16, 0x02);
        CBatteryRam again;
        again.Attach(m_system, sav);
        CpuBus()->Write(LAYOUT, 0x80);
        EXPECT_EQ(CpuBus()->Read(0x6123), 0x5E);
        again.Detach(error);
    }
}

// Our cartridge (tests/cartridge/roms/varnix_vrc6.s), assembled for both
// wirings: every bank, layout and nametable arrangement, the RAM enable and
// the counter, reported by the $6000 protocol.
TEST(KonamiVrc6CartridgeTest, EveryWindowShowsTheBankTheBoardPutsThere) {
    for (const std::string rom : {VARNIX_VRC6A_ROM, VARNIX_VRC6B_ROM}) {
        if (rom.empty() || !std::filesystem::exists(rom)) GTEST_SKIP() << "the board test cartridges were not built (no ca65/ld65)";
        HeadlessOptions options;
        options.rom = rom;
        options.testRom = true;
        options.frames = 120;
        std::ostringstream out, err;
        EXPECT_EQ(RunHeadless(options, out, err), 0) << rom << ": " << out.str() << err.str();
        EXPECT_NE(out.str().find("as wired"), std::string::npos) << out.str();
    }
}

}  // namespace
