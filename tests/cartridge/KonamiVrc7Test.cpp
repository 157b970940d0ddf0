#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "apu/APU.h"
#include "apu/FrequencyAnalysis.h"
#include "apu/WavReader.h"
#include "app/CommandLine.h"
#include "app/Headless.h"
#include "app/BatteryRam.h"
#include "app/SaveState.h"
#include "system/Clock.h"
#include "cartridge/CartridgeFixture.h"
#include "cartridge/KonamiVrc7Board.h"
#include "system/StateStream.h"

// What the VRC7 board does besides its banks and counter (BankedBoardTest
// has those): the program RAM behind its enable, kept by the battery, the
// sound chip on each wiring's ports, the console's reset and save states.

namespace {

class KonamiVrc7Test : public CartridgeFixture {
protected:
    // 128 KB of program ROM, 8 KB of character RAM as Lagrange Point has; a
    // submapper of 0 or more makes the header NES 2.0 with 8 KB of RAM.
    void LoadBoard(bool battery, int submapper = -1) {
        ImageHeader header = WithMapper(ImageHeader{}, 85);
        header.prgRomBanks = 8;
        header.chrRomBanks = 0;
        if (battery) header.flags6 = static_cast<uint8_t>(header.flags6 | 0x02);
        std::vector<uint8_t> image;
        if (submapper >= 0) {
            header.flags7 = static_cast<uint8_t>(header.flags7 | 0x08);
            header.prgRamBanks = static_cast<uint8_t>(submapper << 4);
            image = MakeImage(header);
            image[10] = battery ? 0x70 : 0x07;  // 8 KB, battery-backed or not
            image[11] = 0x07;                   // 8 KB of character RAM
        } else {
            image = MakeImage(header);
        }
        ASSERT_TRUE(LoadBytes(image));
        m_board = GetComponentAs<CKonamiVrc7Board>(&m_system, SLOT_MAPPER);
        ASSERT_NE(m_board, nullptr);
    }
    float SoundLevel() {
        m_board->m_sound.RunSoundTo(m_system.m_apu->SoundCycle());
        return m_board->m_sound.Level();
    }
    void RunCycles(int cycles) {
        for (int cycle = 0; cycle < cycles; ++cycle) m_system.m_apu->ClockCpuCycle();
    }
    // A plain sine on channel 0 through the given ports.
    void PlayNote(uint16_t select, uint16_t data) {
        const uint8_t writes[][2] = {{0x01, 0x21}, {0x05, 0xF0}, {0x07, 0x06}, {0x30, 0x00}, {0x10, 0x22}, {0x20, 0x19}};
        for (const auto& write : writes) {
            CpuBus()->Write(select, write[0]);
            CpuBus()->Write(data, write[1]);
        }
    }

