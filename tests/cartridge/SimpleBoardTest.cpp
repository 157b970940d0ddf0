/*
 * Runs many small mapper boards through one table of register writes and expected windows. Each
 * case loads a board, then its steps write registers in order, and after each step the program,
 * character and nametable windows read by Now must equal the step's picture. A second test replays
 * the same table to check that a reset leaves the registers alone and that a saved state restores
 * them on a freshly loaded board. The last two tests use their own boards, for writes that collide
 * with the ROM's byte and for character RAM beside ROM or cut off.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cartridge/BoardWindows.h"
#include "system/StateStream.h"

namespace {

using SimpleBoardTest = BoardWindowsTest;

// One register write and the whole picture expected after it. Steps build on each other: a window
// that the write does not touch must still show what earlier steps left there, so steps cannot be
// reordered or dropped alone.
struct Step {
    uint16_t address;  // 0: as loaded
    uint8_t value;
    Shown shown;
};

// A board and its script. Program banks count 16 KB and character banks 8 KB; zero character banks
// means the board carries character RAM. Bit 0 of the flags asks for the VERTICAL arrangement,
// which some boards override with a register. Submapper -1 means a plain iNES header.
struct Case {
    const char* name;
    int mapper;
    uint8_t prgBanks, chrBanks, flags;
    int submapper;
    std::vector<Step> steps;
};

// The values are chosen so that each bit field gives a different number. For mapper 89, $9D is
// 1001 1101: bits 4-6 give program bank 1, bits 0-2 give 5 and bit 7 adds 8 for character bank 13,
// and bit 3 selects UPPER. For mapper 77, $52 picks 32 KB bank 2 and 2 KB character bank 5, which
// shows as the 1 KB banks 10 and 11.
const std::vector<Case>& Cases() {
    // Some cases depend on earlier writes. On mapper 92, $85 raises bit 7 and loads bank 5, $87
    // changes nothing because the bit is still high, and $07 lowers it again, so that $C3 can
    // later load bank 3 on both sides. On mapper 232, $18 picks block 3, banks 12 to 15, and $02
    // then shows 14; the new block 2 keeps that inner 2 and shows 8 + 2 = 10. Many writes go to
    // $FFF0 or $BFF0, where the ROM holds $FF and a bus conflict cannot change the value.
    static const std::vector<Case> cases = {
        {"87 Jaleco JF-05..10: character bank in bits 0-1 swapped, at $6000-$7FFF", 87, 2, 4, 0x01, -1,
         {{0, 0, {P32(0), C8(0), VERTICAL}},
          {0x6000, 0x01, {P32(0), C8(2), VERTICAL}},
          {0x7FFF, 0x02, {P32(0), C8(1), VERTICAL}},
          {0x6000, 0x03, {P32(0), C8(3), VERTICAL}},
          {0xFFF0, 0x00, {P32(0), C8(3), VERTICAL}}}},
        {"86 Jaleco JF-13: 32 KB in bits 4-5, character bits 0-1 and 6, at $6000-$6FFF", 86, 8, 8, 0x00, -1,
         {{0, 0, {P32(0), C8(0), HORIZONTAL}},
          {0x6000, 0x71, {P32(3), C8(5), HORIZONTAL}},
          {0x6FFF, 0x22, {P32(2), C8(2), HORIZONTAL}},
          {0x7000, 0x00, {P32(2), C8(2), HORIZONTAL}}}},
        {"140 Jaleco JF-11/14: 32 KB in bits 4-5, 8 KB character in bits 0-3", 140, 8, 16, 0x01, -1,
         {{0, 0, {P32(0), C8(0), VERTICAL}},
          {0x6000, 0x2F, {P32(2), C8(15), VERTICAL}},
          {0x7FFF, 0x13, {P32(1), C8(3), VERTICAL}}}},
        {"184 Sunsoft-1: 4 KB at $0000 in bits 0-2, at $1000 in bits 4-6 with bit 2 set", 184, 2, 4, 0x00, -1,
         {{0, 0, {P32(0), C4(0, 4), HORIZONTAL}},
          {0x6000, 0x23, {P32(0), C4(3, 6), HORIZONTAL}},
          {0x7FFF, 0x75, {P32(0), C4(5, 7), HORIZONTAL}}}},
        {"70 Bandai: 16 KB in bits 4-7, character in bits 0-3", 70, 8, 16, 0x01, -1,
         {{0, 0, {P16(0, 7), C8(0), VERTICAL}},
          {0xFFF0, 0x5A, {P16(5, 7), C8(10), VERTICAL}},
          {0xFFF0, 0x93, {P16(1, 7), C8(3), VERTICAL}}}},
        {"152 Bandai: one-screen select in bit 7, 16 KB in bits 4-6", 152, 8, 16, 0x00, -1,
         {{0, 0, {P16(0, 7), C8(0), LOWER}},
          {0xFFF0, 0xB3, {P16(3, 7), C8(3), UPPER}},
          {0xFFF0, 0x4C, {P16(4, 7), C8(12), LOWER}}}},
        {"89 Sunsoft-2: 16 KB in bits 4-6, character bits 0-2 and 7, one-screen select in bit 3", 89, 8, 16, 0x00, -1,
         {{0, 0, {P16(0, 7), C8(0), LOWER}},
          {0xFFF0, 0x9D, {P16(1, 7), C8(13), UPPER}},
          {0xFFF0, 0x62, {P16(6, 7), C8(2), LOWER}}}},
        {"93 Sunsoft-2: 16 KB in bits 4-6, bit 0 enables the character RAM", 93, 8, 0, 0x01, -1,
         {{0, 0, {P16(0, 7), CRAM, VERTICAL}},
          {0xFFF0, 0x50, {P16(5, 7), COPEN, VERTICAL}},
          {0xFFF0, 0x31, {P16(3, 7), CRAM, VERTICAL}}}},
        {"185 iNES: any value with bits 0-1 not both clear enables, but $13", 185, 2, 1, 0x00, -1,
         {{0, 0, {P32(0), COPEN, HORIZONTAL}},
          {0xFFF0, 0x13, {P32(0), COPEN, HORIZONTAL}},
          {0xFFF0, 0x01, {P32(0), C8(0), HORIZONTAL}},
          {0xFFF0, 0x00, {P32(0), COPEN, HORIZONTAL}},
          {0xFFF0, 0x22, {P32(0), C8(0), HORIZONTAL}},
          {0xFFF0, 0xF3, {P32(0), C8(0), HORIZONTAL}}}},
        {"185 NES 2.0 submapper 4: bits 0-1 clear enable", 185, 1, 1, 0x01, 4,
         {{0, 0, {P16(0, 0), C8(0), VERTICAL}},
          {0xFFF0, 0x01, {P16(0, 0), COPEN, VERTICAL}},
          {0xFFF0, 0x14, {P16(0, 0), C8(0), VERTICAL}}}},
        {"185 NES 2.0 submapper 6: bits 0-1 = 2 enable", 185, 2, 1, 0x00, 6,
         {{0, 0, {P32(0), COPEN, HORIZONTAL}},
          {0xFFF0, 0x01, {P32(0), COPEN, HORIZONTAL}},
          {0xFFF0, 0x02, {P32(0), C8(0), HORIZONTAL}},
          {0xFFF0, 0x13, {P32(0), COPEN, HORIZONTAL}}}},
        {"97 Irem TAM-S1: last bank at $8000, 16 KB at $C000, bits 6-7 the nametables, $8000-$BFFF only", 97, 8, 1,
         0x00, -1,
         {{0, 0, {P16(7, 0), C8(0), LOWER}},
          {0x8000, 0x43, {P16(7, 3), C8(0), HORIZONTAL}},
          {0xBFFF, 0x85, {P16(7, 5), C8(0), VERTICAL}},
          {0x9000, 0xC2, {P16(7, 2), C8(0), UPPER}},
          {0xC000, 0x01, {P16(7, 2), C8(0), UPPER}}}},
        {"92 Jaleco JF-19: banks load on a rising bit 7 ($C000) or 6 (character)", 92, 8, 16, 0x00, -1,
         {{0, 0, {P16(0, 0), C8(0), HORIZONTAL}},
          {0xFFF0, 0x85, {P16(0, 5), C8(0), HORIZONTAL}},
          {0xFFF0, 0x87, {P16(0, 5), C8(0), HORIZONTAL}},
          {0xFFF0, 0x07, {P16(0, 5), C8(0), HORIZONTAL}},
          {0xFFF0, 0x47, {P16(0, 5), C8(7), HORIZONTAL}},
          {0xFFF0, 0x03, {P16(0, 5), C8(7), HORIZONTAL}},
          {0xFFF0, 0xC3, {P16(0, 3), C8(3), HORIZONTAL}}}},
        {"72 Jaleco JF-17: the same latches, the switched bank at $8000", 72, 8, 16, 0x01, -1,
         {{0, 0, {P16(0, 7), C8(0), VERTICAL}},
          {0xFFF0, 0x85, {P16(5, 7), C8(0), VERTICAL}},
          {0xFFF0, 0x42, {P16(5, 7), C8(2), VERTICAL}},
          {0xFFF0, 0x46, {P16(5, 7), C8(2), VERTICAL}},
          {0xFFF0, 0x02, {P16(5, 7), C8(2), VERTICAL}},
          {0xFFF0, 0xC3, {P16(3, 7), C8(3), VERTICAL}}}},
        {"77 Irem: 32 KB in bits 0-3, 2 KB of character ROM in bits 4-7, RAM above, four screens", 77, 8, 4, 0x00, -1,
         {{0, 0, {P32(0), {0, 1, RAM, RAM, RAM, RAM, RAM, RAM}, FOUR}},
          {0xFFF0, 0x52, {P32(2), {10, 11, RAM, RAM, RAM, RAM, RAM, RAM}, FOUR}},
          {0xFFF0, 0xF1, {P32(1), {30, 31, RAM, RAM, RAM, RAM, RAM, RAM}, FOUR}}}},
        {"71 Camerica iNES: 16 KB at $C000-$FFFF, one-screen select at $9000-$9FFF", 71, 8, 0, 0x01, -1,
         {{0, 0, {P16(0, 7), CRAM, VERTICAL}},
          {0xFFF0, 0x03, {P16(3, 7), CRAM, VERTICAL}},
          {0x8000, 0x10, {P16(3, 7), CRAM, VERTICAL}},
          {0x9000, 0x10, {P16(3, 7), CRAM, UPPER}},
          {0x9FFF, 0x00, {P16(3, 7), CRAM, LOWER}},
          {0xC000, 0x0A, {P16(2, 7), CRAM, LOWER}}}},
        {"71 NES 2.0 submapper 1 (Fire Hawk): one-screen select at $8000-$9FFF", 71, 8, 0, 0x00, 1,
         {{0, 0, {P16(0, 7), CRAM, HORIZONTAL}},
          {0x8000, 0x10, {P16(0, 7), CRAM, UPPER}},
          {0xA000, 0x00, {P16(0, 7), CRAM, UPPER}}}},
        {"232 Camerica Quattro: 64 KB block in bits 3-4 of $8000, 16 KB in it at $C000", 232, 16, 0, 0x00, -1,
         {{0, 0, {P16(0, 3), CRAM, HORIZONTAL}},
          {0xBFF0, 0x18, {P16(12, 15), CRAM, HORIZONTAL}},
          {0xFFF0, 0x02, {P16(14, 15), CRAM, HORIZONTAL}},
          {0x8000, 0x10, {P16(10, 11), CRAM, HORIZONTAL}}}},
        {"232 NES 2.0 submapper 1 (Aladdin Deck Enhancer): the block's lines swapped", 232, 16, 0, 0x00, 1,
         {{0, 0, {P16(0, 3), CRAM, HORIZONTAL}},
          {0xBFF0, 0x10, {P16(4, 7), CRAM, HORIZONTAL}},
          {0xBFF0, 0x08, {P16(8, 11), CRAM, HORIZONTAL}}}},
        {"79 NINA-03/06: 32 KB in bit 3, character in bits 0-2, at $4100-$5FFF with A8 set", 79, 4, 8, 0x01, -1,
         {{0, 0, {P32(0), C8(0), VERTICAL}},
          {0x4100, 0x0D, {P32(1), C8(5), VERTICAL}},
          {0x4200, 0x00, {P32(1), C8(5), VERTICAL}},
          {0x5FFF, 0x03, {P32(0), C8(3), VERTICAL}},
          {0x6100, 0x0F, {P32(0), C8(3), VERTICAL}},
          {0xFFF0, 0x0F, {P32(0), C8(3), VERTICAL}}}},
    };
    return cases;
}

TEST_F(SimpleBoardTest, RegisterWritesPutEveryWindowWhereTheBoardSays) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        LoadBoard(c.mapper, c.prgBanks, c.chrBanks, c.flags, c.submapper);
        // The second log line names the mapper, which proves that the header led to the intended
        // board.
        EXPECT_EQ(LogLines().at(1), "- Mapper-ID is " + std::to_string(c.mapper));
        for (const Step& step : c.steps) {
            if (step.address != 0) CpuBus()->Write(step.address, step.value);
            // The int cast keeps the byte from printing as a character, and std::hex stays in
            // force for the address as well.
            EXPECT_EQ(Now(), step.shown) << "after writing $" << std::hex << int{step.value} << " at $" << step.address;
        }
    }
}

TEST_F(SimpleBoardTest, AResetKeepsTheRegistersAndAStateBringsThemBack) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        LoadBoard(c.mapper, c.prgBanks, c.chrBanks, c.flags, c.submapper);
        // The last step's banks, reached by all the steps.
        for (const Step& step : c.steps) {
            if (step.address != 0) CpuBus()->Write(step.address, step.value);
        }
        const Shown last = Now();
        m_system.Reset();
        EXPECT_EQ(Now(), last) << "the console's reset does not reach the cartridge";
        CStateWriter writer;
        m_system.GetComponent(SLOT_MAPPER)->SaveState(writer);

        // Loading again puts the registers back to their power-up values, so the picture compared
        // below can only come from the state.
        LoadBoard(c.mapper, c.prgBanks, c.chrBanks, c.flags, c.submapper);
        CStateReader reader(writer.Data().data(), writer.Data().size());
        ASSERT_TRUE(m_system.GetComponent(SLOT_MAPPER)->LoadState(reader));
        EXPECT_EQ(Now(), last);
        CStateReader cut(writer.Data().data(), writer.Data().size() - 1);
        EXPECT_FALSE(m_system.GetComponent(SLOT_MAPPER)->LoadState(cut)) << "a state cut short is refused";
    }
}

TEST_F(SimpleBoardTest, WritesMeetTheRomByteWhereTheBoardHasBusConflicts) {
    // A write of $FF at `address` latches the ROM byte there on a board
    // whose ROM drives the bus; `neutral` shows $FF in every bank.
    struct Conflict {
        int mapper;
        uint8_t chrBanks;
        uint16_t address, neutral;
        bool conflicts;
    };
    // Each address lies in the range where that board takes its bank writes. Mapper 71 is written
    // from $C000 up, while 97 and 232 use $BFF0 as neutral because the registers under test lie
    // below $C000.
    const Conflict cases[] = {
        {70, 16, 0x8021, 0xFFF0, true}, {152, 16, 0x8021, 0xFFF0, true}, {89, 16, 0x8021, 0xFFF0, true},
        {93, 0, 0x8021, 0xFFF0, true},  {185, 1, 0x8013, 0xFFF0, true},  {92, 16, 0x8021, 0xFFF0, true},
        {72, 16, 0x8021, 0xFFF0, true}, {77, 4, 0x8021, 0xFFF0, true},   {97, 1, 0x8021, 0xBFF0, false},
        {71, 0, 0xC021, 0xFFF0, false}, {232, 0, 0x8021, 0xBFF0, false},
    };
    for (const Conflict& c : cases) {
        SCOPED_TRACE(c.mapper);
        LoadBoard(c.mapper, 8, c.chrBanks, 0);
        const uint8_t romByte = CpuBus()->Read(c.address);
        // With $FF in the ROM, a board with conflicts and one without would latch the same value.
        ASSERT_NE(romByte, 0xFF);
        CpuBus()->Write(c.address, 0xFF);
        const Shown afterWrite = Now();
        // A fresh load before each write keeps the trials independent. The latches of mappers 92
        // and 72 load on a rising bit, so a second write with that bit still high would do
        // nothing.
        LoadBoard(c.mapper, 8, c.chrBanks, 0);
        // With conflicts, $FF written over the ROM byte must act like the ROM byte written at the
        // neutral address; without them it must act like a plain $FF.
        CpuBus()->Write(c.neutral, c.conflicts ? romByte : 0xFF);
        EXPECT_EQ(Now(), afterWrite);
        LoadBoard(c.mapper, 8, c.chrBanks, 0);
        // The opposite value must lead to another picture, or the match above would hold for any
        // board.
        CpuBus()->Write(c.neutral, c.conflicts ? 0xFF : romByte);
        EXPECT_NE(Now(), afterWrite) << "the two values select different banks";
    }
}

TEST_F(SimpleBoardTest, CharacterRamTakesWritesWhereTheBoardHasIt) {
    // Irem's four-screen board: RAM from $0800 on beside 2 KB of ROM.
    LoadBoard(77, 8, 4, 0);
    PpuBus()->Write(0x0800, 0x12);
    PpuBus()->Write(0x1FFF, 0x34);
    PpuBus()->Write(0x0000, 0x56);
    // $30 puts 2 KB character bank 3 at $0000, which starts at $1800 in the ROM. The bytes in RAM
    // must survive the switch.
    CpuBus()->Write(0xFFF0, 0x30);
    EXPECT_EQ(PpuBus()->Read(0x0800), 0x12);
    EXPECT_EQ(PpuBus()->Read(0x1FFF), 0x34);
    EXPECT_EQ(PpuBus()->Read(0x0000), ChrByte(3 * 0x800)) << "the ROM ignores the write";
    // Cut-off character RAM drops writes (Sunsoft-2 on the Sunsoft-3R board).
    LoadBoard(93, 8, 0, 0);
    PpuBus()->Write(0x0100, 0x77);
    // Bit 0 clear disconnects the RAM, so $88 goes nowhere; once the RAM is back, the earlier $77
    // must still be there.
    CpuBus()->Write(0xFFF0, 0x00);
    PpuBus()->Write(0x0100, 0x88);
    EXPECT_EQ(PpuBus()->Read(0x0100), 0x00) << "open bus while cut off";
    CpuBus()->Write(0xFFF0, 0x01);
    EXPECT_EQ(PpuBus()->Read(0x0100), 0x77);
}

}  // namespace
