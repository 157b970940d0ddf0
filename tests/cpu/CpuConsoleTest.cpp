// Programs on the whole console (CPU, PPU, APU and an NROM cartridge run by
// the clock), for the CPU rules that only show over frames.
#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "app/MemoryRenderer.h"
#include "cartridge/Cartridge.h"
#include "cpu/Cpu6502.h"
#include "system/Bus.h"
#include "system/Clock.h"
#include "system/System.h"

namespace {

// An NROM image with 16 KB of program at $C000 (NOPs unless placed) and
// blank character ROM; reset at $C000, IRQ at $C100, NMI at $C200.
class NromProgram {
public:
    static constexpr uint16_t RESET = 0xC000;
    static constexpr uint16_t IRQ = 0xC100;
    static constexpr uint16_t NMI = 0xC200;

    NromProgram() : m_program(0x4000, 0xEA) {
        Place(0xFFFA, {NMI & 0xFF, NMI >> 8, RESET & 0xFF, RESET >> 8, IRQ & 0xFF, IRQ >> 8});
    }
    NromProgram& Place(uint16_t address, std::initializer_list<uint8_t> bytes) {
        for (uint8_t byte : bytes) m_program[static_cast<size_t>(address++ - 0xC000)] = byte;
        return *this;
    }
    std::string Image() const {
        std::string image = {'N', 'E', 'S', 0x1A, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        image.append(m_program.begin(), m_program.end());
        image.append(0x2000, '\0');
        return image;
    }

private:
    std::vector<uint8_t> m_program;
};

class CpuConsoleTest : public testing::Test {
protected:
    void Start(const NromProgram& program) {
        m_system.BuildComponents();
        m_system.ConnectRenderer(&m_video);
        m_system.ConnectSoundRenderer(&m_sound);
        std::istringstream image(program.Image());
        ASSERT_TRUE(m_system.m_cartridge->LoadImage(image));
        m_system.m_tvSystem = TV_NTSC;
        m_system.Reset();
        m_cpu = GetComponentAs<C6502>(&m_system, SLOT_CPU);
        m_bus = GetComponentAs<CBus>(&m_system, SLOT_CPU_BUS);
    }
    void RunFrames(int frames) {
        for (int i = 0; i < frames; ++i) m_system.m_clock->RunFrame();
    }
    uint8_t Ram(uint16_t address) { return m_bus->Read(address); }

    CMemoryRenderer m_video;
    CMemorySoundRenderer m_sound;
    CSystem m_system;
    C6502* m_cpu = nullptr;
    CBus* m_bus = nullptr;
};

// A program whose reset code never executes SEI, with a bare RTI as its IRQ
// handler: the APU's frame interrupt (never acknowledged here) would take
// it again on every return if I started clear, and the main loop would
// stop. And with $2000 at $00 after reset no NMI comes before the program
// asks for one.
TEST_F(CpuConsoleTest, ResetMasksIrqsAndNmisUntilTheProgramAsks) {
    NromProgram program;
    program.Place(NromProgram::RESET, {0xE6, 0x10, 0x4C, 0x00, 0xC0});  // loop: INC $10; JMP loop
    program.Place(NromProgram::IRQ, {0x40});                            // RTI
    program.Place(NromProgram::NMI, {0xE6, 0x11, 0x40});                // INC $11; RTI
    Start(program);
    RunFrames(4);
    const uint8_t before = Ram(0x10);
    RunFrames(1);
    EXPECT_NE(Ram(0x10), before) << "the main loop still runs after the frame interrupt";
    EXPECT_EQ(Ram(0x11), 0) << "no NMI before $2000 enables it";
    EXPECT_EQ(m_cpu->m_s, 0xFD) << "no interrupt frame on the stack";
}

// A halting opcode stops the CPU, while the PPU goes on making pictures; a
// reset starts the program again.
TEST_F(CpuConsoleTest, HaltedCpuLeavesThePictureRunningUntilReset) {
    NromProgram program;
    program.Place(NromProgram::RESET, {0xE6, 0x10, 0x02});  // INC $10; halt
    Start(program);
    RunFrames(3);
    const int frames = m_video.m_endFrameCount;
    RunFrames(3);
    EXPECT_EQ(Ram(0x10), 1);
    EXPECT_EQ(m_cpu->m_pc, 0xC002);
    EXPECT_GE(m_video.m_endFrameCount, frames + 2) << "the PPU keeps finishing pictures";
    m_system.Reset();
    RunFrames(1);
    EXPECT_EQ(Ram(0x10), 2) << "the reset ran the program again";
}

}  // namespace
