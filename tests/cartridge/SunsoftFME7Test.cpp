/*
 * Tests the FME-7 mapper's bank windows, its RAM window, its mirroring and its cycle counter.
 * Registers are reached in two steps, a command number and then a parameter, and the results are
 * read back through the buses or from the mapper's own fields. The counter is checked first one
 * cycle at a time, then over a frame, and then by running two polling consoles with the same
 * script, one in the fast loop and one tick by tick, which must see every request on the same
 * cycle. Saved states and a test ROM finish the set.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "apu/APU.h"
#include "cartridge/CartridgeFixture.h"
#include "cartridge/PollingConsole.h"
#include "cartridge/SunsoftFME7MemoryMapper.h"
#include "cpu/Cpu6502.h"
#include "ppu/PPU.h"
#include "system/Clock.h"
#include "system/StateStream.h"
#include "support/TestRoms.h"

namespace {

constexpr uint32_t PRG_BYTES = 8 * PRG_ROM_BANK_BYTES;  // sixteen 8 KB banks
constexpr uint32_t CHR_BYTES = 8 * CHR_BANK_BYTES;      // sixty-four 1 KB banks

// A 128 KB program ROM, 64 KB character ROM, 8 KB program RAM FME-7
// cartridge, loaded and reset.
class FME7Test : public CartridgeFixture {
protected:
    void SetUp() override {
        CartridgeFixture::SetUp();
        ImageHeader header = WithMapper(ImageHeader{}, 69);
        header.prgRomBanks = 8;
        header.chrRomBanks = 8;
        ASSERT_TRUE(LoadBytes(MakeImage(header)));
        m_mapper = GetComponentAs<CSunsoftFME7MemoryMapper>(&m_system, SLOT_MAPPER);
        ASSERT_NE(m_mapper, nullptr);
    }

    // The first write selects an inner register and the second fills it, so the order is fixed.
    // The selection stays in the mapper until the next command write.
    void Command(uint8_t command, uint8_t parameter) {
        CpuBus()->Write(0x8000, command);
        CpuBus()->Write(0xA000, parameter);
    }

    // $6000, $8000, $A000, $C000, $E000.
    std::array<int, 5> PrgBanks() {
        // Entry 0 is the window at $6000, which may show RAM instead of ROM; the state test
        // expects -1 for it then.
        std::array<int, 5> banks{};
        for (int i = 0; i < 5; ++i) {
            banks[i] = ShownBank(CpuBus(), static_cast<uint16_t>(0x6000 + i * 0x2000), 0x2000, false, PRG_BYTES);
        }
        return banks;
    }

    std::array<int, 8> ChrBanks() {
        std::array<int, 8> banks{};
        for (int i = 0; i < 8; ++i) {
            banks[i] = ShownBank(PpuBus(), static_cast<uint16_t>(i * 0x400), 0x400, true, CHR_BYTES);
        }
        return banks;
    }

    // Lets a test step the counter by single cycles and look at its fields without running the
    // clock.
    CSunsoftFME7MemoryMapper* m_mapper = nullptr;
};

TEST_F(FME7Test, EveryWindowShowsTheBankItsRegisterNames) {
    struct Write {
        uint8_t command, parameter;
    };
    // An empty chr list fills the array with zeros, so such a case also checks that no character
    // window moved.
    struct Case {
        const char* name;
        std::vector<Write> writes;
        std::array<int, 5> prg;
        std::array<int, 8> chr;
    };
    // The ROM has 16 program banks, so $13 (19) shows bank 3 and $3E (62) shows bank 14. With 64
    // character banks, 71 shows bank 7. Of the command $F9 just the low four bits count, which
    // makes it register 9.
    const Case cases[] = {
        {"power-on", {}, {0, 0, 0, 0, 15}, {}},
        {"program windows", {{0x9, 3}, {0xA, 7}, {0xB, 12}}, {0, 3, 7, 12, 15}, {}},
        {"$6000 on ROM", {{0x8, 9}}, {9, 0, 0, 0, 15}, {}},
        {"bank numbers wrap at the ROM", {{0x9, 0x13}, {0x8, 0x3E}}, {14, 3, 0, 0, 15}, {}},
        {"the command's upper bits are ignored", {{0xF9, 5}}, {0, 5, 0, 0, 15}, {}},
        {"character windows",
         {{0x0, 10}, {0x1, 21}, {0x2, 32}, {0x3, 43}, {0x4, 54}, {0x5, 1}, {0x6, 2}, {0x7, 63}},
         {0, 0, 0, 0, 15},
         {10, 21, 32, 43, 54, 1, 2, 63}},
        {"character banks wrap at the ROM", {{0x3, 64 + 7}}, {0, 0, 0, 0, 15}, {0, 0, 0, 7, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The reset brings back the power-on banks, so each case starts from the same picture and
        // lists just what its own writes change.
        m_system.Reset();
        for (const Write& w : c.writes) Command(w.command, w.parameter);
        EXPECT_EQ(PrgBanks(), c.prg) << c.name;
        EXPECT_EQ(ChrBanks(), c.chr) << c.name;
    }
    // Both registers answer anywhere in their 8 KB.
    m_system.Reset();
    CpuBus()->Write(0x9FFF, 0xA);
    CpuBus()->Write(0xBFFF, 6);
    EXPECT_EQ(PrgBanks(), (std::array<int, 5>{0, 0, 6, 0, 15}));
}

TEST_F(FME7Test, LowWindowIsRomRamOrNothing) {
    CMemory* ram = Block(SLOT_PRG_RAM);
    ASSERT_NE(ram, nullptr) << "the board always has 8 KB of RAM";
    ASSERT_EQ(ram->m_size, 8 * 1024u);
    // At the three addresses tried this pattern gives $03, $F8 and $FC, none of which equals the
    // address's high byte, so RAM and an unanswered read cannot be mixed up.
    for (uint32_t i = 0; i < ram->m_size; ++i) ram->Data()[i] = static_cast<uint8_t>(i * 7 + 3);
    struct Case {
        const char* name;
        // Bit 6 chooses RAM over ROM, bit 7 enables that RAM and bits 0-5 hold the bank number.
        // RAM answers just when both upper bits are set.
        uint8_t reg8;
        bool ram, writable;
    };
    const Case cases[] = {
        {"ROM", 0x02, false, false},
        {"RAM enabled", 0xC0, true, true},
        {"RAM enabled, bank bits beyond the 8 KB", 0xC5, true, true},
        {"RAM selected, disabled", 0x40, false, false},
        {"enable bit alone keeps ROM", 0x82, false, false},
    };
    for (const Case& c : cases) {
        Command(0x8, c.reg8);
        for (uint16_t address : {0x6000, 0x6123, 0x7FFF}) {
            const uint32_t offset = address & 0x1FFF;
            const uint8_t stored = ram->Data()[offset];
            const uint8_t read = CpuBus()->Read(address);
            if (c.ram) {
                EXPECT_EQ(read, stored) << c.name << " $" << std::hex << address;
            } else if ((c.reg8 & 0x40) == 0) {
                // For $82 the bank is 2, so address $6123 must show the ROM byte at $4000 + $123.
                EXPECT_EQ(read, PrgByte((c.reg8 & 0x3Fu) % 16 * 0x2000 + offset)) << c.name << " $" << std::hex << address;
            } else {
                EXPECT_EQ(read, address >> 8) << c.name << ": the data bus keeps the address's high byte";
            }
            // Writing the inverse of the stored byte makes a write that gets through visible at
            // every address.
            CpuBus()->Write(address, static_cast<uint8_t>(~stored));
            EXPECT_EQ(ram->Data()[offset], c.writable ? static_cast<uint8_t>(~stored) : stored) << c.name;
            // Puts the byte back directly, since the window may not accept writes, and so leaves
            // the pattern whole for the next case.
            ram->Data()[offset] = stored;
        }
    }
}

TEST_F(FME7Test, MirroringRegister) {
    CMemory* nametables = Block(SLOT_NAMETABLE_RAM);
    const std::vector<int> arrangements[4] = {{0, 1, 0, 1}, {0, 0, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}};
    // Values 4 to 7 must repeat 0 to 3, which shows that bits above the lowest two are ignored.
    for (uint8_t value = 0; value < 8; ++value) {
        Command(0xC, value);
        EXPECT_EQ(NametableKilobytes(PpuBus(), nametables), arrangements[value & 3]) << "value " << int{value};
    }
}

TEST_F(FME7Test, CounterDecrementsEveryCycleAndRequestsOnTheWrap) {
    auto* cpu = GetComponentAs<C6502>(&m_system, SLOT_CPU);
    CClock& clock = *m_system.m_clock;
    // The per-cycle definition alone: the counter's value after n cycles.
    Command(0xE, 0x10);
    Command(0xF, 0x00);
    Command(0xD, 0x81);
    // Sixteen cycles bring the count from $10 to 0 without a request; only the seventeenth, below,
    // wraps it and raises the line.
    for (int cycle = 1; cycle <= 0x10; ++cycle) {
        m_mapper->OnCpuCycle();
        EXPECT_EQ(m_mapper->m_counter, 0x10 - cycle);
        EXPECT_FALSE(cpu->m_irqHeld) << "cycle " << cycle;
    }
    m_mapper->OnCpuCycle();
    EXPECT_EQ(m_mapper->m_counter, 0xFFFF);
    EXPECT_TRUE(cpu->m_irqHeld) << "the wrap from $0000 to $FFFF requests";
    Command(0xD, 0x81);
    EXPECT_FALSE(cpu->m_irqHeld) << "a control write acknowledges";
    // Bit 0 is the interrupt enable and bit 7 the count enable. The following steps clear one at a
    // time to show that they work separately.
    Command(0xD, 0x01);
    const uint16_t stopped = m_mapper->m_counter;
    for (int cycle = 0; cycle < 5; ++cycle) m_mapper->OnCpuCycle();
    EXPECT_EQ(m_mapper->m_counter, stopped) << "bit 7 clear stops the count";
    Command(0xD, 0x80);
    Command(0xE, 0);
    Command(0xF, 0);
    m_mapper->OnCpuCycle();
    EXPECT_EQ(m_mapper->m_counter, 0xFFFF);
    EXPECT_FALSE(cpu->m_irqHeld) << "bit 0 clear: the wrap requests nothing";
    // A frame of the fast loop counts as many cycles as the APU runs.
    Command(0xE, 0xFF);
    Command(0xF, 0xFF);
    // Starting from $FFFF leaves more room than a frame's roughly 30,000 cycles, so the count
    // cannot wrap and the difference gives the cycles exactly.
    const uint32_t start = GetComponentAs<CAPU>(&m_system, SLOT_APU)->m_cycleCount;
    clock.RunFrame();
    Command(0xD, 0x00);
    const uint32_t cycles = GetComponentAs<CAPU>(&m_system, SLOT_APU)->m_cycleCount - start;
    EXPECT_EQ(m_mapper->m_counter, static_cast<uint16_t>(0xFFFF - cycles));
}

TEST_F(FME7Test, CounterRequestsOnTheCycleTheTickByTickLoopShowsThem) {
    // A script for the polling handler: the first count, the counts to load after each request,
    // the cycles to stay stopped after a request (0 for none) and the control value to start with.
    struct Case {
        const char* name;
        uint16_t start;
        std::vector<uint16_t> reloads;
        int64_t pauseAfter;
        uint8_t control;
    };
    const Case cases[] = {
        {"free-running from $0000", 0x0000, {}, 0, 0x81},
        {"free-running from $FFFF", 0xFFFF, {}, 0, 0x81},
        {"short counts loaded by the handler", 100, {1, 0, 2, 7, 500, 3, 1000, 29780, 12, 0xFFFF}, 0, 0x81},
        {"stopped for a while after each request", 5000, {7000, 3, 40000, 1}, 777, 0x81},
        {"counting without the interrupt", 300, {}, 0, 0x80},
        {"interrupt enabled, not counting", 300, {}, 0, 0x01},
    };
    ImageHeader header = WithMapper(ImageHeader{}, 69);
    header.prgRomBanks = 2;
    // Each polling console loads its cartridge by path, so the image has to be a file.
    const std::string image = WriteFile("counter.nes", MakeImage(header));
    for (const Case& c : cases) {
        for (int tvSystem : {TV_NTSC, TV_PAL}) {
            const std::string name = std::string(c.name) + (tvSystem == TV_PAL ? " (PAL)" : "");
            CPollingConsole fast(image, tvSystem), plain(image, tvSystem);
            ASSERT_TRUE(fast.m_loaded && plain.m_loaded) << name;
            // The handler acknowledges, may stop the count for a while, and
            // may load the next count of the case's list.
            struct Handler {
                CBus* bus;
                const Case* c;
                size_t reload = 0;
                // Cycles are counted from 1, so -1 matches none until a pause is set.
                int64_t resumeAt = -1;
                void Command(uint8_t command, uint8_t parameter) const {
                    bus->Write(0x8000, command);
                    bus->Write(0xA000, parameter);
                }
            };
            // The callbacks keep pointers to these handlers, so the array must stay alive while
            // the slices run. Each console has its own handler, as the place in the reload list
            // and the resume cycle differ between two runs in progress.
            Handler handlers[2] = {{fast.m_bus, &c}, {plain.m_bus, &c}};
            CPollingConsole* consoles[2] = {&fast, &plain};
            for (int i = 0; i < 2; ++i) {
                Handler* h = &handlers[i];
                consoles[i]->m_everyCycle = [h](int64_t cycle) {
                    // Runs before the poller looks at the line, so with a pause of 777 a request
                    // found at cycle n starts the count again at the beginning of cycle n + 777.
                    if (cycle == h->resumeAt) h->Command(0xD, 0x81);
                };
                consoles[i]->m_answer = [h](int64_t cycle) {
                    if (h->c->pauseAfter > 0) {
                        h->Command(0xD, 0x01);
                        h->resumeAt = cycle + h->c->pauseAfter;
                    } else {
                        h->Command(0xD, 0x81);
                    }
                    // Each reload is used once; after the last one the counter goes on from
                    // wherever it wrapped. Both halves are written within one poll, so no cycle
                    // passes between them.
                    if (h->reload < h->c->reloads.size()) {
                        const uint16_t count = h->c->reloads[h->reload++];
                        h->Command(0xE, static_cast<uint8_t>(count));
                        h->Command(0xF, static_cast<uint8_t>(count >> 8));
                    }
                };
                h->Command(0xE, static_cast<uint8_t>(c.start));
                h->Command(0xF, static_cast<uint8_t>(c.start >> 8));
                // Control comes last, so that counting begins with the full start value in place.
                h->Command(0xD, c.control);
            }
            // Eight NTSC frames are about 238,000 cycles, enough for three full turns of a 16-bit
            // counter.
            for (int slice = 0; slice < 8; ++slice) {
                fast.RunSlice(true);
                plain.RunSlice(false);
            }
            const bool requests = c.control == 0x81;
            EXPECT_EQ(!plain.m_seen.empty(), requests) << name;
            if (requests && c.reloads.empty() && c.pauseAfter == 0) {
                // The look comes before the cycle's decrement. From 0 the count wraps during cycle
                // 1 and is seen in cycle 2; from 100 it would be seen in cycle 102.
                EXPECT_EQ(plain.m_seen[0], c.start + 2) << name << ": after the decrement of cycle start + 1";
                for (size_t i = 1; i < plain.m_seen.size(); ++i) {
                    EXPECT_EQ(plain.m_seen[i] - plain.m_seen[i - 1], 0x10000) << name << ", one wrap per turn";
                }
            }
            // Comparing the whole lists also catches a request that one loop misses or sees twice.
            ASSERT_EQ(fast.m_seen, plain.m_seen) << name;
        }
    }
}

TEST_F(FME7Test, StateKeepsRegistersAndCounter) {
    Command(0x9, 5);
    Command(0x3, 40);
    Command(0x8, 0xC0);
    Command(0xC, 3);
    Command(0xE, 0x34);
    Command(0xF, 0x12);
    Command(0xD, 0x81);
    Command(0x0, 0);  // the command register is state too
    CStateWriter writer;
    m_mapper->SaveState(writer);
    const std::vector<uint8_t> bytes = writer.Data();
    m_system.Reset();
    CStateReader reader(bytes.data(), bytes.size());
    ASSERT_TRUE(m_mapper->LoadState(reader));
    // $C0 in register 8 puts RAM at $6000, so no program bank shows there and the helper gives -1.
    EXPECT_EQ(PrgBanks(), (std::array<int, 5>{-1, 5, 0, 0, 15}));
    EXPECT_EQ(ChrBanks(), (std::array<int, 8>{0, 0, 0, 40, 0, 0, 0, 0}));
    EXPECT_EQ(NametableKilobytes(PpuBus(), Block(SLOT_NAMETABLE_RAM)), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(m_mapper->m_counter, 0x1234);
    EXPECT_TRUE(m_mapper->m_irqEnabled && m_mapper->m_counting);
    // Damaged fields are refused.
    for (size_t at : {size_t{4}, size_t{4 + 1 + 8}, size_t{4 + 1 + 8 + 3 + 1}}) {
        // Each round damages one byte of a fresh copy, so a refusal can be traced to that byte
        // alone.
        std::vector<uint8_t> damaged = bytes;
        damaged[at] = 0xFF;
        CStateReader bad(damaged.data(), damaged.size());
        EXPECT_FALSE(m_mapper->LoadState(bad)) << "byte " << at;
    }
}

// Holy Mapperel finds the board by its mirroring and banks, then steps
// through every program and character bank in each window, the RAM and its
// enable, and the counter's interrupt. Zero page $15 holds the mapper it
// found, $1F-$20 its detailed result (0 when everything held).
TEST_F(FME7Test, HolyMapperelPasses) {
    for (const char* name : {"M69_P128K_C64K_S8K.nes", "M69_P128K_C64K_W8K.nes"}) {
        REQUIRE_TEST_ROM(path, std::string("holy-mapperel/") + name);
        ASSERT_TRUE(LoadPath(path.string())) << name;
        // About five seconds of NTSC time, run before the results are read because the ROM fills
        // in its zero page as it works.
        for (int frame = 0; frame < 300; ++frame) m_system.m_clock->RunFrame();
        CBus* bus = CpuBus();
        EXPECT_EQ(bus->Read(0x15), 69) << name << ": the board it found";
        EXPECT_EQ(bus->Read(0x1F), 0) << name << ": program RAM and ROM result";
        EXPECT_EQ(bus->Read(0x20), 0) << name << ": interrupt and character result";
    }
}

}  // namespace
