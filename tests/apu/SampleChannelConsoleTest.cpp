// The delta-modulation channel in the console: its registers through the
// CPU bus, $4015, its interrupt at the CPU, and sample bytes fetched through
// an MMC3's banks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "apu/APU.h"
#include "cartridge/CartridgeFixture.h"
#include "cpu/Cpu6502.h"
#include "system/Bus.h"
#include "system/System.h"

namespace {

constexpr uint8_t BYTES_REMAIN = 0x10;
constexpr uint8_t SAMPLE_IRQ = 0x80;
constexpr uint8_t IRQ_ON = 0x80;
constexpr uint8_t LOOP = 0x40;

// An MMC3 cartridge whose 8 KB program bank 0 is all $FF (every bit raises
// the level) and bank 1 all $00 (every bit lowers it); either can sit at
// $C000, where samples start.
class SampleChannelConsoleTest : public CartridgeFixture {
protected:
    void SetUp() override {
        CartridgeFixture::SetUp();
        ImageHeader header = WithMapper(ImageHeader{}, 4);
        header.prgRomBanks = 4;
        std::vector<uint8_t> image = MakeImage(header);
        std::fill(image.begin() + INES_HEADER_BYTES, image.begin() + INES_HEADER_BYTES + 0x2000, 0xFF);
        std::fill(image.begin() + INES_HEADER_BYTES + 0x2000, image.begin() + INES_HEADER_BYTES + 0x4000, 0x00);
        ASSERT_TRUE(LoadBytes(image));
        m_bus = CpuBus();
        m_apu = m_system.m_apu;
        m_cpu = GetComponentAs<C6502>(&m_system, SLOT_CPU);
        ResetConsole();
    }

    // $C000-$DFFF from program bank `bank`.
    void SelectBankAtC000(uint8_t bank) {
        m_bus->Write(0x8000, 0x46);
        m_bus->Write(0x8001, bank);
    }
    // CPU cycles as the clock runs them: 12 sample ticks, then the cycle's work.
    void RunCycles(int cycles) {
        for (int i = 0; i < cycles; ++i) {
            m_apu->ClockSamples(12);
            m_apu->ClockCpuCycle();
        }
    }
    // Cycles run until $4015 bit 4 reads clear (-1: not within `limit`).
    int CyclesUntilNoBytesRemain(int limit) {
        for (int cycles = 0; cycles <= limit; ++cycles) {
            if ((m_bus->Read(0x4015) & BYTES_REMAIN) == 0) return cycles;
            RunCycles(1);
        }
        return -1;
    }
    // Resets the console with the frame interrupt masked, so that every
    // interrupt request comes from the delta-modulation channel.
    void ResetConsole() {
        m_system.Reset();
        m_bus->Write(0x4017, 0x40);
    }
    void Start(uint8_t control, uint8_t length) {
        m_bus->Write(0x4010, control);
        m_bus->Write(0x4013, length);
        m_bus->Write(0x4015, 0x10);
    }

