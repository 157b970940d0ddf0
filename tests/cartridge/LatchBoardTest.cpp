/*
 * Loads small synthetic cartridges for boards that keep their banks in one latch, writes values
 * into that latch over the CPU bus, and checks what then shows on both buses. LoadBoard builds and
 * loads an image, and Now reads the visible banks and nametables back as one Shown value that
 * tests compare whole. Most writes go to NEUTRAL_ADDRESS, so a bus conflict cannot alter the value
 * under test. The tests cover bank selection, bus conflicts, mirroring, reset, saved states and
 * the memory behind the windows, and the last one runs a short 6502 program that switches a bank
 * itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "cartridge/CartridgeFixture.h"
#include "system/Clock.h"
#include "system/StateStream.h"

namespace {

// What a board shows: the 16 KB program banks at $8000 and $C000, the 8 KB
// character bank (-1 for character RAM) and the nametable kilobytes.
struct Shown {
    int prg8000, prgC000, chr;
    std::vector<int> nametables;
    // Compares all four members, so a single EXPECT_EQ catches a wrong bank and a wrong nametable
    // arrangement alike.
    bool operator==(const Shown&) const = default;
};

// GoogleTest prints a Shown through this operator when a comparison fails, so the message names
// banks instead of dumping raw bytes.
std::ostream& operator<<(std::ostream& out, const Shown& s) {
    out << "$8000 bank " << s.prg8000 << ", $C000 bank " << s.prgC000 << ", character bank " << s.chr
        << ", nametables";
    for (int kilobyte : s.nametables) out << " " << kilobyte;
    return out;
}

// A latch write that meets no bus conflict: every 16 KB bank holds $FF at
// offset $3FF0, which $FFF0 shows whatever the banks.
constexpr uint16_t NEUTRAL_ADDRESS = 0xFFF0;

// Now depends on the sizes stored by the latest load. A test that builds its own image must set
// m_prgBytes and m_chrBytes itself before it calls Now.
class LatchBoardTest : public CartridgeFixture {
protected:
    // Loads a board's tiny cartridge: `prgBanks` of 16 KB, `chrBanks` of 8 KB
    // (0: character RAM), header byte 6 bits 0-3 from `flags`.
    void LoadBoard(int mapper, uint8_t prgBanks, uint8_t chrBanks, uint8_t flags = 0) {
        ImageHeader header = WithMapper(ImageHeader{}, mapper);
        header.prgRomBanks = prgBanks;
        header.chrRomBanks = chrBanks;
        // The flags are ORed in because WithMapper has already placed part of the mapper number in
        // the same header byte.
        header.flags6 = static_cast<uint8_t>(header.flags6 | flags);
        std::vector<uint8_t> image = MakeImage(header);
        // $FFF0 lies $3FF0 bytes into the window at $C000. Each bank gets the $FF because any of
        // them may be showing there when the write comes, and a value ANDed with $FF stays as it
        // was.
        for (uint32_t bank = 0; bank < prgBanks; ++bank) image[INES_HEADER_BYTES + bank * 0x4000 + 0x3FF0] = 0xFF;
        ASSERT_TRUE(LoadBytes(image));
        m_prgBytes = prgBanks * PRG_ROM_BANK_BYTES;
        m_chrBytes = chrBanks * CHR_BANK_BYTES;
    }

    Shown Now() {
        // The program windows are measured as two 16 KB halves even on boards that switch 32 KB,
        // so 32 KB bank 2 appears as banks 4 and 5.
        return {ShownBank(CpuBus(), 0x8000, 0x4000, false, m_prgBytes),
                ShownBank(CpuBus(), 0xC000, 0x4000, false, m_prgBytes),
                m_chrBytes == 0 ? -1 : ShownBank(PpuBus(), 0x0000, 0x2000, true, m_chrBytes),
                NametableKilobytes(PpuBus(), Block(SLOT_NAMETABLE_RAM))};
    }

    uint32_t m_prgBytes = 0;
    // Zero stands for character RAM, which has no bank number to look up; Now then reports -1.
    uint32_t m_chrBytes = 0;
};

// Each entry is the kilobyte of nametable RAM seen at $2000, $2400, $2800 and $2C00, in that
// order.
const std::vector<int> HORIZONTAL = {0, 0, 1, 1};
const std::vector<int> VERTICAL = {0, 1, 0, 1};
const std::vector<int> LOWER = {0, 0, 0, 0};
const std::vector<int> UPPER = {1, 1, 1, 1};

// Each case loads one cartridge and applies its steps in order without reloading, so a step also
// shows that the new value replaces the old one entirely. Numbers past the end wrap: 9 on an
// eight-bank UxROM shows bank 1. On AxROM, $13 picks 32 KB bank 3, seen as 16 KB banks 6 and 7,
// and its bit 4 picks the upper nametable kilobyte.
TEST_F(LatchBoardTest, LatchValuesSelectTheBoardsBanks) {
    struct Step {
        int value;  // -1: as loaded
        Shown shown;
    };
    struct Case {
        const char* name;
        int mapper;
        uint8_t prgBanks, chrBanks, flags;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"UxROM: 16 KB at $8000, the last bank fixed at $C000",
         2, 8, 0, 0x01,
         {{-1, {0, 7, -1, VERTICAL}}, {3, {3, 7, -1, VERTICAL}}, {7, {7, 7, -1, VERTICAL}},
          {9, {1, 7, -1, VERTICAL}}}},
        {"CNROM: 8 KB character banks, 32 KB of program ROM",
         3, 2, 4, 0x00,
         {{-1, {0, 1, 0, HORIZONTAL}}, {2, {0, 1, 2, HORIZONTAL}}, {3, {0, 1, 3, HORIZONTAL}},
          {5, {0, 1, 1, HORIZONTAL}}}},
        {"CNROM: 16 KB of program ROM repeats at $C000",
         3, 1, 2, 0x01, {{-1, {0, 0, 0, VERTICAL}}, {1, {0, 0, 1, VERTICAL}}}},
        {"AxROM: 32 KB banks in bits 0-2, the nametable kilobyte in bit 4",
         7, 8, 0, 0x01,
         {{-1, {0, 1, -1, LOWER}}, {0x02, {4, 5, -1, LOWER}}, {0x13, {6, 7, -1, UPPER}},
          {0x10, {0, 1, -1, UPPER}}, {0x05, {2, 3, -1, LOWER}}}},
        {"Color Dreams: 32 KB banks in bits 0-1, character banks in bits 4-7",
         11, 8, 16, 0x00,
         {{-1, {0, 1, 0, HORIZONTAL}}, {0x52, {4, 5, 5, HORIZONTAL}}, {0xF3, {6, 7, 15, HORIZONTAL}},
          {0x0C, {0, 1, 0, HORIZONTAL}}}},
        {"BNROM: 32 KB banks, character RAM",
         34, 8, 0, 0x01,
         {{-1, {0, 1, -1, VERTICAL}}, {3, {6, 7, -1, VERTICAL}}, {5, {2, 3, -1, VERTICAL}}}},
        {"BNROM: 8 KB of character ROM",
         34, 4, 1, 0x00, {{-1, {0, 1, 0, HORIZONTAL}}, {1, {2, 3, 0, HORIZONTAL}}}},
        {"GxROM: 32 KB banks in bits 4-5, character banks in bits 0-1",
         66, 8, 4, 0x01,
         {{-1, {0, 1, 0, VERTICAL}}, {0x21, {4, 5, 1, VERTICAL}}, {0x13, {2, 3, 3, VERTICAL}},
          {0xCC, {0, 1, 0, VERTICAL}}}},
        {"Irem 74HC161 as Holy Diver's (the four-screen bit): bit 3 horizontal or vertical",
         78, 8, 16, 0x08,
         {{-1, {0, 7, 0, HORIZONTAL}}, {0x35, {5, 7, 3, HORIZONTAL}}, {0xFB, {3, 7, 15, VERTICAL}},
          {0x08, {0, 7, 0, VERTICAL}}}},
        {"Irem 74HC161 as Cosmo Carrier's: bit 3 the one-screen kilobyte, whatever the header",
         78, 8, 16, 0x01,
         {{-1, {0, 7, 0, LOWER}}, {0x2E, {6, 7, 2, UPPER}}, {0x41, {1, 7, 4, LOWER}}}},
        {"UNROM 180: the first bank fixed at $8000, 16 KB at $C000",
         180, 8, 0, 0x00,
         {{-1, {0, 0, -1, HORIZONTAL}}, {3, {0, 3, -1, HORIZONTAL}}, {7, {0, 7, -1, HORIZONTAL}},
          {9, {0, 1, -1, HORIZONTAL}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadBoard(c.mapper, c.prgBanks, c.chrBanks, c.flags);
        const std::vector<std::string> lines = LogLines();
        // The count is asserted first because the next check indexes into the list.
        ASSERT_EQ(lines.size(), 6u) << "the loading, mapper and four size lines";
        EXPECT_EQ(lines[1], "- Mapper-ID is " + std::to_string(c.mapper));
        for (const Step& step : c.steps) {
            // A step of -1 writes nothing, so the comparison sees the banks as they stand right
            // after loading.
            if (step.value >= 0) CpuBus()->Write(NEUTRAL_ADDRESS, static_cast<uint8_t>(step.value));
            EXPECT_EQ(Now(), step.shown) << "after writing " << step.value;
        }
    }
}

// Three loads per board: one writes $FF over the byte $21, the other two latch $21 and $FF through
// the neutral address. The first must match the value the board should have latched and differ
// from the other.
TEST_F(LatchBoardTest, WritesMeetTheRomByteWhereTheBoardHasBusConflicts) {
    // $8021 shows program byte $21 in bank 0: a write of $FF there latches
    // $21 on a board whose ROM drives the bus, $FF on one whose ROM does not.
    struct Case {
        const char* name;
        int mapper;
        uint8_t chrBanks;
        uint8_t byte7, byte8;  // NES 2.0 for a submapper
        bool conflicts;
    };
    const Case cases[] = {
        {"UxROM", 2, 0, 0, 0, true},
        {"UxROM, NES 2.0 submapper 1: none", 2, 0, 0x08, 0x10, false},
        {"CNROM", 3, 4, 0, 0, true},
        {"CNROM, NES 2.0 submapper 1: none", 3, 4, 0x08, 0x10, false},
        {"AxROM (ANROM, AOROM): none", 7, 0, 0, 0, false},
        {"AxROM, NES 2.0 submapper 2 (AMROM)", 7, 0, 0x08, 0x20, true},
        {"Color Dreams", 11, 16, 0, 0, true},
        {"BNROM", 34, 0, 0, 0, true},
        {"GxROM", 66, 4, 0, 0, true},
        {"Irem 74HC161: none", 78, 16, 0, 0, false},
        {"UNROM 180", 180, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every call starts from a fresh cartridge, so no latch value carries over from the write
        // before it.
        auto load = [&] {
            ImageHeader header = WithMapper(ImageHeader{}, c.mapper);
            header.prgRomBanks = 8;
            header.chrRomBanks = c.chrBanks;
            header.flags7 = static_cast<uint8_t>(header.flags7 | c.byte7);
            // In a NES 2.0 header, byte 8 carries the submapper in its upper four bits, so $10
            // means submapper 1 and $20 submapper 2. In an iNES header the same byte is the
            // program RAM size.
            header.prgRamBanks = c.byte8;
            std::vector<uint8_t> image = MakeImage(header);
            for (uint32_t bank = 0; bank < 8; ++bank) image[INES_HEADER_BYTES + bank * 0x4000 + 0x3FF0] = 0xFF;
            ASSERT_TRUE(LoadBytes(image));
            m_prgBytes = 8 * PRG_ROM_BANK_BYTES;
            m_chrBytes = c.chrBanks * CHR_BANK_BYTES;
        };
        load();
        // The whole test rests on this byte: $FF AND $21 gives $21, which a conflicting board
        // should latch.
        ASSERT_EQ(CpuBus()->Read(0x8021), 0x21);
        CpuBus()->Write(0x8021, 0xFF);
        const Shown afterConflict = Now();
        load();
        CpuBus()->Write(NEUTRAL_ADDRESS, c.conflicts ? 0x21 : 0xFF);
        EXPECT_EQ(afterConflict, Now());
        load();
        CpuBus()->Write(NEUTRAL_ADDRESS, c.conflicts ? 0xFF : 0x21);
        // Without this check the equality above could hold for a board that ignores the write. On
        // UxROM with eight banks, $21 selects bank 1 and $FF bank 7.
        EXPECT_NE(afterConflict, Now()) << "$21 and $FF select different banks";
    }
}

TEST_F(LatchBoardTest, HeaderMirroringStandsAndAResetKeepsTheBanks) {
    for (int mapper : {2, 3, 11, 34, 66, 180}) {
        SCOPED_TRACE(mapper);
        const uint8_t chrBanks = mapper == 2 || mapper == 34 || mapper == 180 ? 0 : 4;
        LoadBoard(mapper, 8, chrBanks, 0x00);
        EXPECT_EQ(Now().nametables, HORIZONTAL);
        LoadBoard(mapper, 8, chrBanks, 0x01);
        EXPECT_EQ(Now().nametables, VERTICAL);
        // $11 puts a 1 in both halves of the byte, so the banks move whichever half a board reads
        // them from.
        CpuBus()->Write(NEUTRAL_ADDRESS, 0x11);
        const Shown switched = Now();
        m_system.Reset();
        EXPECT_EQ(Now(), switched) << "the console's reset does not reach the latch";

        // Four-screen: each nametable is a kilobyte of its own.
        LoadBoard(mapper, 8, chrBanks, 0x08);
        // All four are written before any is read back. If two nametables shared a kilobyte, the
        // later write would replace the earlier value, $20 by $24 for instance.
        for (uint16_t base : {0x2000, 0x2400, 0x2800, 0x2C00}) PpuBus()->Write(base, static_cast<uint8_t>(base >> 8));
        for (uint16_t base : {0x2000, 0x2400, 0x2800, 0x2C00}) {
            EXPECT_EQ(PpuBus()->Read(base), base >> 8) << std::hex << base;
            // The same nametables must repeat $1000 higher, at $3000 to $3C00.
            EXPECT_EQ(PpuBus()->Read(static_cast<uint16_t>(base + 0x1000)), base >> 8) << std::hex << base;
        }
    }
    // AxROM keeps its latch through a reset too, the nametable bit with it.
    LoadBoard(7, 8, 0, 0x08);
    // $12 selects 32 KB bank 2, seen as 16 KB banks 4 and 5, and sets bit 4 for the upper
    // kilobyte, although the header asks for four screens.
    CpuBus()->Write(NEUTRAL_ADDRESS, 0x12);
    m_system.Reset();
    EXPECT_EQ(Now(), (Shown{4, 5, -1, UPPER})) << "the latch, not the header, arranges AxROM's nametables";
}

TEST_F(LatchBoardTest, ASavedStateBringsBackTheLatchedBanks) {
    for (int mapper : {2, 3, 7, 11, 34, 66, 78, 180}) {
        SCOPED_TRACE(mapper);
        const uint8_t chrBanks = mapper == 2 || mapper == 7 || mapper == 34 || mapper == 180 ? 0 : 4;
        LoadBoard(mapper, 8, chrBanks, 0x00);
        CpuBus()->Write(NEUTRAL_ADDRESS, 0x13);
        const Shown saved = Now();
        CStateWriter writer;
        // Only the board's own state is saved and loaded here, not the whole machine's.
        m_system.GetComponent(SLOT_MAPPER)->SaveState(writer);

        // The latch is moved away first; otherwise a LoadState that did nothing would pass.
        CpuBus()->Write(NEUTRAL_ADDRESS, 0x00);
        ASSERT_NE(Now(), saved) << "the case needs a latch that shows other banks";
        CStateReader reader(writer.Data().data(), writer.Data().size());
        ASSERT_TRUE(m_system.GetComponent(SLOT_MAPPER)->LoadState(reader));
        EXPECT_EQ(Now(), saved);

        // One byte is missing from the end, the smallest cut a reader has to notice.
        CStateReader cut(writer.Data().data(), writer.Data().size() - 1);
        EXPECT_FALSE(m_system.GetComponent(SLOT_MAPPER)->LoadState(cut)) << "a state cut short is refused";
    }
}

TEST_F(LatchBoardTest, CharacterRamTakesWritesAndCharacterRomIgnoresThem) {
    struct Case {
        int mapper;
        uint8_t chrBanks;
    };
    const Case cases[] = {{2, 0}, {3, 0}, {7, 0}, {34, 0}, {78, 0}, {180, 0}, {3, 2}, {11, 2}, {34, 1}, {66, 2}, {78, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mapper " << c.mapper << ", " << int{c.chrBanks} << " character banks");
        LoadBoard(c.mapper, 2, c.chrBanks);
        // A latch write first: character RAM is one 8 KB whatever the value.
        CpuBus()->Write(NEUTRAL_ADDRESS, 0x00);
        // What the ROM shows is noted before the writes, as the value it must still show
        // afterwards.
        const uint8_t before0 = PpuBus()->Read(0x0000);
        const uint8_t before1 = PpuBus()->Read(0x1FFF);
        // The first and last cells of the 8 KB window are used, so a window that is too short or
        // folds over would show.
        PpuBus()->Write(0x0000, 0x5A);
        PpuBus()->Write(0x1FFF, 0xA5);
        if (c.chrBanks == 0) {
            // Another latch value between write and read proves that the RAM does not move with
            // the bank number.
            CpuBus()->Write(NEUTRAL_ADDRESS, 0x11);
            EXPECT_EQ(PpuBus()->Read(0x0000), 0x5A);
            EXPECT_EQ(PpuBus()->Read(0x1FFF), 0xA5);
            EXPECT_EQ(Block(SLOT_CHR_RAM)->Data()[0x1FFF], 0xA5);
        } else {
            EXPECT_EQ(PpuBus()->Read(0x0000), before0);
            EXPECT_EQ(PpuBus()->Read(0x1FFF), before1);
        }
    }
}

TEST_F(LatchBoardTest, ProgramRamFromTheHeaderAndTheWindowsHandOutTheirCells) {
    LoadBoard(2, 4, 0, 0x02);  // battery: 8 KB of program RAM at $6000
    CpuBus()->Write(0x6000, 0x42);
    CpuBus()->Write(0x7FFF, 0x24);
    EXPECT_EQ(CpuBus()->Read(0x6000), 0x42);
    EXPECT_EQ(CpuBus()->Read(0x7FFF), 0x24);
    EXPECT_EQ(CpuBus()->Read(0x6000), Block(SLOT_PRG_RAM)->Data()[0]);

    // Cells handed out follow a bank switch.
    const uint64_t generation = CpuBus()->m_mapGeneration;
    // PageCells hands out a direct pointer to the memory behind an address, here byte $0010 of
    // bank 0.
    const uint8_t* cells = CpuBus()->PageCells(0x8010);
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(cells[0], PrgByte(0x0010));
    CpuBus()->Write(NEUTRAL_ADDRESS, 2);
    // A pointer obtained before the switch still belongs to bank 0. The changed generation is the
    // sign that cells must be asked for again, as the next line does.
    EXPECT_NE(CpuBus()->m_mapGeneration, generation);
    cells = CpuBus()->PageCells(0x8010);
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(cells[0], PrgByte(2 * 0x4000 + 0x0010));
}

TEST_F(LatchBoardTest, AProgramSwitchesUxromBanksThroughATableOfItsOwnValues) {
    // In the fixed bank: LDA #2; STA $C010 (which holds 2, so the bus
    // conflict changes nothing); LDA $8000; STA $10; JMP to itself.
    ImageHeader header = WithMapper(ImageHeader{}, 2);
    header.prgRomBanks = 4;
    header.chrRomBanks = 0;
    std::vector<uint8_t> image = MakeImage(header);
    // Bank 3 is the last of four, the one UxROM keeps at $C000, so the code stays in place while
    // $8000 switches under it.
    uint8_t* fixedBank = image.data() + INES_HEADER_BYTES + 3 * 0x4000;
    const uint8_t program[] = {0xA9, 0x02, 0x8D, 0x10, 0xC0, 0xAD, 0x00, 0x80, 0x85, 0x10, 0x4C, 0x0A, 0xC0};
    std::copy(std::begin(program), std::end(program), fixedBank);
    // The cell at $C010 lies just past the 13 bytes of program, which end at $C00C.
    fixedBank[0x10] = 0x02;
    fixedBank[0x3FFC] = 0x00;  // reset vector $C000
    fixedBank[0x3FFD] = 0xC0;
    ASSERT_TRUE(LoadBytes(image));
    // The program needs only a few instructions of this frame and then loops at $C00A, so $10
    // keeps the byte it stored.
    m_system.m_clock->RunFrame();
    // The first byte of bank 2 shows that the switch took effect before LDA $8000 read the window.
    EXPECT_EQ(Block(SLOT_CPU_RAM)->Data()[0x10], PrgByte(2 * 0x4000));
}

}  // namespace
