#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/MemoryRenderer.h"
#include "apu/APU.h"
#include "apu/Channel.h"
#include "ppu/PPU.h"
#include "ppu/PpuTestAccess.h"
#include "system/Bus.h"
#include "system/Controller.h"
#include "system/Memory.h"
#include "system/System.h"

namespace {

class SystemIOTest : public ::testing::Test {
protected:
    void SetUp() override {
        system.BuildComponents();
        system.ConnectRenderer(&video);
        system.ConnectSoundRenderer(&sound);
        // Set before the reset, since the reset picks the clock's constants by TV system.
        system.m_tvSystem = TV_NTSC;
        system.Reset();
        // These pointers are borrowed from the system and can only be fetched once the components
        // are built.
        bus = GetComponentAs<CBus>(&system, SLOT_CPU_BUS);
        ppu = GetComponentAs<CPPU>(&system, SLOT_PPU);
        pad1 = GetComponentAs<CController>(&system, SLOT_CONTROLLER1);
        pad2 = GetComponentAs<CController>(&system, SLOT_CONTROLLER2);
    }

    // Each read moves the joypad on by one button, so a second call goes on where the first
    // stopped.
    std::vector<int> ReadPad(uint16_t address, int count) {
        std::vector<int> values;
        for (int i = 0; i < count; ++i) values.push_back(bus->Read(address));
        return values;
    }