    CBus* m_bus = nullptr;
    CAPU* m_apu = nullptr;
    C6502* m_cpu = nullptr;
};

// The first byte is fetched at once; the next when the output unit takes the
// buffered one, 8 rate periods later, except that the output cycle under way
// since reset ends its first bit at rate 0's period (NTSC 428, PAL 398).
TEST_F(SampleChannelConsoleTest, RateAndLengthDecideWhenTheLastByteIsFetched) {
    struct Case {
        const char* name;
        int tvSystem;
        uint8_t rate;
        uint8_t lengthRegister;
        int cycles;
    };
    const Case cases[] = {
        {"one byte ($4013 = 0)", TV_NTSC, 15, 0x00, 0},
        {"17 bytes at rate 15", TV_NTSC, 15, 0x01, 428 + 7 * 54 + 15 * 8 * 54},
        {"33 bytes at rate 15", TV_NTSC, 15, 0x02, 428 + 7 * 54 + 31 * 8 * 54},
        {"17 bytes at rate 0", TV_NTSC, 0, 0x01, 428 + 7 * 428 + 15 * 8 * 428},
        {"17 bytes at rate 8", TV_NTSC, 8, 0x01, 428 + 7 * 190 + 15 * 8 * 190},
        {"17 bytes at PAL rate 15", TV_PAL, 15, 0x01, 398 + 7 * 50 + 15 * 8 * 50},
    };
    for (const Case& c : cases) {
        m_system.m_tvSystem = c.tvSystem;
        ResetConsole();
        Start(c.rate, c.lengthRegister);
        EXPECT_EQ(CyclesUntilNoBytesRemain(100000), c.cycles) << c.name;
    }
}

TEST_F(SampleChannelConsoleTest, LoopedSampleNeverEndsUntilStoppedAndNeverInterrupts) {
    Start(IRQ_ON | LOOP | 15, 0x00);
    m_cpu->m_irqRequest = false;
    for (int i = 0; i < 40; ++i) {
        RunCycles(1000);
        ASSERT_EQ(m_bus->Read(0x4015) & (BYTES_REMAIN | SAMPLE_IRQ), BYTES_REMAIN) << "after " << (i + 1) * 1000;
    }
    EXPECT_FALSE(m_cpu->m_irqRequest);
    // Loop cleared: the sample ends at its end, with the interrupt.
    m_bus->Write(0x4010, IRQ_ON | 15);
    const int cycles = CyclesUntilNoBytesRemain(1000);
    EXPECT_GT(cycles, 0) << "the byte in the buffer still plays";
    EXPECT_LE(cycles, 8 * 54) << "its last fetch comes when the output unit takes it";
    EXPECT_NE(m_bus->Read(0x4015) & SAMPLE_IRQ, 0);
    m_bus->Write(0x4015, 0x00);
    Start(LOOP | 15, 0x10);
    m_bus->Write(0x4015, 0x00);
    EXPECT_EQ(m_bus->Read(0x4015) & BYTES_REMAIN, 0) << "$4015 bit 4 clear stops a looped sample at once";
}

TEST_F(SampleChannelConsoleTest, InterruptFlagReachesTheCpuUntilAcknowledged) {
    struct Case {
        const char* name;
        uint8_t control;
        bool flag;
    };
    for (const Case& c : {Case{"interrupt disabled", 15, false}, Case{"interrupt enabled", IRQ_ON | 15, true}}) {
        ResetConsole();
        m_cpu->m_irqRequest = false;
        // A one-byte sample: the only fetch is the last one.
        Start(c.control, 0x00);
        EXPECT_EQ((m_bus->Read(0x4015) & SAMPLE_IRQ) != 0, c.flag) << c.name;
        EXPECT_EQ((m_bus->Read(0x4015) & SAMPLE_IRQ) != 0, c.flag) << c.name << ": reading leaves the flag";
        RunCycles(1);
        EXPECT_EQ(m_cpu->m_irqRequest, c.flag) << c.name;
    }
    // Renewed on every tick while the flag stands: the console's line is a level.
    m_cpu->m_irqRequest = false;
    RunCycles(1);
    EXPECT_TRUE(m_cpu->m_irqRequest);
    // Any $4015 write clears it; so does clearing $4010 bit 7.
    m_bus->Write(0x4015, 0x00);
    m_cpu->m_irqRequest = false;
    RunCycles(1);
    EXPECT_FALSE(m_cpu->m_irqRequest);
    EXPECT_EQ(m_bus->Read(0x4015) & SAMPLE_IRQ, 0);
    ResetConsole();
    Start(IRQ_ON | 15, 0x00);
    EXPECT_NE(m_bus->Read(0x4015) & SAMPLE_IRQ, 0);
    m_bus->Write(0x4010, 15);
    EXPECT_EQ(m_bus->Read(0x4015) & SAMPLE_IRQ, 0);
}

// Each byte is fetched through the CPU bus when it is due, so the bank the
// mapper shows then decides it: $FF bytes raise the level, $00 bytes lower it.
TEST_F(SampleChannelConsoleTest, SampledSoundFollowsTheMapperBankAtEachFetch) {
    const auto start = [this](uint8_t bank, uint8_t level) {
        ResetConsole();
        SelectBankAtC000(bank);
        m_bus->Write(0x4011, level);
        Start(15, 0x01);  // 17 bytes at rate 15
    };
    // The output cycle begun at reset is silent; then each byte moves the
    // level 8 steps of 2, within 0-127.
    start(0, 64);
    RunCycles(20000);
    EXPECT_EQ(m_apu->m_dmc.GetOutput(), 126) << "bank 0's $FF bytes: 64 up by 2s to 126";
    start(1, 64);
    RunCycles(20000);
    EXPECT_EQ(m_apu->m_dmc.GetOutput(), 0) << "bank 1's $00 bytes";
    // Byte 1 is fetched at once and plays from cycle 806 on; byte k is
    // fetched as byte k - 1 starts playing, 432 cycles apart. Switched to
    // bank 1 between the fetches of bytes 4 and 5: byte 4, fetched before,
    // still raises the level, byte 5 lowers it.
    start(0, 0);
    const int byteFourFetched = 806 + 2 * 432;
    RunCycles(byteFourFetched);
    SelectBankAtC000(1);
    RunCycles(806 + 4 * 432 - byteFourFetched);
    EXPECT_EQ(m_apu->m_dmc.GetOutput(), 64) << "bytes 1-4 from bank 0";
    RunCycles(432);
    EXPECT_EQ(m_apu->m_dmc.GetOutput(), 48) << "byte 5 from bank 1";

    // The mixer hears it: the stream moves with the level.
    ResetConsole();
    SelectBankAtC000(0);
    m_bus->Write(0x4011, 0);
    const size_t before = m_sound.Stream().size();
    Start(LOOP | 15, 0x01);
    RunCycles(30000);
    const std::vector<int16_t>& stream = m_sound.Stream();
    ASSERT_GT(stream.size(), before + 400);
    const auto [low, high] = std::minmax_element(stream.begin() + static_cast<std::ptrdiff_t>(before), stream.end());
    // The climb from 0 towards 127 takes about 2 ms, which the output's
    // high-passes let through in part.
    EXPECT_GE(*high, 1500) << "the level's climb is heard";
    EXPECT_GE(*low, -32768);
}

}  // namespace
