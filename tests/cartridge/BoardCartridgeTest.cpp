// Our board test cartridges (tests/cartridge/roms, on varnix_board_test.inc):
// each steps every bank window of its board through every bank, switches
// every nametable arrangement and mode the board has and, where the board
// counts, waits for its interrupt. Each reports in zero page: $F0 is $80
// while running, 0 when all is well, else the failed step, with the byte
// read at $F1, the one expected at $F2, the window at $F3 and the bank at
// $F4, after the signature $DE $B0 $61 at $F5-$F7. Those with RAM at $6000
// report there as well, with a line of text from $6004. Each runs twice in
// step, by the fast loop and by the tick-by-tick one, whose CPU RAM must
// agree after every frame: the counted loops that time the interrupts make
// any cycle the two disagree on show.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>

#include "app/Log.h"
#include "app/MemoryRenderer.h"
#include "cartridge/Cartridge.h"
#include "system/Bus.h"
#include "system/Clock.h"
#include "system/Memory.h"
#include "system/System.h"

namespace {

constexpr uint16_t REPORT = 0xF0;
constexpr uint16_t REPORT_SIGNATURE = 0xF5;
constexpr uint8_t RUNNING = 0x80;
constexpr uint8_t SIGNATURE[3] = {0xDE, 0xB0, 0x61};

struct BoardCartridgeCase {
    const char* image;  // in the build's boards folder
    const char* board;  // what it covers
    bool reportsAt6000;
};

void PrintTo(const BoardCartridgeCase& c, std::ostream* out) { *out << c.image; }

const BoardCartridgeCase CASES[] = {
    {"varnix_mmc2", "MMC2 (9)", false},
    {"varnix_mmc4", "MMC4 (10)", true},
    {"varnix_cprom", "CPROM (13)", false},
    {"varnix_irem78_holy_diver", "74HC161, horizontal/vertical (78.3)", false},
    {"varnix_irem78_cosmo_carrier", "74HC161, one screen (78.1)", false},
    {"varnix_unrom180", "UNROM-180 (180)", false},
    {"varnix_fme7", "FME-7 (69)", true},
    {"varnix_namco163", "Namco 163 (19)", true},
    {"varnix_action53", "Action 53 (28)", false},
    {"varnix_nes_qj", "NES-QJ (47)", false},
    {"varnix_txsrom", "TxSROM (118)", false},
    {"varnix_namco175", "Namco 175 (210.1)", true},
    {"varnix_namco340", "Namco 340 (210.2)", false},
    {"varnix_vrc1", "VRC1 (75)", false},
    {"varnix_g101", "G-101 (32)", false},
    {"varnix_g101_major_league", "G-101, one screen (32.1)", false},
    {"varnix_tc0190", "TC0190 (33)", false},
    {"varnix_h3001", "H3001 (65)", false},
    {"varnix_sunsoft3", "Sunsoft-3 (67)", false},
    {"varnix_ss88006", "SS88006 (18)", true},
    // Its NES 2.0 header names no RAM: the chip's own 128 bytes are there all the same.
    {"varnix_x1_005", "X1-005 (80)", false},
    {"varnix_x1_005_207", "X1-005, nametables from the banks (207)", false},
    {"varnix_x1_017", "X1-017 (82)", true},
    {"varnix_sunsoft4", "Sunsoft-4 (68)", true},
    {"varnix_latch_70", "Bandai 74161 (70)", false},
    {"varnix_latch_72", "Jaleco JF-17 (72)", false},
    {"varnix_latch_77", "Irem Napoleon Senki (77)", false},
    {"varnix_latch_79", "NINA-03/06 (79)", false},
    {"varnix_latch_86", "Jaleco JF-13 (86)", false},
    {"varnix_latch_87", "Jaleco JF-05..10 (87)", false},
    {"varnix_latch_89", "Sunsoft-2, Sunsoft-3 board (89)", false},
    {"varnix_latch_92", "Jaleco JF-19 (92)", false},
    {"varnix_latch_93", "Sunsoft-2, Sunsoft-3R board (93)", false},
    {"varnix_latch_97", "Irem TAM-S1 (97)", false},
    {"varnix_latch_140", "Jaleco JF-11/14 (140)", false},
    {"varnix_latch_152", "Bandai 74161, one screen (152)", false},
    {"varnix_latch_184", "Sunsoft-1 (184)", false},
    {"varnix_latch_185_0", "CNROM with a diode, iNES rule (185)", false},
    {"varnix_latch_185_4", "CNROM with a diode (185.4)", false},
    {"varnix_latch_185_5", "CNROM with a diode (185.5)", false},
    {"varnix_latch_185_6", "CNROM with a diode (185.6)", false},
    {"varnix_latch_185_7", "CNROM with a diode (185.7)", false},
    {"varnix_camerica_71_0", "Camerica BF9093 (71)", false},
    {"varnix_camerica_71_1", "Camerica BF9093, Fire Hawk (71.1)", false},
    {"varnix_camerica_232_0", "Camerica BF9096 (232)", false},
    {"varnix_camerica_232_1", "Camerica BF9096, Aladdin (232.1)", false},
    {"varnix_vrc4a", "VRC4a (21.1)", false},
    {"varnix_vrc4c", "VRC4c (21.2)", false},
    {"varnix_vrc2a", "VRC2a (22)", false},
    {"varnix_vrc4f", "VRC4f (23.1)", false},
    {"varnix_vrc4e", "VRC4e (23.2)", false},
    {"varnix_vrc2b", "VRC2b (23.3)", false},
    {"varnix_vrc4b", "VRC4b (25.1)", false},
    {"varnix_vrc4d", "VRC4d (25.2)", false},
    {"varnix_vrc2c", "VRC2c (25.3)", false},
};

bool Signed(CBus* bus, uint16_t address) {
    for (int i = 0; i < 3; ++i) {
        if (bus->Read(static_cast<uint16_t>(address + i)) != SIGNATURE[i]) return false;
    }
    return true;
}

// One console running one cartridge, frame by frame.
class CCartridgeRun {
public:
    CCartridgeRun() {
        m_system.BuildComponents();
        m_system.ConnectRenderer(&m_video);
        m_system.ConnectSoundRenderer(&m_sound);
    }