    CSystem system;
    CMemoryRenderer video;
    CMemorySoundRenderer sound;
    CBus* bus = nullptr;
    CPPU* ppu = nullptr;
    CController* pad1 = nullptr;
    CController* pad2 = nullptr;
};

TEST_F(SystemIOTest, JoypadReadOutAfterStrobe) {
    pad1->m_buttons[BUTTON_A] = 1;
    pad1->m_buttons[BUTTON_START] = 1;
    bus->Write(0x4016, 1);
    bus->Write(0x4016, 0);
    // The 0x40 in each value is the high byte of the address, left on the open bus; bit 0 is the
    // button. A comes out first and Start fourth, hence 0x41 at those places.
    EXPECT_EQ(ReadPad(0x4016, 9), (std::vector<int>{0x41, 0x40, 0x40, 0x41, 0x40, 0x40, 0x40, 0x40, 0x41}));
    EXPECT_EQ(ReadPad(0x4016, 3), (std::vector<int>{0x41, 0x41, 0x41})) << "ones after the eighth read";
    // The twelve reads of $4016 have not moved the second joypad, which has its own read position.
    EXPECT_EQ(ReadPad(0x4017, 9), (std::vector<int>{0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x41}))
        << "second joypad, all released, then the filled-in ones";
    pad2->m_connected = false;
    EXPECT_EQ(ReadPad(0x4017, 2), (std::vector<int>{0x42, 0x42})) << "no joypad, no ones";
}

TEST_F(SystemIOTest, OnlyANonZeroToZeroChangeRestartsTheReadOut) {
    pad1->m_buttons[BUTTON_A] = 1;
    struct Case {
        const char* name;
        std::vector<uint8_t> writes;
        int expectedFirstRead;
    };
    const Case cases[] = {
        {"1 then 0 restarts", {1, 0}, 0x41},
        {"1 alone does not", {1}, 0x40},
        {"2 raises the strobe like 1", {2, 0}, 0x41},
        {"0 then 0 does not", {0, 0}, 0x40},
    };
    for (const Case& c : cases) {
        bus->Write(0x4016, 1);
        bus->Write(0x4016, 0);
        // Three reads leave the fourth button, a released Start, as the next one. The read after
        // the case's writes therefore tells the two outcomes apart: 0x41 is A again after a
        // restart, 0x40 is Start.
        ReadPad(0x4016, 3);
        for (uint8_t value : c.writes) bus->Write(0x4016, value);
        EXPECT_EQ(bus->Read(0x4016), c.expectedFirstRead) << c.name;
        bus->Write(0x4016, 0);
    }
}

TEST_F(SystemIOTest, DisconnectedJoypadSetsBitOne) {
    pad2->m_connected = false;
    EXPECT_EQ(bus->Read(0x4017), 0x42);
}

TEST_F(SystemIOTest, PpuRegistersRepeatEveryEightBytesThroughTheirWindow) {
    const struct {
        uint16_t control, status, oamAddress, oamData;
    } cases[] = {{0x2000, 0x2002, 0x2003, 0x2004},
                 {0x2008, 0x200A, 0x200B, 0x200C},
                 {0x2FF8, 0x2FFA, 0x2FFB, 0x2FFC},
                 {0x3FF8, 0x3FFA, 0x3FFB, 0x3FFC}};
    // Changes on every round (0x10, 0x21, 0x32, 0x43), so a value left by the previous mirror
    // cannot pass for the new one.
    uint8_t value = 0x10;
    for (const auto& c : cases) {
        bus->Write(c.control, value);
        EXPECT_EQ(TestAccess(ppu).m_control, value) << std::hex << c.control;
        TestAccess(ppu).m_status = 0x80;
        EXPECT_EQ(bus->Read(c.status) & 0x80, 0x80) << std::hex << c.status;
        EXPECT_EQ(TestAccess(ppu).m_status, 0) << std::hex << c.status << ": the read clears the flag";
        // Set anew each round because a data write advances the address. 0x40 is not an attribute
        // byte, so the value is stored with all its bits.
        bus->Write(c.oamAddress, 0x40);
        bus->Write(c.oamData, value);
        EXPECT_EQ(TestAccess(ppu).m_oam[0x40], value) << std::hex << c.oamData;
        value = static_cast<uint8_t>(value + 0x11);
    }
    // The first address past the window; the control register must still hold 0x43 from the last
    // round.
    bus->Write(0x4000, 0x12);
    EXPECT_EQ(TestAccess(ppu).m_control, 0x43) << "$4000 is the APU's, not a mirror";
}

TEST_F(SystemIOTest, StatusReadClearsVblankAndToggleOnly) {
    TestAccess(ppu).m_status = 0xE0;
    TestAccess(ppu).m_writeToggle = true;
    EXPECT_EQ(bus->Read(0x2002), 0xE0);
    EXPECT_EQ(TestAccess(ppu).m_status, 0x60);
    EXPECT_FALSE(TestAccess(ppu).m_writeToggle);
}

TEST_F(SystemIOTest, OamPortAndDma) {
    bus->Write(0x2003, 0xFF);
    bus->Write(0x2004, 0x12);
    EXPECT_EQ(TestAccess(ppu).m_oam[0xFF], 0x12);
    EXPECT_EQ(TestAccess(ppu).m_oamAddress, 0x00) << "the OAM address wraps";
    EXPECT_EQ(bus->Read(0x2004), TestAccess(ppu).m_oam[0]);
    EXPECT_EQ(TestAccess(ppu).m_oamAddress, 0x00) << "reads do not advance it";

    // The copy goes through $2004: from the OAM address on, round once, and
    // attribute bytes lose their bits 2-4.
    for (int i = 0; i < 256; ++i) bus->Write(static_cast<uint16_t>(0x0200 + i), static_cast<uint8_t>(i ^ 0x5A));
    // The copy goes through $2004 from the OAM address on, wrapping, and
    // leaves the address where it was.
    bus->Write(0x2003, 0x10);
    // Copies page $0200-$02FF.
    bus->Write(0x4014, 0x02);
    for (int i = 0; i < 256; ++i) {
        // With a start at 0x10, source byte 0xF0 lands on OAM byte 0.
        const int index = (0x10 + i) & 0xFF;
        // For i = 2 the index is 0x12, an attribute byte: 2 ^ 0x5A = 0x58, and masking with 0xE3
        // leaves 0x40.
        const int expected = (index & 3) == 2 ? (i ^ 0x5A) & 0xE3 : i ^ 0x5A;
        ASSERT_EQ(TestAccess(ppu).m_oam[index], expected) << "OAM byte " << index;
    }
    EXPECT_EQ(TestAccess(ppu).m_oamAddress, 0x10) << "the address ends where it started";

    bus->Write(0x2003, 0);
    bus->Write(0x4014, 0x50);  // unmapped page: every byte is its own low address byte
    for (int i = 0; i < 256; ++i) ASSERT_EQ(TestAccess(ppu).m_oam[i], (i & 3) == 2 ? i & 0xE3 : i) << "OAM byte " << i;
    bus->Write(0x2003, 0x06);
    bus->Write(0x2004, 0xFF);
    // The write moved the address on to 7, so it is set back to read the same byte.
    bus->Write(0x2003, 0x06);
    EXPECT_EQ(bus->Read(0x2004), 0xE3) << "attribute bits 2-4 read clear";
}

// Stands in for a channel to see which register the I/O map writes.
class RecordingChannel : public CAPUChannel {
public:
    // Register number and decimal value go into one list, so the order of writes is checked too: 5
    // written to $4005 becomes "1:5" on channel 1.
    void WriteRegister0(uint8_t v) override { writes.push_back("0:" + std::to_string(v)); }
    void WriteRegister1(uint8_t v) override { writes.push_back("1:" + std::to_string(v)); }
    void WriteRegister2(uint8_t v) override { writes.push_back("2:" + std::to_string(v)); }
    void WriteRegister3(uint8_t v) override { writes.push_back("3:" + std::to_string(v)); }
    void RunTimer(uint32_t) override {}
    uint32_t CyclesBeforeChange() const override { return NO_CHANGE; }
    std::vector<std::string> writes;
};

TEST_F(SystemIOTest, ChannelRegistersAndSilentAddresses) {
    CAPU* apu = system.m_apu;
    RecordingChannel recorders[4];
    CAPUChannel* real[4];
    for (int i = 0; i < 4; ++i) {
        // The recorders are locals and the system outlives them, so the real channels must be put
        // back before the test returns. The checks in between use EXPECT, which does not leave the
        // function on a failure.
        real[i] = apu->m_channels[i];
        apu->m_channels[i] = &recorders[i];
    }
    // Each register receives its own low address byte, so a misrouted write shows up by its value.
    // The loop stops short of $4014, where a write would start a sprite copy.
    for (int address = 0x4000; address <= 0x4013; ++address)
        bus->Write(static_cast<uint16_t>(address), static_cast<uint8_t>(address & 0xFF));
    for (int i = 0; i < 4; ++i) {
        const int base = i * 4;
        const std::vector<std::string> expected = {"0:" + std::to_string(base), "1:" + std::to_string(base + 1),
                                                   "2:" + std::to_string(base + 2), "3:" + std::to_string(base + 3)};
        EXPECT_EQ(recorders[i].writes, expected) << "channel " << i << "; $4010-$4013 are not theirs";
    }
    for (int i = 0; i < 4; ++i) apu->m_channels[i] = real[i];
    EXPECT_EQ(apu->m_dmc.GetOutput(), 0x11) << "$4011 loads the delta-modulation level";
    // Undriven: the open bus holds the high byte of the address just read.
    for (int address = 0x4000; address <= 0x4014; ++address)
        EXPECT_EQ(bus->Read(static_cast<uint16_t>(address)), 0x40) << std::hex << address;
    EXPECT_EQ(bus->Read(0x4018), 0x40);
    EXPECT_EQ(bus->Read(0x4FFF), 0x4F);
}

TEST_F(SystemIOTest, JoypadResetReleasesButtonsAndKeepsConnection) {
    pad1->m_buttons[BUTTON_RIGHT] = 1;
    // As if the reset came in the middle of a read-out.
    pad1->m_shiftIndex = 5;
    system.Reset();
    EXPECT_EQ(pad1->m_shiftIndex, 0);
    EXPECT_EQ(pad1->m_buttons[BUTTON_RIGHT], 0);
    EXPECT_TRUE(pad1->m_connected);
}

}  // namespace
