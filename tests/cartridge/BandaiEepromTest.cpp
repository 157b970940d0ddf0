/*
 * Plays the master's side of a two-wire serial bus against the EEPROM code. `Master` turns starts,
 * stops, bits and bytes into calls of two functions, so the same transfers run on a bare
 * `CSerialEeprom` through `MasterOf` and on a whole cartridge through `BoardMaster`. The chip
 * tests look into the cell array they attached, the board tests into the program RAM block and the
 * .sav file. Both also stop in the middle of a transfer, save the state, load it elsewhere and go
 * on with the next byte.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/BatteryRam.h"
#include "cartridge/CartridgeFixture.h"
#include "cartridge/SerialEeprom.h"
#include "system/StateStream.h"

// The serial EEPROMs of Bandai's boards, driven as a game drives them: the
// protocol on the chip alone, then through the board's $800D and $6000, and
// the contents through a restart by way of the .sav.

namespace {

// A master on the two lines: `drive` sets SCL and SDA, `data` reads SDA.
struct Master {
    std::function<void(bool scl, bool sda)> drive;
    std::function<bool()> data;
    bool lowestBitFirst = false;

    // A start is SDA falling while SCL is high. SDA is first raised with the clock low, so that
    // raising it cannot pass for a stop; this lets the same sequence serve as a repeated start
    // inside a transfer.
    void Start() {
        drive(false, true);
        drive(true, true);
        drive(true, false);
        drive(false, false);
    }
    // A stop is SDA rising while SCL is high, so SDA has to be brought low first, while the clock
    // is low.
    void Stop() {
        drive(false, false);
        drive(true, false);
        drive(true, true);
    }
    // One clock with SDA at `bit`: what the chip shows while SCL is high.
    bool Clock(bool bit) {
        // SDA takes its new level while SCL is low and keeps it until SCL is low again; a change
        // during the high phase would be a start or a stop.
        drive(false, bit);
        drive(true, bit);
        const bool seen = data();
        drive(false, bit);
        return seen;
    }
    // True when the chip acknowledged.
    bool Send(uint8_t byte) {
        // The order of the bits depends on the chip: $A0 goes out as 1,0,1,0,0,0,0,0 with the
        // highest first and as 0,0,0,0,0,1,0,1 with the lowest first.
        for (int i = 0; i < 8; ++i) Clock((byte >> (lowestBitFirst ? i : 7 - i)) & 1);
        // On the ninth clock the master leaves SDA high, so a low level can only be the chip
        // pulling it down to acknowledge.
        return !Clock(true);
    }
    // SDA stays high for the eight data clocks so that the chip can drive the line. The ninth
    // clock is the master's answer: low asks for another byte, high ends the read.
    uint8_t Receive(bool acknowledge) {
        uint8_t byte = 0;
        for (int i = 0; i < 8; ++i) {
            if (Clock(true)) byte = static_cast<uint8_t>(byte | (1 << (lowestBitFirst ? i : 7 - i)));
        }
        Clock(!acknowledge);
        return byte;
    }
    // A game's write of `bytes` from `address`: true when every byte was acknowledged.
    bool Write(bool deviceByte, uint8_t address, const std::vector<uint8_t>& bytes) {
        Start();
        // Without a device byte the address carries the direction in bit 7. Shifting up and down
        // again in 8 bits clears it for a write: $90 becomes $20, then $10. With one, the address
        // is sent only if the chip answered $A0.
        bool acknowledged = deviceByte ? Send(0xA0) && Send(address) : Send(static_cast<uint8_t>(address << 1) >> 1);
        // `Send` stands first so that the remaining bytes are clocked out even after one was not
        // acknowledged.
        for (uint8_t byte : bytes) acknowledged = Send(byte) && acknowledged;
        Stop();
        return acknowledged;
    }
    // A random read: the address written, a repeated start, `count` bytes.
    std::vector<uint8_t> Read(bool deviceByte, uint8_t address, int count) {
        Start();
        if (deviceByte) {
            Send(0xA0);
            Send(address);
            // A new start without a stop turns the transfer round: $A1 is the same device code
            // with the read bit set, and the chip goes on from the address just sent.
            Start();
            Send(0xA1);
        } else {
            Send(static_cast<uint8_t>(address | 0x80));  // R/W, the last bit sent
        }
        std::vector<uint8_t> bytes;
        // Acknowledges all but the last byte. The chip then lets SDA go, which the master needs to
        // be able to form the stop.
        for (int i = 0; i < count; ++i) bytes.push_back(Receive(i + 1 < count));
        Stop();
        return bytes;
    }
};

// The functions keep a reference to `chip`, so it has to outlive the master and stay where it is.
Master MasterOf(CSerialEeprom& chip, bool lowestBitFirst) {
    return {[&chip](bool scl, bool sda) { chip.SetLines(scl, sda); }, [&chip] { return chip.Output(); },
            lowestBitFirst};
}

TEST(SerialEepromTest, WritesPagesAndReadsOnAsEachChipDoes) {
    struct Case {
        const char* name;
        CSerialEeprom::Chip chip;
        bool deviceByte;
        uint8_t pageBytes;
        uint8_t lastAddress;
    };
    const Case cases[] = {
        {"24C02: device byte, highest bit first, 8-byte pages", CSerialEeprom::Chip::C24C02, true, 8, 0xFF},
        {"X24C01: address and R/W, lowest bit first, 4-byte pages", CSerialEeprom::Chip::C24C01, false, 4, 0x7F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 256 or 128 cells, filled with $FF so that a byte written to the wrong place stands out.
        std::vector<uint8_t> cells(c.lastAddress + 1u, 0xFF);
        CSerialEeprom chip;
        chip.Attach(c.chip, cells.data());
        Master master = MasterOf(chip, !c.deviceByte);
        ASSERT_TRUE(master.Write(c.deviceByte, 0x10, {0x11, 0x22, 0x33}));
        EXPECT_EQ(master.Read(c.deviceByte, 0x10, 3), (std::vector<uint8_t>{0x11, 0x22, 0x33}));
        // A page write wraps inside its page.
        const auto pageStart = static_cast<uint8_t>(0x20);
        // Two bytes before the page's end: $26 with 8-byte pages, $22 with 4-byte ones. Four bytes
        // then go to $26, $27, $20, $21, or to $22, $23, $20, $21.
        const auto start = static_cast<uint8_t>(pageStart + c.pageBytes - 2);
        ASSERT_TRUE(master.Write(c.deviceByte, start, {0xA1, 0xA2, 0xA3, 0xA4}));
        EXPECT_EQ(cells[start], 0xA1);
        EXPECT_EQ(cells[start + 1u], 0xA2);
        EXPECT_EQ(cells[pageStart], 0xA3) << "the third byte wraps to the page's start";
        EXPECT_EQ(cells[pageStart + 1u], 0xA4);
        EXPECT_EQ(cells[pageStart + c.pageBytes], 0xFF) << "the next page is untouched";
        // A sequential read runs on across pages and wraps at the chip's end.
        cells[c.lastAddress] = 0x5A;
        // Set in the array directly, so the read below tests the step from $FF (or $7F) to 0
        // without relying on a write.
        cells[0] = 0xC3;
        EXPECT_EQ(master.Read(c.deviceByte, c.lastAddress, 2), (std::vector<uint8_t>{0x5A, 0xC3}));
        EXPECT_TRUE(chip.Output()) << "after the master's last no-acknowledge the chip lets the line go";
        if (c.deviceByte) {
            master.Start();
            EXPECT_FALSE(master.Send(0xB0)) << "another device code is not answered";
            EXPECT_FALSE(master.Send(0x00)) << "nor anything after it until a start";
            master.Stop();
            EXPECT_EQ(cells[0], 0xC3);
        }
    }
}

TEST(SerialEepromTest, AStateMidTransferCarriesOnAndAnImpossibleOneIsRefused) {
    std::vector<uint8_t> cells(256, 0);
    CSerialEeprom chip;
    chip.Attach(CSerialEeprom::Chip::C24C02, cells.data());
    Master master = MasterOf(chip, false);
    master.Start();
    master.Send(0xA0);
    master.Send(0x40);
    // The address $40 and one data byte are in, but no stop follows, so the state is taken inside
    // a page write and the next byte belongs at $41.
    master.Send(0x01);
    CStateWriter state;
    chip.SaveState(state);

    // The second chip has its own array, so the $02 found at $41 must come from the transfer
    // carried on there.
    std::vector<uint8_t> otherCells(256, 0);
    CSerialEeprom other;
    other.Attach(CSerialEeprom::Chip::C24C02, otherCells.data());
    CStateReader reader(state.Data().data(), state.Data().size());
    ASSERT_TRUE(other.LoadState(reader));
    Master otherMaster = MasterOf(other, false);
    // Sends without a start, since a start would begin a new transfer instead of going on with the
    // loaded one.
    EXPECT_TRUE(otherMaster.Send(0x02)) << "the loaded chip is in the middle of the page write";
    otherMaster.Stop();
    EXPECT_EQ(otherCells[0x41], 0x02);

    // Tag, then phase, bits, shift, address, SCL, SDA, output, acknowledging.
    struct Damage {
        const char* field;
        size_t offset;
        uint8_t value;
        CSerialEeprom::Chip chip;
    };
    // The tag fills offsets 0 to 3 and the fields take one byte each from 4 on: 7 is the address,
    // 9 SDA and 11 the acknowledging flag.
    const Damage damages[] = {
        {"an unknown phase", 4, 5, CSerialEeprom::Chip::C24C02},
        {"a bit past the acknowledge clock", 5, 10, CSerialEeprom::Chip::C24C02},
        {"an address past the X24C01's 128 bytes", 7, 0x80, CSerialEeprom::Chip::C24C01},
        {"the X24C01 has no device byte phase", 4, 1, CSerialEeprom::Chip::C24C01},
        {"a line level that is no level", 9, 2, CSerialEeprom::Chip::C24C02},
        {"an acknowledging flag that is no flag", 11, 3, CSerialEeprom::Chip::C24C02},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.field);
        std::vector<uint8_t> bytes = state.Data();
        // Has to come before the damage, because the address case writes to the same offset.
        bytes[7] = 0x10;  // an address either chip has
        bytes[d.offset] = d.value;
        CSerialEeprom target;
        target.Attach(d.chip, otherCells.data());
        CStateReader damaged(bytes.data(), bytes.size());
        EXPECT_FALSE(target.LoadState(damaged));
    }
    CStateReader cut(state.Data().data(), state.Data().size() - 1);
    EXPECT_FALSE(other.LoadState(cut)) << "a state cut short";
}

// --- Through the board ---

class BandaiBoardEepromTest : public CartridgeFixture {
protected:
    // An image of `mapper` with the battery bit; NES 2.0 with `submapper`
    // when it is 0 or more.
    std::vector<uint8_t> Image(int mapper, int submapper = -1, uint8_t byte10 = 0) {
        ImageHeader header = WithMapper(ImageHeader{}, mapper);
        header.prgRomBanks = 8;
        header.chrRomBanks = 16;
        header.flags6 = static_cast<uint8_t>(header.flags6 | 0x02);
        if (submapper >= 0) {
            header.flags7 = static_cast<uint8_t>(header.flags7 | 0x08);
            // This field is header byte 8, whose upper four bits NES 2.0 reads as the submapper: 5
            // becomes $50.
            header.prgRamBanks = static_cast<uint8_t>(submapper << 4);
        }
        std::vector<uint8_t> image = MakeImage(header);
        // For NES 2.0 the upper four bits give the battery RAM as a shift of 64 bytes: $20 means
        // 64 << 2 = 256.
        image[10] = byte10;
        return image;
    }
    // The game's side: $800D bit 5 SCL, bit 6 SDA, bit 7 read enable;
    // $6000 bit 4 the chip's data.
    Master BoardMaster(bool lowestBitFirst) {
        return {[this](bool scl, bool sda) {
                    // Bit 7 stays set in every write so that the chip's data can be read from
                    // $6000 at any point of the transfer.
                    CpuBus()->Write(0x800D, static_cast<uint8_t>(0x80 | (scl ? 0x20 : 0) | (sda ? 0x40 : 0)));
                },
                [this] { return (CpuBus()->Read(0x6000) & 0x10) != 0; }, lowestBitFirst};
    }
    static std::vector<uint8_t> ReadAll(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
};

TEST_F(BandaiBoardEepromTest, AGamesWritesSurviveARestartThroughTheSav) {
    struct Case {
        int mapper, submapper;
        uint32_t bytes;
        bool deviceByte;
    };
    const Case cases[] = {{16, -1, 256, true}, {16, 5, 256, true}, {159, -1, 128, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mapper " << c.mapper << ", submapper " << c.submapper);
        const std::string rom = WriteFile("game.nes", Image(c.mapper, c.submapper, c.submapper == 5 ? 0x20 : 0));
        const std::string sav = (m_folder / ("game" + std::to_string(c.mapper) + ".sav")).string();
        // Both mapper 16 cases use the name game16.sav, so the first one's save would otherwise be
        // loaded into the second.
        std::filesystem::remove(sav);
        ASSERT_TRUE(LoadPath(rom));
        CBatteryRam battery;
        battery.Attach(m_system, sav);
        ASSERT_TRUE(battery.Active());
        Master master = BoardMaster(!c.deviceByte);
        // A save as games write theirs: a header byte by byte, then a page.
        ASSERT_TRUE(master.Write(c.deviceByte, 0x00, {0x42}));
        ASSERT_TRUE(master.Write(c.deviceByte, 0x01, {0x4E}));
        // Sent as two writes of four bytes because the X24C01's page holds no more; eight bytes in
        // one write would wrap there and overwrite the first four.
        ASSERT_TRUE(master.Write(c.deviceByte, 0x08, {1, 2, 3, 4}));
        ASSERT_TRUE(master.Write(c.deviceByte, 0x0C, {5, 6, 7, 8}));
        const std::vector<uint8_t> expected = {0x42, 0x4E, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
        EXPECT_EQ(master.Read(c.deviceByte, 0x00, 16), expected);
        std::string error;
        // The file is read only after this succeeded, as detaching is what has to have written it.
        ASSERT_TRUE(battery.Detach(error)) << error;
        const std::vector<uint8_t> file = ReadAll(sav);
        ASSERT_EQ(file.size(), c.bytes) << "the .sav holds the EEPROM and nothing else";
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin()));

        // The next run reads it back through the chip.
        ASSERT_TRUE(LoadPath(rom));
        CBatteryRam again;
        again.Attach(m_system, sav);
        ASSERT_TRUE(again.Active());
        Master next = BoardMaster(!c.deviceByte);
        EXPECT_EQ(next.Read(c.deviceByte, 0x00, 16), expected);

        // A .sav of another size is refused as any board's is, and left as it was.
        const std::vector<uint8_t> damaged(c.bytes - 1, 0x77);
        const std::string damagedPath = WriteFile("damaged.sav", damaged);
        ASSERT_TRUE(LoadPath(rom));
        CBatteryRam refused;
        refused.Attach(m_system, damagedPath);
        EXPECT_FALSE(refused.Active());
        EXPECT_EQ(refused.LeftAlone(), "it holds " + std::to_string(c.bytes - 1) + " bytes, not the " +
                                           std::to_string(c.bytes) + " of the battery RAM");
        Master blank = BoardMaster(!c.deviceByte);
        EXPECT_EQ(blank.Read(c.deviceByte, 0x00, 2), (std::vector<uint8_t>{0, 0})) << "nothing of it was read";
        // Changes the chip's contents after the refusal, so that the flush below has something it
        // could write; it must still succeed and leave the file alone.
        ASSERT_TRUE(blank.Write(c.deviceByte, 0x00, {0x99}));
        ASSERT_TRUE(refused.Flush(error));
        EXPECT_EQ(ReadAll(damagedPath), damaged);
    }
}

TEST_F(BandaiBoardEepromTest, OnlyTheBoardsWithAChipHaveOne) {
    struct Case {
        const char* name;
        int mapper, submapper;
        uint8_t byte10;
        uint32_t eepromBytes;  // 0: none
    };
    const Case cases[] = {
        {"16 iNES: a 24C02", 16, -1, 0, 256},
        {"16/4 FCG: none", 16, 4, 0x20, 0},
        {"16/5 LZ93D50 with 256 bytes of battery RAM: a 24C02", 16, 5, 0x20, 256},
        {"16/5 LZ93D50 without: none", 16, 5, 0, 0},
        {"159: an X24C01", 159, -1, 0, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(LoadBytes(Image(c.mapper, c.submapper, c.byte10)));
        CMemory* block = Block(SLOT_PRG_RAM);
        // A board without a chip has no block here at all, which counts as 0 bytes.
        EXPECT_EQ(block != nullptr ? block->m_size : 0u, c.eepromBytes);
        // $6000-$7FFF is no RAM on any of them.
        CpuBus()->Write(0x7000, 0x10);
        EXPECT_EQ(CpuBus()->Read(0x7000) & 0xEF, 0x00) << "open bus but the data bit";
    }
}

TEST_F(BandaiBoardEepromTest, ASaveStateKeepsTheTransferAndTheCounter) {
    ASSERT_TRUE(LoadBytes(Image(16)));
    Master master = BoardMaster(false);
    // Stops after the address $30, with no data byte and no stop sent, so that the saved state
    // holds an open write.
    master.Start();
    master.Send(0xA0);
    master.Send(0x30);
    CpuBus()->Write(0x800B, 0x34);
    CpuBus()->Write(0x800C, 0x12);
    CStateWriter state;
    m_system.GetComponent(SLOT_MAPPER)->SaveState(state);

    // Loading the image again gives a board with no transfer under way, so the byte acknowledged
    // below depends on the loaded state.
    ASSERT_TRUE(LoadBytes(Image(16)));
    CStateReader reader(state.Data().data(), state.Data().size());
    ASSERT_TRUE(m_system.GetComponent(SLOT_MAPPER)->LoadState(reader));
    Master carried = BoardMaster(false);
    EXPECT_TRUE(carried.Send(0x66)) << "the write goes on where the state left it";
    carried.Stop();
    EXPECT_EQ(Block(SLOT_PRG_RAM)->Data()[0x30], 0x66);
    CStateWriter again;
    m_system.GetComponent(SLOT_MAPPER)->SaveState(again);
    const std::vector<uint8_t>& bytes = again.Data();
    // The latch comes back: the counter's bytes stand before the chip's tag.
    const auto eeprom = std::search(bytes.begin(), bytes.end(), std::begin("EEPR"), std::begin("EEPR") + 4);
    ASSERT_NE(eeprom, bytes.end());
    // Low byte first: $34 and $12 are the latch $1234 written through $800B and $800C before the
    // save. The flag damaged further down follows right behind them.
    EXPECT_EQ(*(eeprom - 4), 0x34);
    EXPECT_EQ(*(eeprom - 3), 0x12);
    // A counter's flag that is no flag is refused.
    std::vector<uint8_t> damaged = state.Data();
    const auto at = std::search(damaged.begin(), damaged.end(), std::begin("EEPR"), std::begin("EEPR") + 4);
    *(at - 2) = 2;
    CStateReader bad(damaged.data(), damaged.size());
    EXPECT_FALSE(m_system.GetComponent(SLOT_MAPPER)->LoadState(bad));
}

}  // namespace