    CKonamiVrc7Board* m_board = nullptr;
};

TEST_F(KonamiVrc7Test, ProgramRamAnswersOnlyWhileEnabledAndTheBatteryKeepsIt) {
    LoadBoard(true);
    const std::string sav = (m_folder / "vrc7.sav").string();
    CBatteryRam battery;
    battery.Attach(m_system, sav);
    ASSERT_TRUE(battery.Active());
    CpuBus()->Write(0x6123, 0x5E);
    EXPECT_EQ(CpuBus()->Read(0x6123), 0x23) << "disabled at power-on: nothing answers";
    CpuBus()->Write(0xE000, 0x80);
    EXPECT_NE(CpuBus()->Read(0x6123), 0x5E) << "a write while disabled is lost";
    CpuBus()->Write(0x6123, 0x5E);
    CpuBus()->Write(0x7FFF, 0xE5);
    EXPECT_EQ(CpuBus()->Read(0x6123), 0x5E);
    CpuBus()->Write(0xE010, 0x00);  // the latch: the enable stays
    EXPECT_EQ(CpuBus()->Read(0x7FFF), 0xE5);
    CpuBus()->Write(0xE000, 0x00);
    EXPECT_EQ(CpuBus()->Read(0x6123), 0x23);
    std::string error;
    ASSERT_TRUE(battery.Detach(error)) << error;
    std::ifstream file(sav, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ASSERT_EQ(bytes.size(), 8192u);
    EXPECT_EQ(bytes[0x0123], 0x5E);
    EXPECT_EQ(bytes[0x1FFF], 0xE5);
    LoadBoard(true);
    CBatteryRam again;
    again.Attach(m_system, sav);
    CpuBus()->Write(0xE000, 0x80);
    EXPECT_EQ(CpuBus()->Read(0x6123), 0x5E) << "read back at the next start";
    again.Detach(error);
}

TEST_F(KonamiVrc7Test, TheSoundAnswersOnEachWiringsPorts) {
    struct Case {
        const char* name;
        int submapper;
        uint16_t select, data;
        uint16_t otherSelect, otherData;  // another wiring's ports: 0 for none
    };
    const Case cases[] = {
        {"VRC7a", 2, 0x9010, 0x9030, 0x9008, 0x9028},
        {"VRC7b", 1, 0x9008, 0x9028, 0x9010, 0x9030},
        {"iNES, A4", -1, 0x9010, 0x9030, 0, 0},
        {"iNES, A3", -1, 0x9008, 0x9028, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherSelect != 0) {
            LoadBoard(false, c.submapper);
            PlayNote(c.otherSelect, c.otherData);
            RunCycles(3000);
            EXPECT_EQ(SoundLevel(), 0.0f) << "another wiring's ports reach no chip";
        }
        LoadBoard(false, c.submapper);
        PlayNote(c.select, c.data);
        RunCycles(3000);
        EXPECT_NE(SoundLevel(), 0.0f);
    }
}

TEST_F(KonamiVrc7Test, TheConsolesResetLetsTheNotePlayOn) {
    LoadBoard(false);
    PlayNote(0x9010, 0x9030);
    CpuBus()->Write(0x8000, 5);
    const uint8_t banked = CpuBus()->Read(0x8000);
    RunCycles(5000);
    ASSERT_NE(SoundLevel(), 0.0f);
    m_system.PressReset();
    RunCycles(5000);
    EXPECT_NE(SoundLevel(), 0.0f) << "the cartridge does not see the reset";
    EXPECT_EQ(CpuBus()->Read(0x8000), banked);
}

TEST_F(KonamiVrc7Test, AStateBringsBackBoardAndChipAndRefusesAChipAtOddsWithTheBoard) {
    LoadBoard(true);
    CpuBus()->Write(0x8000, 3);
    const uint8_t banked = CpuBus()->Read(0x8000);
    CpuBus()->Write(0xE000, 0x81);
    CpuBus()->Write(0x6000, 0x42);
    CpuBus()->Write(0xE010, 0x80);
    CpuBus()->Write(0xF000, 0x07);
    PlayNote(0x9010, 0x9030);
    m_system.m_clock->RunFrame();
    const std::vector<uint8_t> saved = EncodeState(m_system);
    CpuBus()->Write(0x8000, 4);
    CpuBus()->Write(0xE000, 0x40);
    m_system.m_clock->RunFrame();
    ASSERT_EQ(DecodeState(m_system, saved.data(), saved.size()), StateRefusal::None);
    // A request the counter made in the cycles it was owed when the state
    // was saved is on the CPU's line once loaded, so the next state says so
    // there alone; from then on a state loads back as itself.
    const std::vector<uint8_t> loaded = EncodeState(m_system);
    ASSERT_EQ(DecodeState(m_system, loaded.data(), loaded.size()), StateRefusal::None);
    EXPECT_EQ(EncodeState(m_system), loaded) << "the loaded machine saves the same state";
    EXPECT_EQ(CpuBus()->Read(0x8000), banked);
    EXPECT_EQ(CpuBus()->Read(0x6000), 0x42) << "the RAM enabled again";
    EXPECT_NE(SoundLevel(), 0.0f);

    // The board's own state: the control register (after the tag and
    // eleven bank registers) claiming the chip is held in reset while the
    // chip's state plays is refused, and so is the chip's state cut short.
    CStateWriter writer;
    m_board->SaveState(writer);
    std::vector<uint8_t> held = writer.Data();
    held[4 + 11] |= 0x40;
    CStateReader atOdds(held.data(), held.size());
    EXPECT_FALSE(m_board->LoadState(atOdds));
    CStateReader cut(writer.Data().data(), writer.Data().size() - 1);
    EXPECT_FALSE(m_board->LoadState(cut));
    CStateReader whole(writer.Data().data(), writer.Data().size());
    EXPECT_TRUE(m_board->LoadState(whole));
}

// Our VRC7 cartridge (tests/cartridge/roms/varnix_vrc7.s) steps every bank
// window, arrangement, the RAM enable and both counter modes and reports by
// $6000; then it plays an A on the sound chip, which the recording shows at
// its pitch.
TEST(Vrc7CartridgeTest, EveryWindowShowsTheBankTheBoardPutsThereAndTheNoteSounds) {
    const std::string rom = VARNIX_VRC7_ROM;
    if (rom.empty() || !std::filesystem::exists(rom)) GTEST_SKIP() << "the board test cartridges were not built (no ca65/ld65)";
    HeadlessOptions options;
    options.rom = rom;
    options.testRom = true;
    options.frames = 120;
    std::ostringstream out, err;
    EXPECT_EQ(RunHeadless(options, out, err), 0) << out.str() << err.str();
    EXPECT_NE(out.str().find("every bank, arrangement, RAM enable and counter as wired"), std::string::npos) << out.str();

    const std::filesystem::path wav = std::filesystem::temp_directory_path() / ("varnix-vrc7-" + std::to_string(getpid()) + ".wav");
    HeadlessOptions listen;
    listen.rom = rom;
    listen.frames = 90;
    listen.wav = wav.string();
    std::ostringstream listenOut, listenErr;
    ASSERT_EQ(RunHeadless(listen, listenOut, listenErr), 0) << listenOut.str() << listenErr.str();
    WavSound sound;
    std::string error;
    ASSERT_TRUE(ReadWav(wav.string(), sound, error)) << error;
    std::filesystem::remove(wav);
    const size_t last = static_cast<size_t>(0.5 * sound.sampleRate);
    ASSERT_GT(sound.samples.size(), 2 * last);
    const std::vector<double> tail(sound.samples.end() - static_cast<long>(last), sound.samples.end());
    const double hz = CFrequencyAnalysis(tail, sound.sampleRate).PeakHz(20, 20000);
    const double expected = CVrc7Sound::SAMPLE_HZ * 290 / std::exp2(15);
    std::cout << "[ measure ] VRC7 cartridge's A: " << hz << " Hz for " << expected << " Hz\n";
    EXPECT_NEAR(hz / expected, 1.0, 0.001);
}

}  // namespace
