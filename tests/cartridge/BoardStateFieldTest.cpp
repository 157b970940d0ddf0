#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cartridge/CartridgeFixture.h"
#include "support/StateFields.h"

namespace {

// A board's state with fields set by hand (the checksum made right): what
// its registers, counters and latches cannot hold is refused and the
// machine stays as it was; what they can is taken.
class BoardStateFieldTest : public CartridgeFixture {};

struct Write {
    uint16_t address;
    uint8_t value;
};

struct BoardCase {
    const char* name;
    int mapper;
    // Register writes before the state is taken.
    std::vector<Write> writes;
    std::vector<std::pair<StateField, uint64_t>> fields;
    bool refused;
};

// The CPU's interrupt line as a cartridge chip holds it.
const StateField IRQ_HELD{"CPU ", 17};

TEST_F(BoardStateFieldTest, FieldsOutOfReachAreRefusedWithNothingChanged) {
    const BoardCase cases[] = {
        // MMC1: five-bit registers, a serial port of four writes at most,
        // windows that follow from the registers.
        {"MMC1: nothing changed", 1, {}, {}, false},
        {"MMC1: shift register $20", 1, {}, {{{"MMC1", 0}, 0x20}}, true},
        {"MMC1: a fifth write waiting", 1, {}, {{{"MMC1", 1}, 5}}, true},
        {"MMC1: control $20", 1, {}, {{{"MMC1", 2}, 0x20}}, true},
        {"MMC1: program bank $80", 1, {}, {{{"MMC1", 5}, 0x80}}, true},
        {"MMC1: $8000 window off its register", 1, {}, {{{"MMC1", 6}, 1}}, true},
        {"MMC1: $1000 window off its register", 1, {}, {{{"MMC1", 9}, 7}}, true},
        // MMC3 on 16 program banks of 8 KB: the second-last is 14.
        {"MMC3: nothing changed", 4, {}, {}, false},
        {"MMC3: A12 filter countdown 21", 4, {}, {{{"MMC3", 16}, 21}}, true},
        {"MMC3: filter on with no reads left", 4, {}, {{{"MMC3", 13}, 1}, {{"MMC3", 16}, 0}}, true},
        {"MMC3: $E000 off the last bank", 4, {}, {{{"MMC3", 12}, 3}}, true},
        {"MMC3: neither $8000 nor $C000 on the second-last bank", 4, {}, {{{"MMC3", 11}, 3}}, true},
        {"MMC3: counter enable flag 2", 4, {}, {{{"MMC3", 14}, 2}}, true},
        {"MMC3: the line held by a disabled counter", 4, {}, {{IRQ_HELD, 1}}, true},
        {"MMC3: the line held by an enabled counter", 4, {{0xE001, 0}}, {{IRQ_HELD, 1}}, false},
        {"MMC3: program RAM on bank 1", 4, {}, {{{"MEM ", 4, 1, 2}, 1}}, true},
        // Sunsoft FME-7.
        {"FME-7: the line held with the interrupt off", 69, {}, {{IRQ_HELD, 1}}, true},
        {"FME-7: the line held with the interrupt on", 69, {{0x8000, 0x0D}, {0xA000, 0x81}}, {{IRQ_HELD, 1}}, false},
        // Namco 163: the count stops at $7FFF, where an enabled one holds the line.
        {"Namco 163: the line held with the interrupt off", 19, {}, {{IRQ_HELD, 1}}, true},
        {"Namco 163: the line held below the top", 19, {{0x5000, 0x00}, {0x5800, 0x80}}, {{IRQ_HELD, 1}}, true},
        {"Namco 163: the line held at the top", 19, {{0x5000, 0xFF}, {0x5800, 0xFF}}, {{IRQ_HELD, 1}}, false},
        {"Namco 163: $E000's bank off the register", 19, {}, {{{"N163", 12}, 5}}, true},
        {"Namco 163: the RAM address moved on without auto-increment", 19, {}, {{{"N163", 17}, 5}}, true},
        {"Namco 163: the RAM address moved on by auto-increment", 19, {{0xF800, 0x80}, {0x4800, 0x12}}, {}, false},
        // MMC5: a square's length comes from the table, only while enabled.
        {"MMC5: a disabled square with a length", 5, {}, {{{"MMC5", 1091}, 10}}, true},
        {"MMC5: an enabled square with a length of 255", 5, {}, {{{"MMC5", 1086}, 1}, {{"MMC5", 1091}, 255}}, true},
        {"MMC5: an enabled square with a length of 254", 5, {}, {{{"MMC5", 1086}, 1}, {{"MMC5", 1091}, 254}}, false},
        // Counters of CPU cycles: a request comes only from an enabled count
        // that runs out (after the registers and the arrangement).
        {"Irem H3001: a request from a stopped counter", 65, {}, {{{"H301", 21}, 1}}, true},
        {"Irem H3001: a request from an enabled counter run out", 65, {},
         {{{"H301", 20}, 1}, {{"H301", 16, 2}, 0}, {{"H301", 21}, 1}}, false},
        {"Jaleco SS88006: a request from a stopped counter", 18, {}, {{{"SS88", 21}, 1}}, true},
        {"Jaleco SS88006: a request from a counting one", 18, {}, {{{"SS88", 20}, 1}, {{"SS88", 21}, 1}}, false},
        {"VRC4: a request from a stopped counter", 21, {}, {{{"VRC4", 21}, 1}}, true},
        {"VRC4: a request from an enabled one", 21, {}, {{{"VRC4", 18}, 2}, {{"VRC4", 21}, 1}}, false},
        {"Sunsoft-3: a request from a counter still at 0", 67, {}, {{{"SUN3", 14}, 1}}, true},
        {"Sunsoft-3: a request from a counter run out to $FFFF", 67, {},
         {{{"SUN3", 10, 2}, 0xFFFF}, {{"SUN3", 14}, 1}}, false},
        // A refusal after the board took the state's arrangement leaves the
        // nametables to the registers again (the CHR ROM's bank refuses it).
        {"Taito X1-005 (207): an arrangement loaded, then refused", 207, {},
         {{{"TX1 ", 16, 4}, 0}, {{"ROM ", 0, 1, 1}, 1}}, true},
        // The simple boards' registers hold what their writes store.
        {"mapper 87: a second register", 87, {}, {{{"SMPL", 1}, 1}}, true},
        {"mapper 72: program bank $10", 72, {}, {{{"SMPL", 1}, 0x10}}, true},
        {"mapper 72: program bank $0F", 72, {}, {{{"SMPL", 1}, 0x0F}}, false},
        {"mapper 71: one-screen select without its mark", 71, {}, {{{"SMPL", 1}, 0x10}}, true},
        {"mapper 71: one-screen select, upper", 71, {}, {{{"SMPL", 1}, 0x90}}, false},
        {"mapper 232: a third register", 232, {}, {{{"SMPL", 2}, 1}}, true},
        {"mapper 232: block $FF", 232, {}, {{{"SMPL", 1}, 0xFF}}, false},
        {"mapper 70: a fourth register", 70, {}, {{{"SMPL", 3}, 1}}, true},
    };
    for (const BoardCase& c : cases) {
        ImageHeader header = WithMapper(ImageHeader{}, c.mapper);
        header.prgRomBanks = 8;
        header.chrRomBanks = 16;
        ASSERT_TRUE(LoadBytes(MakeImage(header))) << c.name;
        for (const Write& write : c.writes) CpuBus()->Write(write.address, write.value);
        std::vector<uint8_t> state = EncodeState(m_system);
        for (const auto& [field, value] : c.fields) state = WithField(state, field, value);
        if (c.refused) {
            EXPECT_TRUE(RefusedWithNothingChanged(m_system, state)) << c.name;
        } else {
            EXPECT_EQ(DecodeState(m_system, state.data(), state.size()), StateRefusal::None) << c.name;
        }
    }
}

}  // namespace
