#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/BatteryRam.h"
#include "app/SaveState.h"
#include "cartridge/CartridgeFixture.h"

namespace {

// The boards of mappers 13, 47, 76, 88, 95, 118, 119, 154 and 206 on a
// 128 KB program ROM image, with battery-backed RAM where the header says so.
class BoardStateAndBatteryTest : public CartridgeFixture {
protected:
    void LoadBoard(int mapper, bool battery) {
        ImageHeader header = WithMapper(ImageHeader{}, mapper);
        header.prgRomBanks = 8;
        header.chrRomBanks = mapper == 13 ? 0 : 16;
        if (battery) header.flags6 = static_cast<uint8_t>(header.flags6 | 0x02);
        ASSERT_TRUE(LoadBytes(MakeImage(header))) << "mapper " << mapper;
        // Character RAM that tells its banks apart, as the ROM's bytes do.
        if (CMemory* ram = Block(SLOT_CHR_RAM)) {
            for (uint32_t i = 0; i < ram->m_size; ++i) ram->Data()[i] = static_cast<uint8_t>((i >> 10) * 3 + 1);
        }
    }

    // Writes that reach a register of each of the boards: select and data
    // ports, $A000 and $C000, the NES-QJ's latch; $8003 holds ROM byte 3, so
    // a bus conflict lets bits 0-1 through.
    void Scramble(uint8_t seed) {
        static constexpr uint16_t addresses[] = {0x8000, 0x8001, 0x8000, 0x8001, 0x8000, 0x8001, 0x8000, 0x8001,
                                                 0x8000, 0x8001, 0xA000, 0x6000, 0xC000, 0x8003};
        uint8_t value = seed;
        for (uint16_t address : addresses) {
            // Select values 0-7 with bits 6 and 7 now and then; data any.
            const bool select = address == 0x8000;
            CpuBus()->Write(address, select ? static_cast<uint8_t>((value & 0xC7)) : value);
            value = static_cast<uint8_t>(value * 37 + 11);
        }
    }

    // What both buses show: every 256th CPU address from $6000 and every
    // 64th PPU address of the pattern tables and nametables.
    std::vector<uint8_t> View() {
        std::vector<uint8_t> view;
        for (uint32_t address = 0x8000; address <= 0xFFFF; address += 0x100)
            view.push_back(CpuBus()->Read(static_cast<uint16_t>(address)));
        Block(SLOT_NAMETABLE_RAM)->Data()[0x000] = 0xA0;
        Block(SLOT_NAMETABLE_RAM)->Data()[0x400] = 0xA1;
        for (uint32_t address = 0; address < 0x3000; address += 0x40)
            view.push_back(PpuBus()->Read(static_cast<uint16_t>(address)));
        return view;
    }
};

TEST_F(BoardStateAndBatteryTest, AStateBringsBackWhatEveryWindowShowed) {
    for (int mapper : {13, 47, 76, 88, 95, 118, 119, 154, 206}) {
        SCOPED_TRACE("mapper " + std::to_string(mapper));
        LoadBoard(mapper, false);
        Scramble(0x35);
        const std::vector<uint8_t> view = View();
        const std::vector<uint8_t> saved = EncodeState(m_system);
        for (uint8_t seed : {0x01, 0x9A, 0xF0}) {
            Scramble(seed);
            if (View() != view) break;
        }
        EXPECT_NE(View(), view) << "the writes moved no window";
        ASSERT_EQ(DecodeState(m_system, saved.data(), saved.size()), StateRefusal::None);
        // Before the view's pattern reads clock an MMC3's counter.
        EXPECT_EQ(EncodeState(m_system), saved) << "the loaded machine saves the same state";
        EXPECT_EQ(View(), view);
    }
}

TEST_F(BoardStateAndBatteryTest, AnA12CounterStateLoadsWhateverItsFilterHolds) {
    // The MMC3, the TC0690 and the RAMBO-1: a state saved on a line's
    // pattern reads, with the filter idle, running, or just run out (20
    // reads with A12 clear after a rise), loads back as it was saved.
    for (int mapper : {4, 48, 64}) {
        for (int lowReads : {0, 5, 19, 20, 40}) {
            SCOPED_TRACE("mapper " + std::to_string(mapper) + ", " + std::to_string(lowReads) + " reads");
            LoadBoard(mapper, false);
            PpuBus()->Read(0x1000);
            for (int read = 0; read < lowReads; ++read) PpuBus()->Read(0x0000);
            const std::vector<uint8_t> saved = EncodeState(m_system);
            ASSERT_EQ(DecodeState(m_system, saved.data(), saved.size()), StateRefusal::None);
            EXPECT_EQ(EncodeState(m_system), saved);
        }
    }
}

// NES-QJ has no RAM to keep: its $6000-$7FFF writes go to the latch.
TEST_F(BoardStateAndBatteryTest, BatteryRamReachesTheSavFile) {
    for (int mapper : {13, 76, 88, 95, 118, 119, 154, 206}) {
        SCOPED_TRACE("mapper " + std::to_string(mapper));
        LoadBoard(mapper, true);
        const std::string sav = (m_folder / ("board" + std::to_string(mapper) + ".sav")).string();
        CBatteryRam battery;
        battery.Attach(m_system, sav);
        ASSERT_TRUE(battery.Active());
        CpuBus()->Write(0x6123, 0x5E);
        CpuBus()->Write(0x7FFF, 0xE5);
        EXPECT_EQ(CpuBus()->Read(0x6123), 0x5E);
        std::string error;
        ASSERT_TRUE(battery.Detach(error)) << error;
        std::ifstream file(sav, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        ASSERT_EQ(bytes.size(), 8192u);
        EXPECT_EQ(bytes[0x0123], 0x5E);
        EXPECT_EQ(bytes[0x1FFF], 0xE5);

        // The next start reads it back.
        LoadBoard(mapper, true);
        CBatteryRam again;
        again.Attach(m_system, sav);
        EXPECT_EQ(CpuBus()->Read(0x6123), 0x5E);
        again.Detach(error);
    }
}

}  // namespace
