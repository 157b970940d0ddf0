/*
 * Checks that a saved state brings a machine back exactly, and that a refused one leaves it
 * untouched. CMachine builds a complete console with in-memory picture and sound and a virtual
 * clock, so equal button presses give equal results. The tests run such machines pass by pass,
 * encode and decode their state, and compare picture hashes, sound samples and encoded bytes.
 * Encoding a machine again serves as the test for "nothing changed". Cartridges that are not on
 * disk are left out, and a test skips itself when too few remain.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/EmulationPass.h"
#include "app/Log.h"
#include "app/MemoryRenderer.h"
#include "app/SaveState.h"
#include "apu/PerformanceCounter.h"
#include "cartridge/Cartridge.h"
#include "support/TestRoms.h"
#include "system/Controller.h"
#include "system/System.h"

namespace fs = std::filesystem;

namespace {

// 64-bit FNV-1a: each byte is XORed in before the multiplication, which wraps modulo 2^64. It
// hashes pictures, and it also recomputes the checksum at the end of a state, so it has to stay
// the same function that DecodeState checks against.
uint64_t Fnv1a(const uint8_t* data, size_t size) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < size; ++i) {
        hash ^= data[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// A console as a headless run builds it, with a cartridge loaded and reset.
class CMachine {
public:
    explicit CMachine(const fs::path& rom) {
        m_system.BuildComponents();
        m_system.ConnectRenderer(&m_video);
        m_system.ConnectSoundRenderer(&m_sound);
        m_system.m_performanceCounter = &m_counter;
        // The TV system below is read from the cartridge, so loading comes first, and it is set
        // before Reset. A failed load doesn't stop the constructor; it is only noted in m_loaded
        // for the test to check.
        m_loaded = m_system.m_cartridge->Load(rom.string());
        m_system.m_tvSystem = m_system.m_cartridge->m_isPal == 1 ? TV_PAL : TV_NTSC;
        m_system.Reset();
    }
    ~CMachine() {
        // Unload is reached through the system's cartridge pointer, so it runs before the
        // components are destroyed.
        m_system.m_cartridge->Unload();
        m_system.DestroyComponents();
    }

    // One pass with `buttons` held on joypad 1; the picture's hash.
    uint64_t Pass(uint8_t buttons = 0) {
        auto* pad = GetComponentAs<CController>(&m_system, SLOT_CONTROLLER1);
        // Bit b of `buttons` becomes button b, and clear bits release their buttons, so nothing
        // stays held from the pass before.
        for (int b = 0; b < BUTTON_COUNT; ++b) pad->m_buttons[b] = (buttons >> b) & 1;
        // The clock moves by a fixed step and not with real time, so the speed of the host has no
        // influence on the result.
        m_counter.AdvanceSeconds(1, 60);
        RunEmulationPass(m_system);
        // Covers the 240 visible rows at 4 bytes a pixel, 245760 bytes; the rows below them are
        // not hashed.
        return Fnv1a(reinterpret_cast<const uint8_t*>(m_video.FinishedPicture()), 256 * 240 * 4);
    }

    // The system holds pointers to the three objects after it. The destructor's body takes the
    // components down while those still exist.
    CSystem m_system;
    CMemoryRenderer m_video;
    CMemorySoundRenderer m_sound;
    CVirtualCounter m_counter;
    bool m_loaded = false;
};

// A press pattern that moves a game along: Start now and then, directions.
uint8_t Buttons(int pass) {
    // Depends on the pass number alone, so two machines can be given the same presses. Passes 0 to
    // 2 and 90 to 92 hold Start. Pass 50 holds the direction BUTTON_UP + 1, as 50 / 40 is 1,
    // together with A, as 50 / 7 is 7 and odd.
    if (pass % 90 < 3) return 1 << BUTTON_START;
    return static_cast<uint8_t>(1 << (BUTTON_UP + (pass / 40) % 4)) | ((pass / 7) % 2 ? 1 << BUTTON_A : 0);
}

class SaveStateTest : public ::testing::Test {
protected:
    void SetUp() override { SetLogStream(nullptr); }

    // The cartridges: the demo (mapper 0), the sample tune (the
    // delta-modulation channel through MMC3 banks), the MMC5 cartridge and
    // one of each mapper.
    static std::vector<fs::path> Cartridges() {
        std::vector<fs::path> roms;
        for (const char* built : {VARNIX_DEMO_ROM, VARNIX_SAMPLES_ROM, VARNIX_EXROM_ROM})
            if (std::string(built).size() > 0 && fs::exists(built)) roms.emplace_back(built);
        // Holy Mapperel in the middle of its bank tests, on boards with
        // latches, outer banks and banked RAM.
        for (const char* name : {"demos/scroll.nes", "demos/smwstomp.nes", "holy-mapperel/M9_P128K_C64K.nes",
                                 "holy-mapperel/M10_P128K_C64K_S8K.nes", "holy-mapperel/M28_P512K_CR32K.nes",
                                 "holy-mapperel/M78.3_P128K_CR32K.nes", "holy-mapperel/M180_P128K_CR8K_H.nes",
                                 "holy-mapperel/M1_P512K_CR8K_S32K.nes"}) {
            const fs::path rom = TestRomsDirectory() / name;
            if (fs::exists(rom)) roms.push_back(rom);
        }
        return roms;
    }
};

TEST_F(SaveStateTest, ALoadedStateGivesThePicturesAndSoundOfRunningOn) {
    const std::vector<fs::path> roms = Cartridges();
    if (roms.empty()) GTEST_SKIP() << "no cartridge to run";
    for (const fs::path& rom : roms) {
        SCOPED_TRACE(rom.filename().string());
        CMachine original(rom);
        ASSERT_TRUE(original.m_loaded);
        for (int pass = 0; pass < 100; ++pass) original.Pass(Buttons(pass));
        const std::vector<uint8_t> state = EncodeState(original.m_system);
        const size_t soundAtSave = original.m_sound.Stream().size();

        // Another machine of the same cartridge somewhere else in the game.
        CMachine restored(rom);
        // Numbers from 500 on give other presses than the original had, and fewer passes, so the
        // load has a differing machine to overwrite.
        for (int pass = 0; pass < 37; ++pass) restored.Pass(Buttons(pass + 500));
        ASSERT_EQ(DecodeState(restored.m_system, state.data(), state.size()), StateRefusal::None);
        EXPECT_EQ(EncodeState(restored.m_system), state) << "the loaded machine saves the same state";
        const size_t soundAtLoad = restored.m_sound.Stream().size();

        // Both machines go on from pass 100, where the state was taken. The assertion ends the
        // test at the first differing picture, since later ones would most likely differ too.
        for (int pass = 100; pass < 400; ++pass) {
            const uint64_t expected = original.Pass(Buttons(pass));
            ASSERT_EQ(restored.Pass(Buttons(pass)), expected) << "picture of pass " << pass;
        }
        const std::vector<int16_t>& a = original.m_sound.Stream();
        const std::vector<int16_t>& b = restored.m_sound.Stream();
        // The streams had different lengths before the load, so only what was added since is
        // compared. The sizes must match first, because std::equal reads as many samples from `b`
        // as `a` has left.
        ASSERT_EQ(a.size() - soundAtSave, b.size() - soundAtLoad);
        EXPECT_TRUE(std::equal(a.begin() + static_cast<std::ptrdiff_t>(soundAtSave), a.end(),
                               b.begin() + static_cast<std::ptrdiff_t>(soundAtLoad)))
            << "the sound of the 300 passes";
    }
}

TEST_F(SaveStateTest, DamagedTruncatedForeignAndOtherVersionsAreRefusedWithNothingChanged) {
    const std::vector<fs::path> roms = Cartridges();
    if (roms.size() < 2) GTEST_SKIP() << "needs two cartridges";
    CMachine machine(roms[0]);
    for (int pass = 0; pass < 60; ++pass) machine.Pass(Buttons(pass));
    const std::vector<uint8_t> good = EncodeState(machine.m_system);
    for (int pass = 0; pass < 60; ++pass) machine.Pass(Buttons(pass + 60));
    const std::vector<uint8_t> now = EncodeState(machine.m_system);
    // If both states were equal, a refused load that still changed the machine could go unnoticed,
    // and the good load at the end would prove nothing.
    ASSERT_NE(now, good);

    CMachine other(roms[1]);
    other.Pass();
    const std::vector<uint8_t> foreign = EncodeState(other.m_system);

    // With the checksum made right again after a change.
    auto resealed = [](std::vector<uint8_t> bytes) {
        // The last 8 bytes hold the checksum of everything before them, lowest byte first.
        const uint64_t checksum = Fnv1a(bytes.data(), bytes.size() - 8);
        for (int i = 0; i < 8; ++i) bytes[bytes.size() - 8 + static_cast<size_t>(i)] = static_cast<uint8_t>(checksum >> (8 * i));
        return bytes;
    };
    std::vector<uint8_t> flipped = good;
    // Not resealed, so the checksum no longer fits the contents.
    flipped[flipped.size() / 2] ^= 0x10;
    std::vector<uint8_t> version = good;
    version[8] = static_cast<uint8_t>(SAVE_STATE_VERSION + 1);
    std::vector<uint8_t> badSlot = good;
    badSlot[28] = 99;  // the first slot number of the machine's part, after the frame skip's counter
    std::vector<uint8_t> badDot = good;
    // Where the PPU's part is depends on the machine: find its tag.
    const uint8_t ppuTag[4] = {'P', 'P', 'U', ' '};
    const auto ppu = std::search(badDot.begin(), badDot.end(), ppuTag, ppuTag + 4);
    ASSERT_NE(ppu, badDot.end());
    // Tag, 19 bytes, 9 flags, 7 halfwords, then the counts and the line.
    const size_t scanline = static_cast<size_t>(ppu - badDot.begin()) + 4 + 19 + 9 + 14 + 8;
    // This is the line's second byte; with the low byte first, the line becomes at least 0x7F00,
    // or 32512.
    badDot[scanline + 1] = 0x7F;

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        StateRefusal refusal;
    };
    // The resealed cases carry a correct checksum, so they have to be refused for their contents.
    // Cutting 20 bytes removes the checksum and 12 bytes before it.
    const Case cases[] = {
        {"a flipped bit", flipped, StateRefusal::Damaged},
        {"cut short", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() - 20)),
         StateRefusal::Damaged},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 24), StateRefusal::Damaged},
        {"empty", {}, StateRefusal::Damaged},
        {"another cartridge's", foreign, StateRefusal::OtherCartridge},
        {"another version's", resealed(version), StateRefusal::OtherVersion},
        {"a slot that is not there", resealed(badSlot), StateRefusal::Damaged},
        {"a line past the frame", resealed(badDot), StateRefusal::Damaged},
    };
    // One machine takes the cases in turn, so `now` stays the right reference only as long as no
    // refusal changes anything.
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeState(machine.m_system, c.bytes.data(), c.bytes.size()), c.refusal) << c.name;
        EXPECT_EQ(EncodeState(machine.m_system), now) << c.name << ": the machine is as it was";
    }
    // The same machine still accepts the undamaged state, so the refusals came from the bytes and
    // not from the machine.
    ASSERT_EQ(DecodeState(machine.m_system, good.data(), good.size()), StateRefusal::None);
    EXPECT_EQ(EncodeState(machine.m_system), good);
}

TEST_F(SaveStateTest, StateFilesBesideTheCartridge) {
    const std::vector<fs::path> roms = Cartridges();
    if (roms.empty()) GTEST_SKIP() << "no cartridge to run";
    const fs::path folder = fs::temp_directory_path() / "varnix_state_files";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path rom = folder / "Game.nes";
    // A copy in a temporary folder keeps the state files away from the real cartridge. The folder
    // was emptied before, as copy_file fails when the target exists.
    fs::copy_file(roms[0], rom);
    EXPECT_EQ(StateSlotPath(rom.string(), 4), (folder / "Game.state4").string());

    CMachine machine(rom);
    machine.Pass();
    std::string error;
    EXPECT_EQ(LoadStateFile(machine.m_system, StateSlotPath(rom.string(), 0)), StateRefusal::Missing);
    ASSERT_TRUE(SaveStateFile(machine.m_system, StateSlotPath(rom.string(), 0), error)) << error;
    const std::vector<uint8_t> saved = EncodeState(machine.m_system);
    // Moves the machine past the saved point, so that the load has something to bring back.
    machine.Pass();
    EXPECT_EQ(LoadStateFile(machine.m_system, StateSlotPath(rom.string(), 0)), StateRefusal::None);
    EXPECT_EQ(EncodeState(machine.m_system), saved);
    // Eight bytes and nothing after them. The temporary stream closes at the end of the statement,
    // so the text is in the file before the load reads it.
    std::ofstream(folder / "Game.state1") << "VRNXSTAT";
    EXPECT_EQ(LoadStateFile(machine.m_system, StateSlotPath(rom.string(), 1)), StateRefusal::Damaged);
    fs::remove_all(folder);
}

}  // namespace
