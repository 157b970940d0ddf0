/*
 * Checks a mapper 19 cartridge from the outside: the tests write its registers through the CPU bus
 * and compare what the CPU and PPU windows, the save file, the interrupt line and the recorded
 * sound then show. The fixture loads one image with known bank contents, keeps the mapper and APU
 * pointers, and supplies helpers that name the bank in each window or fill the chip's sound RAM.
 * Two clocks are used: some tests step the mapper or the APU by hand, others run whole frames or
 * slices. Sound RAM survives a reset while the bank registers do not, so a test that follows one
 * sound with another has to overwrite or silence the earlier channels itself.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "app/BatteryRam.h"
#include "apu/APU.h"
#include "apu/FrequencyAnalysis.h"
#include "apu/SoundChipFixture.h"
#include "cartridge/CartridgeFixture.h"
#include "cartridge/Namco163MemoryMapper.h"
#include "cartridge/PollingConsole.h"
#include "cpu/Cpu6502.h"
#include "system/StateStream.h"

namespace {

constexpr uint32_t PRG_BYTES = 8 * PRG_ROM_BANK_BYTES;  // sixteen 8 KB banks
constexpr uint32_t CHR_BYTES = 16 * CHR_BANK_BYTES;     // 128 1 KB banks

// A 128 KB program ROM, 128 KB character ROM Namco 163 cartridge with a
// battery, loaded and reset.
class Namco163Test : public SoundChipFixture {
protected:
    void SetUp() override {
        SoundChipFixture::SetUp();
        ASSERT_TRUE(LoadBytes(Image()));
        m_mapper = GetComponentAs<CNamco163MemoryMapper>(&m_system, SLOT_MAPPER);
        ASSERT_NE(m_mapper, nullptr);
        m_apu = m_system.m_apu;
    }

    // Static and free of fixture state, so tests can write the same cartridge out again under
    // another name. The battery bit is ORed in because flags 6 of an iNES header also holds the
    // low four bits of the mapper number.
    static std::vector<uint8_t> Image() {
        ImageHeader header = WithMapper(ImageHeader{}, 19);
        header.prgRomBanks = 8;
        header.chrRomBanks = 16;
        header.flags6 |= 0x02;
        return MakeImage(header);
    }

    // $8000, $A000, $C000, $E000.
    std::array<int, 4> PrgBanks() {
        std::array<int, 4> banks{};
        for (int i = 0; i < 4; ++i) {
            banks[i] = ShownBank(CpuBus(), static_cast<uint16_t>(0x8000 + i * 0x2000), 0x2000, false, PRG_BYTES);
        }
        return banks;
    }

    // What each of the twelve PPU kilobytes from $0000 shows: a character
    // ROM bank, or -1 and -2 for the first and second kilobyte of the
    // console's nametable RAM.
    std::array<int, 12> PpuWindows() {
        // Tags the two kilobytes of nametable RAM at offset $123, so a window onto RAM can be told
        // from one onto ROM. This overwrites two bytes of that RAM on each call, and it relies on
        // no ROM bank holding $C1 or $C2 at that offset.
        CMemory* nametables = Block(SLOT_NAMETABLE_RAM);
        nametables->Data()[0x0123] = 0xC1;
        nametables->Data()[0x0523] = 0xC2;
        std::array<int, 12> shown{};
        for (int i = 0; i < 12; ++i) {
            const auto base = static_cast<uint16_t>(i * 0x400);
            const uint8_t marker = PpuBus()->Read(static_cast<uint16_t>(base + 0x123));
            const int bank = ShownBank(PpuBus(), base, 0x400, true, CHR_BYTES);
            // The tag decides first; the bank number counts only when no tag was read, since it
            // means nothing for a window onto RAM.
            shown[i] = marker == 0xC1 ? -1 : marker == 0xC2 ? -2 : bank;
            // Adding $1000 to the offset lands in the $3000 mirror: window 8 is read at $2123 and
            // again at $3123. The last one, $3D23, still lies below the palette at $3F00.
            if (i >= 8) {
                EXPECT_EQ(PpuBus()->Read(static_cast<uint16_t>(base + 0x1123)), marker) << "$3000 repeats $2000";
            }
        }
        return shown;
    }

    // Stores bytes in the chip's RAM from the given address on. Bit 7 of $F800 turns on
    // auto-increment, so one address write serves the whole run.
    void Sound(uint8_t address, std::vector<uint8_t> bytes) {
        CpuBus()->Write(0xF800, static_cast<uint8_t>(0x80 | address));
        for (uint8_t byte : bytes) CpuBus()->Write(0x4800, byte);
    }
    // A 32-sample wave at RAM $00: 16 samples of 0, then 16 of 15.
    void SquareWave() {
        // Each byte holds two 4-bit samples, so bytes 0-7 give samples 0-15 and bytes 8-15 give
        // samples 16-31.
        std::vector<uint8_t> bytes(16, 0x00);
        for (int i = 8; i < 16; ++i) bytes[i] = 0xFF;
        Sound(0x00, bytes);
    }
    // Channel `channel` (1-8) playing the wave at $00, 32 samples long.
    void Channel(int channel, uint32_t frequency, uint8_t volume, uint8_t channelsLessOne = 0) {
        // Each channel has eight bytes of RAM, from $40 for channel 1 to $78 for channel 8.
        const auto base = static_cast<uint8_t>(0x40 + 8 * (channel - 1));
        // The number of playing channels sits in the volume byte of channel 8 alone, stored less
        // one: three channels give $20.
        const uint8_t last = channel == 8 ? static_cast<uint8_t>(channelsLessOne << 4) : 0;
        // Frequency and phase bytes alternate, and the zeros start the wave at its first sample.
        // The frequency has 18 bits: 7735 is $1E37, sent as $37, $1E and 0 in the low bits of the
        // fifth byte. The upper six bits of that byte set the length as 256 minus the value, so
        // $E0 means 32 samples.
        Sound(base, {static_cast<uint8_t>(frequency), 0, static_cast<uint8_t>(frequency >> 8), 0,
                     static_cast<uint8_t>(0xE0 | ((frequency >> 16) & 3)), 0, 0x00,
                     static_cast<uint8_t>(last | volume)});
    }

    CNamco163MemoryMapper* m_mapper = nullptr;
};

TEST_F(Namco163Test, EveryWindowShowsTheBankItsRegisterNames) {
    struct Write {
        uint16_t address;
        uint8_t value;
    };
    struct Case {
        const char* name;
        std::vector<Write> writes;
        std::array<int, 4> prg;
        std::array<int, 12> ppu;
    };
    // In the RAM rows an even number shows the first kilobyte and an odd one the second, so $E0 is
    // -1 and $E1 and $FF are -2. Numbers used as ROM banks wrap at the size of the ROM: program
    // bank $3F is 63 mod 16 = 15, character bank $DF is 223 mod 128 = 95.
    const Case cases[] = {
        {"power-on", {}, {0, 0, 0, 15}, {0, 0, 0, 0, 0, 0, 0, 0, -1, -2, -1, -2}},
        {"program windows, sound bit beside the bank",
         {{0xE000, 0x40 | 5}, {0xE800, 0xC0 | 9}, {0xF000, 13}},
         {5, 9, 13, 15},
         {0, 0, 0, 0, 0, 0, 0, 0, -1, -2, -1, -2}},
        {"bank numbers wrap at the ROM", {{0xE000, 0x3F}}, {15, 0, 0, 15}, {0, 0, 0, 0, 0, 0, 0, 0, -1, -2, -1, -2}},
        {"pattern windows",
         {{0x8000, 3}, {0x8800, 17}, {0x9000, 33}, {0x9800, 49}, {0xA000, 65}, {0xA800, 81}, {0xB000, 97}, {0xB800, 127}},
         {0, 0, 0, 15},
         {3, 17, 33, 49, 65, 81, 97, 127, -1, -2, -1, -2}},
        {"$E0 and more show nametable RAM in the pattern windows",
         {{0x8000, 0xE1}, {0x9800, 0xE0}, {0xA000, 0xFF}, {0xB800, 0xDF}},
         {0, 0, 0, 15},
         {-2, 0, 0, -1, -2, 0, 0, 0xDF % 128, -1, -2, -1, -2}},
        {"$E800 bit 6 keeps $0000-$0FFF on ROM",
         {{0x8000, 0xE1}, {0xA000, 0xE1}, {0xE800, 0x40}},
         {0, 0, 0, 15},
         {0xE1 % 128, 0, 0, 0, -2, 0, 0, 0, -1, -2, -1, -2}},
        {"$E800 bit 7 keeps $1000-$1FFF on ROM",
         {{0x8000, 0xE1}, {0xA000, 0xE1}, {0xE800, 0x80}},
         {0, 0, 0, 15},
         {-2, 0, 0, 0, 0xE1 % 128, 0, 0, 0, -1, -2, -1, -2}},
        {"nametables from ROM and RAM",
         {{0xC000, 0xE1}, {0xC800, 0xE1}, {0xD000, 5}, {0xD800, 0xE0}},
         {0, 0, 0, 15},
         {0, 0, 0, 0, 0, 0, 0, 0, -2, -2, 5, -1}},
    };
    // The reset puts every register back to its power-on bank, so a row lists just the writes it
    // is about and expects defaults elsewhere.
    for (const Case& c : cases) {
        m_system.Reset();
        for (const Write& w : c.writes) CpuBus()->Write(w.address, w.value);
        EXPECT_EQ(PrgBanks(), c.prg) << c.name;
        EXPECT_EQ(PpuWindows(), c.ppu) << c.name;
    }
    // Nametable RAM through a pattern window is writable; ROM is not.
    m_system.Reset();
    // Window 0 now shows the second kilobyte of nametable RAM, so PPU address $0042 is RAM byte
    // $442. Window 1 shows ROM bank 7, where the write must leave the byte at $1C42 of the
    // character ROM as it was.
    CpuBus()->Write(0x8000, 0xE1);
    CpuBus()->Write(0x8800, 7);
    PpuBus()->Write(0x0042, 0x99);
    PpuBus()->Write(0x0442, 0x99);
    EXPECT_EQ(Block(SLOT_NAMETABLE_RAM)->Data()[0x442], 0x99);
    EXPECT_EQ(PpuBus()->Read(0x0442), ChrByte(7 * 0x400 + 0x42));
}

TEST_F(Namco163Test, ProgramRamOpensOnlyToItsGuard) {
    CMemory* ram = Block(SLOT_PRG_RAM);
    ASSERT_EQ(ram->m_size, 8 * 1024u + 128u) << "8 KB with the chip's 128 bytes after them";
    struct Case {
        uint8_t guard;
        std::array<bool, 4> open;  // $6000, $6800, $7000, $7800
    };
    // Writes pass when the high four bits are exactly 4, and each low bit then closes one 2 KB
    // part. $45 has bits 0 and 2 set, which closes $6000 and $7000 and leaves $6800 and $7800
    // open.
    const Case cases[] = {
        {0x00, {false, false, false, false}}, {0x40, {true, true, true, true}},
        {0x45, {false, true, false, true}},   {0x4F, {false, false, false, false}},
        {0x50, {false, false, false, false}}, {0xC0, {false, false, false, false}},
    };
    for (const Case& c : cases) {
        CpuBus()->Write(0xF800, c.guard);
        for (int part = 0; part < 4; ++part) {
            const auto address = static_cast<uint16_t>(0x6000 + part * 0x800 + 0x10);
            const uint8_t before = ram->Data()[address & 0x1FFF];
            // Writing the old value plus one makes a write that gets through visible whatever the
            // RAM held, even when $FF wraps to 0.
            CpuBus()->Write(address, static_cast<uint8_t>(before + 1));
            EXPECT_EQ(ram->Data()[address & 0x1FFF] != before, c.open[part])
                << "guard $" << std::hex << int{c.guard} << ", $" << address;
            EXPECT_EQ(CpuBus()->Read(address), ram->Data()[address & 0x1FFF]) << "reads are never guarded";
        }
    }
}

TEST_F(Namco163Test, InternalRamThroughItsPortAndInTheSav) {
    // Auto-increment walks the address, wrapping within 128 bytes; without
    // it the address stays.
    CpuBus()->Write(0xF800, 0x80 | 0x7E);
    for (uint8_t value : {0x11, 0x22, 0x33}) CpuBus()->Write(0x4800, value);
    CpuBus()->Write(0xF800, 0x05);
    // $4FFF reaches the same port as $4800. Bit 7 of the address was clear, so the next write
    // lands on $05 again and $55 replaces $44.
    CpuBus()->Write(0x4FFF, 0x44);
    CpuBus()->Write(0x4800, 0x55);
    // The chip's 128 bytes follow the 8 KB of program RAM in the same block, which is how one save
    // file can hold both.
    uint8_t* chip = Block(SLOT_PRG_RAM)->Data() + 8 * 1024;
    EXPECT_EQ(chip[0x7E], 0x11);
    EXPECT_EQ(chip[0x7F], 0x22);
    EXPECT_EQ(chip[0x00], 0x33);
    EXPECT_EQ(chip[0x05], 0x55);
    CpuBus()->Write(0xF800, 0x80 | 0x7F);
    EXPECT_EQ(CpuBus()->Read(0x4800), 0x22);
    EXPECT_EQ(CpuBus()->Read(0x4800), 0x33) << "reads move the address on too";
    // The battery keeps both RAMs in one file.
    CpuBus()->Write(0xF800, 0x40);
    // The $40 just written to $F800 is the guard value that opens all 8 KB. Without it this write
    // and the one to $6001 would be dropped.
    CpuBus()->Write(0x6000, 0xA5);
    const std::string sav = (m_folder / "game.sav").string();
    {
        CBatteryRam battery;
        battery.Attach(m_system, sav);
        ASSERT_TRUE(battery.Active());
        // One byte was written before the battery was attached and this one after; both must reach
        // the file when it is detached.
        CpuBus()->Write(0x6001, 0x5A);
        std::string error;
        ASSERT_TRUE(battery.Detach(error)) << error;
    }
    EXPECT_EQ(std::filesystem::file_size(sav), 8 * 1024u + 128u);
    // Loading the cartridge afresh means the bytes read below have to come from the file.
    // Everything after this goes through the bus, because m_mapper was fetched for the first load.
    m_system.m_cartridge->Unload();
    ASSERT_TRUE(m_system.m_cartridge->Load(WriteFile("again.nes", Image())));
    CBatteryRam battery;
    battery.Attach(m_system, sav);
    m_system.Reset();
    EXPECT_EQ(CpuBus()->Read(0x6000), 0xA5);
    EXPECT_EQ(CpuBus()->Read(0x6001), 0x5A);
    CpuBus()->Write(0xF800, 0x80 | 0x7E);
    EXPECT_EQ(CpuBus()->Read(0x4800), 0x11);
    EXPECT_EQ(CpuBus()->Read(0x4800), 0x22);
}

TEST_F(Namco163Test, CounterCountsUpToItsTopAndStops) {
    auto* cpu = GetComponentAs<C6502>(&m_system, SLOT_CPU);
    // The low byte and the high seven bits make $7FFC, three counts short of the top.
    CpuBus()->Write(0x5000, 0xFC);
    CpuBus()->Write(0x5800, 0x80 | 0x7F);
    EXPECT_EQ(CpuBus()->Read(0x5000), 0xFC);
    EXPECT_EQ(CpuBus()->Read(0x5800), 0xFF) << "bits 8-14 with the enable";
    // The mapper is stepped directly, so the CPU does not run between checks and cannot take the
    // interrupt. The count goes $7FFD, $7FFE, and the third step reaches $7FFF.
    for (int cycle = 1; cycle <= 2; ++cycle) {
        m_mapper->OnCpuCycle();
        EXPECT_FALSE(cpu->m_irqHeld) << "cycle " << cycle;
    }
    m_mapper->OnCpuCycle();
    EXPECT_EQ(m_mapper->m_counter, 0x7FFF);
    EXPECT_TRUE(cpu->m_irqHeld) << "reaching $7FFF requests";
    m_mapper->OnCpuCycle();
    EXPECT_EQ(m_mapper->m_counter, 0x7FFF) << "and the count stops there";
    CpuBus()->Write(0x5000, 0x00);
    EXPECT_FALSE(cpu->m_irqHeld) << "a write acknowledges";
    CpuBus()->Write(0x5800, 0x10);
    for (int cycle = 0; cycle < 5; ++cycle) m_mapper->OnCpuCycle();
    EXPECT_EQ(m_mapper->m_counter, 0x1000) << "bit 7 clear: no count";
    // A frame of the fast loop counts as many cycles as the APU runs.
    CpuBus()->Write(0x5800, 0x80);
    const uint32_t start = m_apu->m_cycleCount;
    // The count starts at 0 here, since the low byte was cleared above. The comparison needs a
    // frame shorter than 32,767 cycles, where the counter would stop; an NTSC frame is about
    // 29,780.
    m_system.m_clock->RunFrame();
    const uint32_t cycles = m_apu->m_cycleCount - start;
    EXPECT_EQ(CpuBus()->Read(0x5000) | (CpuBus()->Read(0x5800) & 0x7F) << 8, static_cast<int>(cycles));
}

// Runs two consoles from the same image, one in the fast loop and one tick by tick, and demands
// the same list of interrupt times from both. The tick-by-tick list is checked against arithmetic
// first, so two loops that are wrong in the same way do not pass.
TEST_F(Namco163Test, CounterRequestsOnTheCycleTheTickByTickLoopShowsThem) {
    struct Case {
        const char* name;
        uint16_t start;
        // The handler's next counts; once they run out it leaves the
        // counter at the top (acknowledged, no more requests).
        std::vector<uint16_t> reloads;
    };
    const Case cases[] = {
        {"from 0", 0x0000, {}},
        {"from the top: nothing", 0x7FFF, {}},
        {"one short of the top", 0x7FFE, {}},
        {"short counts loaded by the handler", 0x7F00, {0x7FFE, 0x7FFD, 0, 0x7000, 0x7FF0, 0x1234, 0x7FFE}},
    };
    const std::string image = WriteFile("counter.nes", Image());
    for (const Case& c : cases) {
        for (int tvSystem : {TV_NTSC, TV_PAL}) {
            const std::string name = std::string(c.name) + (tvSystem == TV_PAL ? " (PAL)" : "");
            CPollingConsole fast(image, tvSystem), plain(image, tvSystem);
            ASSERT_TRUE(fast.m_loaded && plain.m_loaded) << name;
            // Each console gets its own position in the reload list, so both handlers work through
            // the same counts independently.
            struct Handler {
                CBus* bus;
                const Case* c;
                size_t reload = 0;
            };
            Handler handlers[2] = {{fast.m_bus, &c}, {plain.m_bus, &c}};
            CPollingConsole* consoles[2] = {&fast, &plain};
            for (int i = 0; i < 2; ++i) {
                Handler* h = &handlers[i];
                // The lambda keeps a pointer into the handlers array, which must therefore live
                // until the last slice below has run.
                consoles[i]->m_answer = [h](int64_t) {
                    if (h->reload < h->c->reloads.size()) {
                        const uint16_t count = h->c->reloads[h->reload++];
                        h->bus->Write(0x5000, static_cast<uint8_t>(count));
                        h->bus->Write(0x5800, static_cast<uint8_t>(0x80 | count >> 8));
                    } else {
                        // Any write to the counter acknowledges the request. With the low byte $FF
                        // the count stays at $7FFF, where it has stopped, so no further request
                        // follows.
                        h->bus->Write(0x5000, 0xFF);
                    }
                };
                // The low byte goes first because the high byte carries the enable bit, so
                // counting starts from a complete value.
                h->bus->Write(0x5000, static_cast<uint8_t>(c.start));
                h->bus->Write(0x5800, static_cast<uint8_t>(0x80 | c.start >> 8));
            }
            // The slices together must outlast the longest row, whose counts add up to 65,243
            // cycles before the time spent answering. If they fell short, the size check below
            // would fail.
            for (int slice = 0; slice < 8; ++slice) {
                fast.RunSlice(true);
                plain.RunSlice(false);
            }
            // One request comes from the starting count and one from each reload; a counter that
            // starts at the top never reaches it and requests nothing.
            EXPECT_EQ(plain.m_seen.size(), c.start == 0x7FFF ? 0u : c.reloads.size() + 1) << name;
            if (c.start != 0x7FFF && !plain.m_seen.empty()) {
                // From $7FFE the top is reached after one cycle and the poll sees it on cycle 2;
                // from 0 it is cycle 32,768.
                EXPECT_EQ(plain.m_seen[0], 0x7FFF - c.start + 1) << name << ": the poll after the count reaches the top";
            }
            ASSERT_EQ(fast.m_seen, plain.m_seen) << name;
        }
    }
}

TEST_F(Namco163Test, WavePitchWithinATenthOfAPercentAndLevelAgainstAConsoleSquare) {
    // A channel's turn comes every 15 x N cycles; its wave of L samples
    // repeats every L x 65536 / frequency turns.
    const double cpu = CAPU::NTSC_CPU_HZ;
    struct Case {
        const char* name;
        int channels;
        uint32_t frequency;
        double hz;
    };
    // The expected pitches come to about 440 Hz, 1864 Hz and 379 Hz. With more channels each one's
    // turn comes round less often, so the same frequency value sounds lower.
    const Case cases[] = {
        {"one channel", 1, 7735, cpu * 7735 / (15.0 * 32 * 65536)},
        {"eight channels, the loud one heard a turn in eight", 8, 0x3FFFF, cpu * 0x3FFFF / (15.0 * 8 * 32 * 65536)},
        {"three channels", 3, 20000, cpu * 20000 / (15.0 * 3 * 32 * 65536)},
    };
    for (const Case& c : cases) {
        m_system.Reset();
        SquareWave();
        // Channel 8 carries the tone in every case because it plays whatever the channel count is.
        // The others are given no volume here.
        Channel(8, c.frequency, 15, static_cast<uint8_t>(c.channels - 1));
        const CFrequencyAnalysis analysis(Record(0.1, 0.5), CSoundRenderer::SAMPLE_RATE);
        const double hz = analysis.PeakHz(20, 20000);
        std::cout << "[ measure ] Namco 163 " << c.name << ": " << hz << " Hz for " << c.hz << " Hz ("
                  << (hz / c.hz - 1) * 100 << "%)\n";
        EXPECT_NEAR(hz / c.hz, 1.0, 0.001) << c.name << ": " << hz << " Hz, expected " << c.hz;
    }
    // Level: one channel alone with a wave from sample 0 to 15 at volume 15
    // against a console square at full volume, 50% duty, the same pitch
    // (see CNamco163Sound::STEP_LEVEL). The wave's period is 32 x 65536 /
    // 16384 = 128 turns of 15 cycles: 1920 cycles, the square's 16 x 120.
    m_system.Reset();
    SquareWave();
    Channel(8, 16384, 15);
    const double chip = Rms(Record(0.1, 0.3));
    CpuBus()->Write(0xE000, 0x40);
    EXPECT_LT(Rms(Record(0.1, 0.2)), 1.0) << "silenced by $E000 bit 6";
    m_system.Reset();
    Sound(0x00, std::vector<uint8_t>(128, 0));  // the chip's RAM outlasts a reset: every channel silent
    // The channel is enabled first, since the APU ignores a length load for a disabled channel.
    // $BF is 50% duty at constant volume 15 with the length counter halted, and timer 119 gives
    // the period of 16 x 120 cycles.
    CpuBus()->Write(0x4015, 0x01);
    CpuBus()->Write(0x4000, 0xBF);
    CpuBus()->Write(0x4002, 119);
    CpuBus()->Write(0x4003, 0x08);
    const double square = Rms(Record(0.1, 0.3));
    // Guards the ratio below: a silent square would make it meaningless.
    ASSERT_GT(square, 1000);
    std::cout << "[ measure ] Namco 163 RMS " << chip << ", console square " << square << ": "
              << 20 * std::log10(chip / square) << " dB\n";
    EXPECT_NEAR(chip / square, 1.0, 0.02) << "Namco 163 " << chip << ", square " << square;
}

TEST_F(Namco163Test, ChannelsTakeTurnsEveryFifteenCycles) {
    // Frequency 0 holds each channel on its first sample: channel 8 on wave
    // $00 (sample 15), channel 7 on wave $10 (sample 3), channel 6 silent.
    Sound(0x00, {0xFF});
    // Wave addresses count samples, not bytes, so wave $10 is sample 16, found in byte 8.
    Sound(0x08, {0x33});
    Sound(0x70, {0, 0, 0, 0, 0xE0, 0, 0x10, 0x0A});  // channel 7, volume 10
    Sound(0x68, {0, 0, 0, 0, 0xE0, 0, 0x00, 0x00});  // channel 6, volume 0
    Sound(0x78, {0, 0, 0, 0, 0xE0, 0, 0x00, 0x20 | 0x0F});
    CNamco163Sound& chip = m_mapper->m_sound;
    const float step = CNamco163Sound::STEP_LEVEL;
    // The turn channel 8 is on, then 7, then 6, round again.
    const float levels[3] = {7 * 15 * step, -5 * 10 * step, 0.0f};
    std::vector<float> seen;
    for (int cycle = 0; cycle < 15 * 12; ++cycle) {
        RunCycles(1);
        // The chip has to be brought up to the APU's clock before its level is read.
        chip.RunSoundTo(m_apu->SoundCycle());
        // Reads once near the middle of each 15-cycle turn, away from the changeover, and skips
        // the first turn. That leaves 11 readings, each one turn after the last.
        if (cycle >= 15 && cycle % 15 == 7) seen.push_back(chip.Level());  // from the first turn on
    }
    // Which channel is on at the first reading is not fixed in advance. It is looked up here, and
    // the later readings must then follow in the order 8, 7, 6.
    int first = -1;
    for (int i = 0; i < 3; ++i) {
        if (seen[0] == levels[i]) first = i;
    }
    ASSERT_GE(first, 0) << seen[0];
    for (size_t turn = 0; turn < seen.size(); ++turn) {
        EXPECT_FLOAT_EQ(seen[turn], levels[(first + turn) % 3]) << "turn " << turn;
    }
    // With every playing channel silent the turns run in closed form and
    // the phases come out as played turn by turn.
    m_system.Reset();
    Sound(0x78, {0x45, 0x23, 0x01, 0, 0xE0, 0, 0, 0x10 | 0x00});  // two channels, volume 0
    Sound(0x70, {0x11, 0, 0x02, 0, 0xFC, 0, 0, 0x00});            // four samples long
    // The extra cycle carries the run past the end of turn 1001.
    RunCycles(15 * 1001 + 1);
    chip.RunSoundTo(m_apu->SoundCycle());
    // Gathers the 24-bit phase from the second, fourth and sixth bytes of a channel. The address
    // moves on with every read, so the two discarded reads step over the frequency and length
    // bytes between them.
    const auto phase = [&](uint8_t base) {
        CpuBus()->Write(0xF800, static_cast<uint8_t>(0x80 | (base + 1)));
        const uint32_t low = CpuBus()->Read(0x4800);
        CpuBus()->Read(0x4800);
        const uint32_t middle = CpuBus()->Read(0x4800);
        CpuBus()->Read(0x4800);
        return low | middle << 8 | static_cast<uint32_t>(CpuBus()->Read(0x4800)) << 16;
    };
    const uint32_t turns8 = 500, turns7 = 501;  // 1001 turns, the first after a reset channel 7's
    EXPECT_EQ(phase(0x78), (0x23u + turns8 * 0x145u) % (32u << 16));
    // The phase wraps at the wave's length times 65536. Here 501 x 529 = 265,029 passes 262,144
    // once and leaves 2,885, while channel 8 reaches 162,535 without wrapping.
    EXPECT_EQ(phase(0x70), (turns7 * 0x211u) % (4u << 16));
}

TEST_F(Namco163Test, StateKeepsRegistersCounterAndSound) {
    CpuBus()->Write(0xE000, 0x45);
    CpuBus()->Write(0x8800, 0xE1);
    CpuBus()->Write(0xD000, 9);
    CpuBus()->Write(0x5000, 0x34);
    CpuBus()->Write(0x5800, 0x92);
    CStateWriter writer;
    m_mapper->SaveState(writer);
    const std::vector<uint8_t> bytes = writer.Data();
    // Clears the registers, so the values checked below can only come from the saved state.
    m_system.Reset();
    CStateReader reader(bytes.data(), bytes.size());
    ASSERT_TRUE(m_mapper->LoadState(reader));
    EXPECT_EQ(PrgBanks(), (std::array<int, 4>{5, 0, 0, 15}));
    // The $E1 at $8800 appears as -2 in the second window and the 9 at $D000 as ROM bank 9 in the
    // third nametable.
    EXPECT_EQ(PpuWindows(), (std::array<int, 12>{0, -2, 0, 0, 0, 0, 0, 0, -1, -2, 9, -2}));
    EXPECT_EQ(m_mapper->m_counter, 0x1234);
    EXPECT_TRUE(m_mapper->m_irqEnabled);
    // Sets one byte of a good state to $FF, at offset 16 and then 24, and expects each copy to be
    // refused. The offsets are tied to the saved layout and must move with it.
    for (size_t at : {size_t{4 + 8 + 4}, size_t{4 + 8 + 4 + 3 + 4 + 1}}) {
        std::vector<uint8_t> damaged = bytes;
        damaged[at] = 0xFF;
        CStateReader bad(damaged.data(), damaged.size());
        EXPECT_FALSE(m_mapper->LoadState(bad)) << "byte " << at;
    }
}

}  // namespace
