#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "apu/DeltaModulationChannel.h"

namespace {

// Sample memory as the CPU bus would give it: every address reads `fill`
// unless set, and every fetch is noted.
class FakeSampleMemory : public CSampleFetcher {
public:
    uint8_t FetchSample(uint16_t address) override {
        fetches.push_back(address);
        return address == special ? specialValue : fill;
    }
    uint8_t fill = 0;
    uint16_t special = 0;
    uint8_t specialValue = 0;
    std::vector<uint16_t> fetches;
};

struct DmcRig {
    // Starts at the end of the silent output cycle under way since Reset
    // (its first bit at rate 0), at rate 15 from then on.
    explicit DmcRig(bool pal = false) {
        dmc.Reset(pal);
        dmc.ConnectFetcher(&memory);
        dmc.WriteControl(0x0F);
        const auto& rates = pal ? CDeltaModulationChannel::PAL_RATES : CDeltaModulationChannel::NTSC_RATES;
        dmc.Run(rates[0] + 7u * rates[15]);
    }
    // Runs one cycle at a time until the level changes; the cycles taken (0: none within `limit`).
    uint32_t CyclesUntilLevelChanges(uint32_t limit = 100000) {
        const uint8_t start = dmc.GetOutput();
        for (uint32_t cycle = 1; cycle <= limit; ++cycle) {
            dmc.Run(1);
            if (dmc.GetOutput() != start) return cycle;
        }
        return 0;
    }
    FakeSampleMemory memory;
    CDeltaModulationChannel dmc;
};

TEST(DeltaModulationChannelTest, RateTablesGiveTheCyclesPerBit) {
    for (const bool pal : {false, true}) {
        const auto& rates = pal ? CDeltaModulationChannel::PAL_RATES : CDeltaModulationChannel::NTSC_RATES;
        for (uint8_t index = 0; index < 16; ++index) {
            DmcRig rig(pal);
            rig.memory.fill = 0xFF;
            rig.dmc.WriteControl(static_cast<uint8_t>(0x40 | index));  // loop: the bits never run out
            rig.dmc.WriteLevel(0);
            rig.dmc.WriteEnable(true);
            // The first output cycle began silent; from the second on every
            // period's end adds 2.
            rig.dmc.Run(8u * rates[index]);
            rig.CyclesUntilLevelChanges();
            for (int bit = 0; bit < 3; ++bit) {
                EXPECT_EQ(rig.CyclesUntilLevelChanges(), rates[index])
                    << (pal ? "PAL" : "NTSC") << " rate " << int{index} << " bit " << bit;
            }
        }
    }
    EXPECT_EQ(CDeltaModulationChannel::NTSC_RATES[0], 428);
    EXPECT_EQ(CDeltaModulationChannel::NTSC_RATES[15], 54);
    EXPECT_EQ(CDeltaModulationChannel::PAL_RATES[0], 398);
    EXPECT_EQ(CDeltaModulationChannel::PAL_RATES[15], 50);
}

TEST(DeltaModulationChannelTest, OutputMovesByTwoWithinTheSevenBitRange) {
    struct Case {
        uint8_t start;
        uint8_t bits;
        uint8_t after;  // level after the byte's eight bits
    } cases[] = {
        {64, 0xFF, 80}, {64, 0x00, 48}, {64, 0x0F, 64},  {120, 0xFF, 126},
        {125, 0xFF, 127}, {5, 0x00, 1}, {0, 0x00, 0}, {127, 0xAA, 127},
    };
    for (const Case& c : cases) {
        DmcRig rig;
        rig.memory.fill = c.bits;
        rig.dmc.WriteEnable(true);  // one byte, fetched at once
        rig.dmc.Run(8 * 54);        // the next output cycle takes it
        rig.dmc.WriteLevel(c.start);
        rig.dmc.Run(8 * 54);
        EXPECT_EQ(rig.dmc.GetOutput(), c.after) << "start " << int{c.start} << " bits $" << std::hex << int{c.bits};
    }
}

TEST(DeltaModulationChannelTest, LevelWriteAndSilenceHoldTheLevel) {
    DmcRig rig;
    rig.dmc.WriteLevel(0xC5);
    EXPECT_EQ(rig.dmc.GetOutput(), 0x45) << "$4011 keeps seven bits";
    rig.dmc.Run(100000);
    EXPECT_EQ(rig.dmc.GetOutput(), 0x45) << "no sample: the output unit is silent and the level holds";
    EXPECT_TRUE(rig.memory.fetches.empty());
}

TEST(DeltaModulationChannelTest, LengthAndAddressFromTheirRegisters) {
    struct Case {
        uint8_t address;
        uint8_t length;
        uint16_t firstAddress;
        int bytes;
    } cases[] = {{0x00, 0x00, 0xC000, 1}, {0x01, 0x01, 0xC040, 17}, {0x80, 0x03, 0xE000, 49},
                 {0xFF, 0x02, 0xFFC0, 33}};
    for (const Case& c : cases) {
        DmcRig rig;
        rig.dmc.WriteControl(0x0F);
        rig.dmc.WriteSampleAddress(c.address);
        rig.dmc.WriteSampleLength(c.length);
        rig.dmc.WriteEnable(true);
        rig.dmc.Run(8u * 54 * 300);
        ASSERT_EQ(rig.memory.fetches.size(), static_cast<size_t>(c.bytes)) << "$4013 = " << int{c.length};
        for (int i = 0; i < c.bytes; ++i) {
            const uint32_t expected = c.firstAddress + static_cast<uint32_t>(i);
            // Past $FFFF the reader goes on at $8000.
            const auto wrapped = static_cast<uint16_t>(expected > 0xFFFF ? expected - 0x10000 + 0x8000 : expected);
            EXPECT_EQ(rig.memory.fetches[static_cast<size_t>(i)], wrapped) << "$4012 = " << int{c.address} << " byte " << i;
        }
        EXPECT_FALSE(rig.dmc.BytesRemain());
    }
}

TEST(DeltaModulationChannelTest, LoopRestartsWithoutAnInterrupt) {
    DmcRig rig;
    rig.dmc.WriteControl(0xCF);  // interrupt enabled, loop, fastest rate
    rig.dmc.WriteSampleAddress(0x10);
    rig.dmc.WriteSampleLength(0x00);  // one byte
    rig.dmc.WriteEnable(true);
    EXPECT_EQ(rig.dmc.CyclesBeforeInterrupt(), CDeltaModulationChannel::NO_EVENT);
    rig.dmc.Run(8u * 54 * 10);
    EXPECT_EQ(rig.memory.fetches.size(), 11u) << "one byte now, one every eight bits after";
    for (const uint16_t address : rig.memory.fetches) EXPECT_EQ(address, 0xC400);
    EXPECT_TRUE(rig.dmc.BytesRemain());
    EXPECT_FALSE(rig.dmc.InterruptFlag());
    // Clearing the loop lets the sample end after the byte fetched next.
    rig.dmc.WriteControl(0x8F);
    rig.dmc.Run(8u * 54 * 2);
    EXPECT_FALSE(rig.dmc.BytesRemain());
    EXPECT_TRUE(rig.dmc.InterruptFlag());
}

TEST(DeltaModulationChannelTest, InterruptFlagRisesWithTheLastFetchAndClears) {
    DmcRig rig;
    rig.dmc.WriteControl(0x8F);
    rig.dmc.WriteSampleLength(0x01);  // 17 bytes
    rig.dmc.WriteEnable(true);
    const int32_t deadline = rig.dmc.CyclesBeforeInterrupt();
    // The first byte now, the second when the output cycle under way ends,
    // the 17th fifteen output cycles later.
    EXPECT_EQ(deadline, 16 * 8 * 54);
    rig.dmc.Run(static_cast<uint32_t>(deadline - 1));
    EXPECT_FALSE(rig.dmc.InterruptFlag()) << "a cycle early";
    EXPECT_TRUE(rig.dmc.BytesRemain());
    rig.dmc.Run(1);
    EXPECT_TRUE(rig.dmc.InterruptFlag()) << "on the deadline";
    EXPECT_FALSE(rig.dmc.BytesRemain());
    EXPECT_EQ(rig.dmc.CyclesBeforeInterrupt(), 0);

    rig.dmc.WriteControl(0x0F);
    EXPECT_FALSE(rig.dmc.InterruptFlag()) << "clearing $4010 bit 7 clears the flag";

    rig.dmc.WriteControl(0x8F);
    rig.dmc.WriteSampleLength(0x00);
    rig.dmc.Run(8u * 54 * 2);  // the buffer drains
    rig.dmc.WriteEnable(true);
    EXPECT_TRUE(rig.dmc.InterruptFlag()) << "a one-byte sample ends with its first fetch";
    rig.dmc.WriteEnable(false);
    EXPECT_FALSE(rig.dmc.InterruptFlag()) << "a $4015 write clears the flag";

    DmcRig disabled;
    disabled.dmc.WriteControl(0x0F);
    disabled.dmc.WriteEnable(true);
    disabled.dmc.Run(100000);
    EXPECT_FALSE(disabled.dmc.InterruptFlag()) << "interrupt not enabled";
}

TEST(DeltaModulationChannelTest, FetchDeadlineIsTheCycleOfTheFetch) {
    DmcRig rig;
    rig.dmc.WriteControl(0x00);  // 428 cycles a bit
    rig.dmc.WriteSampleLength(0x01);
    EXPECT_EQ(rig.dmc.CyclesBeforeFetch(), CDeltaModulationChannel::NO_EVENT) << "nothing to fetch";
    rig.dmc.Run(100);
    rig.dmc.WriteEnable(true);
    EXPECT_EQ(rig.memory.fetches.size(), 1u) << "an empty buffer is filled at once";
    for (int fetch = 2; fetch <= 5; ++fetch) {
        const int32_t deadline = rig.dmc.CyclesBeforeFetch();
        EXPECT_GT(deadline, 0);
        rig.dmc.Run(static_cast<uint32_t>(deadline - 1));
        EXPECT_EQ(rig.memory.fetches.size(), static_cast<size_t>(fetch - 1)) << "fetch " << fetch << " a cycle early";
        rig.dmc.Run(1);
        EXPECT_EQ(rig.memory.fetches.size(), static_cast<size_t>(fetch)) << "fetch " << fetch << " on its deadline";
    }
    rig.dmc.WriteEnable(false);
    EXPECT_EQ(rig.dmc.CyclesBeforeFetch(), CDeltaModulationChannel::NO_EVENT) << "stopped";
}

TEST(DeltaModulationChannelTest, StopLetsTheBufferedBytePlay) {
    DmcRig rig;
    rig.memory.fill = 0xFF;
    rig.dmc.WriteControl(0x0F);
    rig.dmc.WriteSampleLength(0x01);
    rig.dmc.WriteEnable(true);
    rig.dmc.Run(8 * 54);  // the first byte goes to the output unit, the second to the buffer
    rig.dmc.WriteEnable(false);
    EXPECT_FALSE(rig.dmc.BytesRemain());
    rig.dmc.Run(16 * 54);
    EXPECT_EQ(rig.dmc.GetOutput(), 32) << "both bytes played";
    EXPECT_EQ(rig.memory.fetches.size(), 2u);
    rig.dmc.WriteEnable(true);
    EXPECT_EQ(rig.memory.fetches.size(), 3u) << "a start with no bytes remaining restarts the sample";
    EXPECT_EQ(rig.memory.fetches.back(), 0xC000);
    rig.dmc.WriteEnable(true);
    EXPECT_EQ(rig.memory.fetches.size(), 3u) << "a start while bytes remain changes nothing";
}

}  // namespace
