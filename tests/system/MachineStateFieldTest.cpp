#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "cartridge/CartridgeFixture.h"
#include "cpu/Cpu6502.h"
#include "support/StateFields.h"
#include "system/Clock.h"
#include "system/Controller.h"
#include "system/SystemIO.h"

namespace {

// The demo cartridge a few frames into its run, its state saved with one
// field of the console's own units out of what the running machine reaches.
class MachineStateFieldTest : public CartridgeFixture {
protected:
    void SetUp() override {
        CartridgeFixture::SetUp();
        ASSERT_TRUE(LoadPath(VARNIX_DEMO_ROM));
        for (int frame = 0; frame < 30; ++frame) m_system.m_clock->RunFrame();
    }
    C6502& Cpu() { return *GetComponentAs<C6502>(&m_system, SLOT_CPU); }
    CClock& Clock() { return *m_system.m_clock; }
};

struct ChangeCase {
    const char* name;
    void (*change)(CSystem&);
    bool refused;
};

C6502& CpuOf(CSystem& system) { return *GetComponentAs<C6502>(&system, SLOT_CPU); }

// The CPU on an instruction of `countdown` cycles left, with the frame's
// ticks run ahead covering `cyclesAhead` of them.
void RunAhead(CSystem& system, int32_t countdown, int32_t cyclesAhead) {
    CpuOf(system).m_instruction = 0xEA;
    CpuOf(system).m_cycleCountdown = countdown;
    CClock& clock = *system.m_clock;
    clock.m_ticksAhead = clock.m_cpuCountdown + (cyclesAhead - 1) * clock.m_cpuDivider;
}

TEST_F(MachineStateFieldTest, FieldsOutOfReachAreRefusedWithNothingChanged) {
    const ChangeCase cases[] = {
        {"nothing changed", [](CSystem&) {}, false},
        // The CPU.
        {"P with bit 4, which only pushed copies have", [](CSystem& s) { CpuOf(s).m_p |= FLAG_B; }, true},
        {"P without bit 5", [](CSystem& s) { CpuOf(s).m_p &= static_cast<uint8_t>(~FLAG_UNUSED); }, true},
        {"a running CPU 5000 cycles from its next instruction",
         [](CSystem& s) {
             CpuOf(s).m_instruction = 0xEA;
             CpuOf(s).m_cycleCountdown = 5000;
         },
         true},
        {"a halted CPU far from its next look at the opcode",
         [](CSystem& s) {
             CpuOf(s).m_instruction = 0x02;
             CpuOf(s).m_cycleCountdown = 5000;
         },
         false},
        {"a countdown of -2^31", [](CSystem& s) { CpuOf(s).m_cycleCountdown = INT32_MIN; }, true},
        {"sprite copy cycles of 2^20 after the instruction",
         [](CSystem& s) { CpuOf(s).m_instruction = 0x8D | (1u << 28); }, true},
        {"a halted CPU in a sprite copy",
         [](CSystem& s) {
             CpuOf(s).m_instruction = 0x02 | (513u << 8);
             CpuOf(s).m_cycleCountdown = 600;
         },
         true},
        {"the interrupt line held with no chip on the cartridge to hold it",
         [](CSystem& s) { CpuOf(s).m_irqHeld = true; }, true},
        // The clock: the ticks of the next frame run already end on a CPU
        // cycle the CPU's instruction covers.
        {"ticks ahead covering 3 of the instruction's 4 cycles", [](CSystem& s) { RunAhead(s, 4, 3); }, false},
        {"ticks ahead covering all 4 cycles", [](CSystem& s) { RunAhead(s, 4, 4); }, true},
        {"ticks ahead ending between two CPU cycles",
         [](CSystem& s) {
             RunAhead(s, 4, 2);
             s.m_clock->m_ticksAhead += 1;
         },
         true},
        {"a CPU divider countdown of 0", [](CSystem& s) { s.m_clock->m_cpuCountdown = 0; }, true},
        {"a frame skip counter of 2^31 - 1", [](CSystem& s) { s.m_skipCounter = INT32_MAX; }, true},
    };
    for (const ChangeCase& c : cases) {
        const std::vector<uint8_t> changed = StateAfterChange(m_system, c.change);
        if (c.refused) {
            EXPECT_TRUE(RefusedWithNothingChanged(m_system, changed)) << c.name;
        } else {
            EXPECT_EQ(DecodeState(m_system, changed.data(), changed.size()), StateRefusal::None) << c.name;
        }
    }
}

// Fields set in the bytes: a flag is written as 0 or 1, and a memory block
// keeps the bank its board gives it (none banks these: 0).
TEST_F(MachineStateFieldTest, FieldBytesOutOfReachAreRefused) {
    const std::vector<uint8_t> state = EncodeState(m_system);
    const struct {
        const char* name;
        StateField field;
        uint64_t value;
    } cases[] = {
        {"the joypad strobe flag 2", {"IO  ", 0}, 2},
        {"the CPU's NMI request flag 2", {"CPU ", 15}, 2},
        {"the console's RAM on bank 1", {"MEM ", 4}, 1},
        {"the program ROM on bank 3", {"ROM ", 0}, 3},
        // The delta-modulation channel: what $4010-$4013 can set, a 7-bit
        // output, between 1 and 8 bits of the byte under way.
        {"delta-modulation output 128", {"DMC ", 22}, 128},
        {"delta-modulation byte with no bits left", {"DMC ", 21}, 0},
        {"delta-modulation rate 1000, not in the table", {"DMC ", 5, 2}, 1000},
        {"delta-modulation sample at $8000", {"DMC ", 7, 2}, 0x8000},
        {"delta-modulation sample of 2 bytes", {"DMC ", 9, 2}, 2},
        {"delta-modulation reader at $4000", {"DMC ", 11, 2}, 0x4000},
        {"delta-modulation interrupt flag with its interrupt off", {"DMC ", 2}, 1},
        // The band-limited output's time base stands on the channels' cycle
        // (30 frames in, far below this one).
        {"the sound output's time base off the channels' cycle", {"BLIP", 0, 4}, 0x12345678},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeState(m_system, state.data(), state.size()), StateRefusal::None);
        EXPECT_TRUE(RefusedWithNothingChanged(m_system, WithField(state, c.field, c.value))) << c.name;
    }
}

}  // namespace
