/*
 * Checks how a bus address travels to a stored byte, and when that path may be shortcut. The bus
 * looks up a 16-byte page, with separate entries for reads and writes, and hands the component the
 * address masked and then moved by the mapping's base. A memory block then applies its own offset
 * mask and bank to pick a cell. Page cells are direct pointers to those bytes, good only until a
 * mapping or bank changes, so changes have to be counted in the bus's map generation. Each test
 * builds its own bus or memory, so the tests share no state.
 */
#include <gtest/gtest.h>

#include "system/Bus.h"
#include "system/Memory.h"
#include "system/PageCells.h"

namespace {

// Records the translated addresses it sees; reads answer the low byte + 1.
class RecordingComponent : public CBusComponent {
public:
    uint8_t Read(CBus*, uint16_t address) override {
        lastRead = address;
        // The added 1 tells a component's answer from an unmapped read, which gives the plain low
        // byte: 0x2234 reads 0x35 when mapped here and 0x34 when not.
        return static_cast<uint8_t>(address + 1);
    }
    void Write(CBus*, uint16_t address, uint8_t value) override {
        lastWrite = address;
        lastValue = value;
    }
    // Wider than the 16-bit address, so that -1 can mean "not called" without matching a real
    // address.
    int lastRead = -1;
    int lastWrite = -1;
    int lastValue = -1;
};

TEST(BusTest, UnmappedReadGivesLowByteAndWriteIsDropped) {
    CBus bus(16);
    EXPECT_EQ(bus.Read(0x5123), 0x23);
    EXPECT_EQ(bus.Read(0xFFFF), 0xFF);
    bus.Write(0x5123, 0x77);
    EXPECT_EQ(bus.Read(0x5123), 0x23);
}

// A range that touches part of a page takes the whole page: 0x2008-0x2017 lies across two 16-byte
// pages, so 0x2000-0x201F answers and the addresses on either side do not.
TEST(BusTest, MapRangeWorksInWholePages) {
    CBus bus(16);
    RecordingComponent component;
    bus.MapRange(&component, 0, 0xFFFF, MAP_READ | MAP_WRITE, 0x2008, 0x2017);
    struct Case {
        uint16_t address;
        bool mapped;
    };
    const Case cases[] = {{0x1FFF, false}, {0x2000, true}, {0x2008, true}, {0x201F, true}, {0x2020, false}};
    for (const Case& c : cases) {
        // Cleared for each case, or a hit from the case before would pass for a hit here.
        component.lastRead = -1;
        bus.Read(c.address);
        EXPECT_EQ(component.lastRead != -1, c.mapped) << std::hex << c.address;
    }
}

TEST(BusTest, FirstAboveLastMapsNothing) {
    CBus bus(16);
    RecordingComponent component;
    bus.MapRange(&component, 0, 0xFFFF, MAP_READ | MAP_WRITE, 0x3000, 0x2000);
    for (int page = 0; page < bus.PageCount(); ++page) {
        EXPECT_EQ(bus.m_readComponent[page], nullptr);
        EXPECT_EQ(bus.m_writeComponent[page], nullptr);
    }
}

TEST(BusTest, ReadOnlyMappingKeepsWriteEntries) {
    CBus bus(16);
    RecordingComponent writable;
    RecordingComponent readOnly;
    bus.MapRange(&writable, 0, 0xFFFF, MAP_READ | MAP_WRITE, 0x8000, 0xFFFF);
    // Mapping for reads alone replaces only the read entries, so one address can read from one
    // component and write to another, as ROM lying under a bank register needs.
    bus.MapRange(&readOnly, 0, 0xFFFF, MAP_READ, 0x8000, 0xFFFF);
    bus.Read(0x9000);
    bus.Write(0x9000, 5);
    EXPECT_EQ(readOnly.lastRead, 0x9000);
    EXPECT_EQ(writable.lastRead, -1);
    EXPECT_EQ(writable.lastWrite, 0x9000);
    EXPECT_EQ(readOnly.lastWrite, -1);
}

TEST(BusTest, AddressIsMaskedThenBased) {
    CBus bus(15);
    RecordingComponent component;
    bus.MapRange(&component, 0x0400, 0x03FF, MAP_READ | MAP_WRITE, 0x2800, 0x2FFF);
    EXPECT_EQ(bus.Read(0x2C05), 0x06);  // (0x2C05 & 0x3FF) + 0x400 = 0x405
    EXPECT_EQ(component.lastRead, 0x0405);
    // The last byte of the 1 KB window: (0x2BFF & 0x3FF) + 0x400 = 0x7FF.
    bus.Write(0x2BFF, 9);
    EXPECT_EQ(component.lastWrite, 0x07FF);
    EXPECT_EQ(component.lastValue, 9);
}

TEST(BusTest, TranslatedAddressWrapsAt16Bits) {
    CBus bus(16);
    RecordingComponent component;
    bus.MapRange(&component, 0x8000, 0xFFFF, MAP_READ, 0x9000, 0x9FFF);
    // 0x9001 + 0x8000 = 0x11001, and the carry out of 16 bits is lost.
    bus.Read(0x9001);
    EXPECT_EQ(component.lastRead, 0x1001);
}

TEST(BusTest, NullComponentUnmapsAndRangePastNarrowBusIsClipped) {
    CBus bus(15);
    RecordingComponent component;
    // A 15-bit bus ends at 0x7FFF; the rest of the range has no pages and must be ignored, not
    // written past the tables.
    bus.MapRange(&component, 0, 0xFFFF, MAP_READ | MAP_WRITE, 0x0000, 0xFFFF);
    EXPECT_EQ(bus.Read(0x7FF0), 0xF1);
    bus.MapRange(nullptr, 0, 0, MAP_READ | MAP_WRITE, 0x1000, 0x1FFF);
    EXPECT_EQ(bus.Read(0x1234), 0x34);
    EXPECT_EQ(bus.Read(0x2234), 0x35);
}

TEST(BusTest, UnmapComponentClearsEveryPageOfIt) {
    CBus bus(16);
    RecordingComponent gone;
    RecordingComponent stays;
    bus.MapRange(&gone, 0, 0xFFFF, MAP_READ | MAP_WRITE, 0x6000, 0x7FFF);
    bus.MapRange(&stays, 0, 0xFFFF, MAP_READ, 0x8000, 0xFFFF);
    // The two components now share the pages from 0x8000, one per direction, so unmapping has to
    // compare read and write entries separately. Index 0x800 is the page of 0x8000, 0x8000 / 16.
    bus.MapRange(&gone, 0, 0xFFFF, MAP_WRITE, 0x8000, 0xFFFF);
    bus.UnmapComponent(&gone);
    EXPECT_EQ(bus.Read(0x6001), 0x01);
    EXPECT_EQ(bus.m_writeComponent[0x800], nullptr);
    EXPECT_EQ(bus.m_readComponent[0x800], &stays);
}

// Until an offset mask is set, the address has no say in the cell, which is why the other memory
// tests set m_offsetMask first.
TEST(MemoryTest, FreshBlockAnswersEveryAddressFromCellZero) {
    CMemory memory(2048);
    memory.Write(nullptr, 0x0123, 0x5A);
    EXPECT_EQ(memory.Read(nullptr, 0x0000), 0x5A);
    EXPECT_EQ(memory.Read(nullptr, 0x07FF), 0x5A);
    EXPECT_EQ(memory.m_data[0], 0x5A);
}

// The cells a page hands out are the cells its reads reach, byte for byte;
// pages that cannot hand out 16 cells in a row hand out none.
TEST(BusTest, PageCellsAreTheCellsThePagesReadsReach) {
    struct Case {
        const char* name;
        uint32_t size;
        uint8_t bank;
        int16_t shift;
        uint16_t memoryMask;
        uint16_t base;
        uint16_t pageMask;
        bool handedOut;
    };
    // The refused cases each break the run of 16 cells. Page mask 0xFFFE sends addresses 0 and 1
    // to the same cell; memory mask 0x1FF7 makes bytes 8-15 repeat 0-7; with base 8, page 0x9FF0
    // would start at cell 0x1FF8 and wrap to cell 0 halfway; bank 1 shifted by 2 puts a 4 into the
    // low bits.
    const Case cases[] = {
        {"RAM mirrors", 2048, 0, 11, 0x07FF, 0, 0x07FF, true},
        {"a bank past the first, wrapping", 16384, 3, 13, 0x1FFF, 0, 0x1FFF, true},
        {"a base moves the window", 8192, 0, 13, 0x1FFF, 0x0100, 0x00FF, true},
        {"the page mask drops a low bit", 8192, 0, 13, 0x1FFF, 0, 0xFFFE, false},
        {"the base has low bits", 8192, 0, 13, 0x1FFF, 0x0008, 0xFFFF, false},
        {"the memory mask drops a low bit", 8192, 0, 13, 0x1FF7, 0, 0xFFFF, false},
        {"the size is not a multiple of 16", 24, 0, 13, 0x1FFF, 0, 0xFFFF, false},
        {"the bank lands in the low bits", 8192, 1, 2, 0x000F, 0, 0xFFFF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBus bus(16);
        CMemory memory(c.size);
        // Neighbouring cells differ, and so do cells 256 apart (cell 0 holds 0, cell 256 holds 1),
        // so a pointer that is off by a byte or a block shows up.
        for (uint32_t i = 0; i < c.size; ++i) memory.Data()[i] = static_cast<uint8_t>(i * 7 + i / 256);
        memory.m_bank = c.bank;
        memory.m_bankShift = c.shift;
        memory.m_offsetMask = c.memoryMask;
        bus.MapRange(&memory, c.base, c.pageMask, MAP_READ, 0x8000, 0xFFFF);
        for (uint16_t page : {0x8000, 0x8010, 0x9FF0, 0xC5A0}) {
            // Asked from the middle of the page, the pointer must still be to the page's first
            // cell, since cells[i] is compared with page + i.
            const uint8_t* cells = bus.PageCells(static_cast<uint16_t>(page + 5));
            EXPECT_EQ(cells != nullptr, c.handedOut) << std::hex << page;
            if (cells == nullptr) continue;
            for (uint16_t i = 0; i < 16; ++i) {
                EXPECT_EQ(cells[i], bus.Read(static_cast<uint16_t>(page + i))) << std::hex << page + i;
            }
        }
    }
}

TEST(BusTest, OnlyStoredBytesAreHandedOutAndMapChangesCount) {
    CBus bus(16);
    RecordingComponent registers;
    CMemory memory(2048);
    EXPECT_EQ(bus.PageCells(0x0000), nullptr) << "unmapped";
    uint64_t generation = bus.m_mapGeneration;
    bus.MapRange(&registers, 0, 0xFFFF, MAP_READ | MAP_WRITE, 0x2000, 0x3FFF);
    EXPECT_GT(bus.m_mapGeneration, generation);
    EXPECT_EQ(bus.PageCells(0x2000), nullptr) << "a component whose reads are not stored bytes";
    bus.MapRange(&memory, 0, 0x07FF, MAP_WRITE, 0x0000, 0x07FF);
    EXPECT_EQ(bus.PageCells(0x0000), nullptr) << "mapped for writes only";
    generation = bus.m_mapGeneration;
    bus.UnmapComponent(&registers);
    EXPECT_GT(bus.m_mapGeneration, generation);
}

// A bank register: a write selects the bank of `block` and moves the map on.
class BankRegister : public CBusComponent {
public:
    explicit BankRegister(CMemory& block) : m_block(block) {}
    uint8_t Read(CBus*, uint16_t) override { return 0; }
    void Write(CBus* bus, uint16_t, uint8_t value) override {
        m_block.m_bank = value;
        // The bus cannot see a bank field change, so the register has to report it; otherwise
        // cells kept for the old bank could still be used.
        bus->NoteMapChange();
    }
    // Held by reference, so the block must outlive the register.
    CMemory& m_block;
};

TEST(PageCellsTest, WritesStoreStraightIntoPlainMemoryAndGoToEveryOtherComponent) {
    CBus bus(16);
    CMemory ram(2048);
    ram.m_offsetMask = 0x07FF;
    bus.MapRange(&ram, 0, 0x07FF, MAP_READ | MAP_WRITE, 0x0000, 0x1FFF);
    // Banked RAM at $6000 and banked ROM at $8000, both switched by a
    // register that answers writes to $8000-$FFFF.
    CMemory bankedRam(0x4000);
    bankedRam.m_bankShift = 13;
    bankedRam.m_offsetMask = 0x1FFF;
    bus.MapRange(&bankedRam, 0, 0x1FFF, MAP_READ | MAP_WRITE, 0x6000, 0x7FFF);
    CMemory rom(0x8000);
    rom.m_bankShift = 14;
    rom.m_offsetMask = 0x3FFF;
    // Each 4 KB holds its own number, so the first byte of a 16 KB bank names the bank: bank 0
    // starts with 0 and bank 1, at 0x4000, with 4.
    for (uint32_t i = 0; i < rom.m_size; ++i) rom.Data()[i] = static_cast<uint8_t>(i >> 12);
    bus.MapRange(&rom, 0, 0x3FFF, MAP_READ, 0x8000, 0xBFFF);
    BankRegister romBank(rom);
    bus.MapRange(&romBank, 0, 0x7FFF, MAP_WRITE, 0x8000, 0xFFFF);

    EXPECT_NE(bus.PageWriteCells(0x0800), nullptr) << "plain RAM";
    EXPECT_EQ(bus.PageWriteCells(0x8000), nullptr) << "a register";
    EXPECT_EQ(bus.PageWriteCells(0x5000), nullptr) << "unmapped";

    CPageCells cells;
    cells.Attach(&bus);
    // 0x0805 and 0x1005 both mask to cell 5 with 0x07FF.
    cells.Write(0x0805, 7);
    cells.Write(0x0805, 8);
    EXPECT_EQ(ram.Data()[5], 8) << "through the mirror";
    EXPECT_EQ(cells.Read(0x1005), 8);

    // A register write switches the bank the very next read sees.
    EXPECT_EQ(cells.Read(0x8000), 0);
    // Reads and writes at this address have different owners: the value 1 goes to the register and
    // selects bank 1, while the ROM byte beneath stays as it was.
    cells.Write(0x8123, 1);
    EXPECT_EQ(cells.Read(0x8000), 4);
    EXPECT_EQ(rom.Data()[0x0123], 0) << "read-only memory is never written";

    // Cells kept for a bank are dropped once the map moves on.
    cells.Write(0x6001, 0x11);
    // This bank change bypasses the register, so the test itself reports it and refreshes the
    // cells before the next access. The same address then moves from cell 1 to (1 << 13) + 1 =
    // 0x2001.
    bankedRam.m_bank = 1;
    bus.NoteMapChange();
    cells.Refresh();
    cells.Write(0x6001, 0x22);
    EXPECT_EQ(bankedRam.Data()[0x0001], 0x11);
    EXPECT_EQ(bankedRam.Data()[0x2001], 0x22);
}

TEST(MemoryTest, CellFormulaWithBankWrap) {
    struct Case {
        uint32_t size;
        uint8_t bank;
        int16_t shift;
        uint16_t mask;
        uint16_t address;
        uint32_t cell;
    };
    // The expected cells fit masking with size - 1, not taking a remainder: for 49152 bytes, bank
    // 3 gives 3 << 14 = 0xC000, and 0xC000 & 0xBFFF = 0x8000, where a remainder would give 0.
    const Case cases[] = {
        {16384, 3, 13, 0x1FFF, 0x0010, 8192 + 0x10},  // bank 3 of two 8 KB banks wraps to bank 1
        {16384, 1, 13, 0x1FFF, 0x1FFF, 0x3FFF},
        {2048, 0, 11, 0x07FF, 0x1801, 0x0001},        // CPU RAM mirrors
        {32768, 1, 14, 0x3FFF, 0xC005, 0x4005},
        {49152, 3, 14, 0x3FFF, 0x0000, 0x8000},       // three banks: never past the end
        {8192, 0, 45, 0x1FFF, 0x0100, 0x0100},        // only the low five bits of the shift count
    };
    for (const Case& c : cases) {
        CMemory memory(c.size);
        memory.m_bank = c.bank;
        memory.m_bankShift = c.shift;
        memory.m_offsetMask = c.mask;
        EXPECT_EQ(memory.Cell(c.address), c.cell) << "size " << c.size << " bank " << int(c.bank);
        EXPECT_LT(memory.Cell(c.address), c.size);
    }
}

TEST(MemoryTest, WindowReachesTheCellOfEveryAddress) {
    struct Case {
        uint32_t size;
        int16_t shift;
        uint16_t mask;
    };
    const Case cases[] = {
        {131072, 13, 0x1FFF},  // MMC3 program ROM
        {8192, 10, 0x03FF},    // MMC3 character RAM
        {49152, 14, 0x3FFF},   // three 16 KB banks: wraps without a power of two
        {24576, 10, 0x03FF},
        {2048, 13, 0x1FFF},    // smaller than one window
        {4096, 12, 0x00FF},    // a mask narrower than the window
    };
    for (const Case& c : cases) {
        CMemory memory(c.size);
        memory.m_bankShift = c.shift;
        memory.m_offsetMask = c.mask;
        // Bank numbers past the end must wrap in Window just as they do in Cell: in 131072 bytes
        // of 8 KB banks, 255 becomes bank 15.
        for (int bank : {0, 1, 2, 5, 255}) {
            memory.m_bank = static_cast<uint8_t>(bank);
            uint8_t* window = memory.Window(memory.m_bank);
            // The odd stride gives 17 samples over the address space whose low four bits run
            // through all 16 values. The counter is 32 bits wide because a 16-bit one would never
            // reach 0x10000 and the loop would not end.
            for (uint32_t address = 0; address < 0x10000; address += 0x0FF1) {
                const auto a = static_cast<uint16_t>(address);
                // The window's own mask matters when the block is smaller than the window: with
                // 2048 bytes, address 0x0FF1 has to land on cell 0x7F1, though m_offsetMask alone
                // would leave 0xFF1.
                EXPECT_EQ(window + (a & memory.WindowOffsetMask()), memory.Data() + memory.Cell(a))
                    << "size " << c.size << " shift " << c.shift << " bank " << bank << " address " << address;
            }
        }
    }
}

TEST(MemoryTest, ResetSelectsBankZeroAndKeepsContents) {
    CMemory memory(16384);
    memory.m_bankShift = 13;
    memory.m_offsetMask = 0x1FFF;
    memory.m_bank = 1;
    memory.Write(nullptr, 0x0004, 0x99);
    memory.Reset();
    EXPECT_EQ(memory.m_bank, 0);
    EXPECT_EQ(memory.m_bankShift, 13);
    EXPECT_EQ(memory.m_offsetMask, 0x1FFF);
    // Looked up in the raw bytes, because after the reset address 0x0004 means cell 4 of bank 0,
    // no longer cell 8196.
    EXPECT_EQ(memory.m_data[8192 + 4], 0x99);
}

}  // namespace