    // Loads and resets; the refusal if the cartridge is refused.
    std::string Load(const std::string& path) {
        std::ostringstream log;
        SetLogStream(&log);
        const bool loaded = m_system.m_cartridge->Load(path);
        SetLogStream(nullptr);
        if (!loaded) return m_system.m_cartridge->m_refusal.empty() ? "refused" : m_system.m_cartridge->m_refusal;
        m_system.m_tvSystem = m_system.m_cartridge->m_isPal == 1 ? TV_PAL : TV_NTSC;
        m_system.Reset();
        return "";
    }

    void RunFrame(bool tickByTick) {
        if (tickByTick) {
            m_system.m_clock->RunFrameTickByTick();
        } else {
            m_system.m_clock->RunFrame();
        }
    }

    bool Done() { return Signed(Bus(), REPORT_SIGNATURE) && Bus()->Read(REPORT) != RUNNING; }
    CBus* Bus() { return GetComponentAs<CBus>(&m_system, SLOT_CPU_BUS); }
    const uint8_t* Ram() { return GetComponentAs<CMemory>(&m_system, SLOT_CPU_RAM)->Data(); }

private:
    CSystem m_system;
    CMemoryRenderer m_video;
    CMemorySoundRenderer m_sound;
};

class BoardCartridgeTest : public testing::TestWithParam<BoardCartridgeCase> {};

TEST_P(BoardCartridgeTest, EveryWindowAndModeAsTheBoardWiresIt) {
    const BoardCartridgeCase& c = GetParam();
    const std::string folder = VARNIX_BOARD_CARTRIDGES;
    const std::filesystem::path path = std::filesystem::path(folder) / (std::string(c.image) + ".nes");
    if (folder.empty() || !std::filesystem::exists(path)) GTEST_SKIP() << "the board test cartridges were not built";
    CCartridgeRun fast, plain;
    const std::string refusal = fast.Load(path.string());
    ASSERT_EQ(refusal, "") << c.board;
    ASSERT_EQ(plain.Load(path.string()), "") << c.board;

    // The longest walks take under 200 frames.
    constexpr int FRAME_LIMIT = 1200;
    constexpr size_t CPU_RAM_BYTES = 0x800;
    int frame = 0;
    for (; frame < FRAME_LIMIT && !fast.Done(); ++frame) {
        fast.RunFrame(false);
        plain.RunFrame(true);
        const uint8_t* a = fast.Ram();
        const uint8_t* b = plain.Ram();
        const auto differs = std::mismatch(a, a + CPU_RAM_BYTES, b);
        ASSERT_EQ(differs.first, a + CPU_RAM_BYTES)
            << c.board << ": after frame " << frame << " the fast loop left $" << std::hex << int{*differs.first}
            << " at $" << (differs.first - a) << ", the tick-by-tick loop $" << int{*differs.second};
    }
    CBus* bus = fast.Bus();
    ASSERT_TRUE(Signed(bus, REPORT_SIGNATURE)) << c.board << ": the cartridge never started";
    const int result = bus->Read(REPORT);
    // The cartridge's own variables, for a failure's message.
    std::ostringstream zeroPage;
    for (uint16_t address = 0; address < 0x40; ++address) zeroPage << ' ' << std::hex << int{bus->Read(address)};
    ASSERT_NE(result, RUNNING) << c.board << ": no result in " << FRAME_LIMIT << " frames";
    EXPECT_EQ(result, 0) << std::hex << c.board << ": step " << result << " failed: read $" << int{bus->Read(0xF1)}
                         << ", expected $" << int{bus->Read(0xF2)} << " (window " << std::dec << int{bus->Read(0xF3)}
                         << ", bank " << int{bus->Read(0xF4)} << ") after " << frame << " frames; zero page:" << zeroPage.str();
    if (!c.reportsAt6000) return;
    ASSERT_TRUE(Signed(bus, 0x6001)) << c.board << ": no report at $6000";
    EXPECT_EQ(bus->Read(0x6000), result) << c.board;
    std::string text;
    for (uint16_t address = 0x6004; address < 0x6100 && bus->Read(address) != 0; ++address)
        text.push_back(static_cast<char>(bus->Read(address)));
    EXPECT_NE(text.find(result == 0 ? "as wired" : ""), std::string::npos) << c.board << ": " << text;
}

std::string CaseName(const testing::TestParamInfo<BoardCartridgeCase>& info) { return info.param.image; }

INSTANTIATE_TEST_SUITE_P(Cartridges, BoardCartridgeTest, testing::ValuesIn(CASES), CaseName);

}  // namespace
