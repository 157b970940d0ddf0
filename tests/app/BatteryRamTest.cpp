/*
 * Follows battery RAM from a change in emulated memory to a file on disk, and checks where that
 * file is placed. The fixture builds a system around a cartridge image made in memory; its tests
 * attach a CBatteryRam to a path, alter the RAM directly, and use Poll, Flush or Detach to see
 * whether and when the file is written. Poll takes the time as an argument, so no test sleeps. The
 * remaining tests cover reading and writing kept files and the choice of save folder, which
 * depends on process-wide environment variables.
 */
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/BatteryRam.h"
#include "app/Log.h"
#include "app/SavePaths.h"
#include "cartridge/Cartridge.h"
#include "system/Memory.h"
#include "system/System.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Takes the length from the vector, so zero bytes are written like any others. The stream closes
// with the statement, and the file is complete when this returns.
void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// Names in a folder, to see that no temporary file is left behind.
std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting lets tests compare against a written-out list. Names
    // starting with a dot are listed too.
    std::sort(names.begin(), names.end());
    return names;
}

// GoogleTest makes a new fixture for each test, so system, log and folder start afresh every time.
class BatteryRamTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() /
                   ("varnix_battery_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        // Log lines go to m_log, where the tests search for them. TearDown resets the stream to
        // null before m_log is destroyed with the fixture.
        SetLogStream(&m_log);
        m_system.BuildComponents();
    }
    void TearDown() override {
        m_system.m_cartridge->Unload();
        m_system.DestroyComponents();
        SetLogStream(nullptr);
        fs::remove_all(m_folder);
    }

    // A mapper-0 cartridge, with 8 KB of battery RAM when `battery`.
    void LoadCartridge(bool battery) {
        std::vector<uint8_t> image(16 + 16384 + 8192, 0);
        // iNES header: byte 4 counts 16 KB program banks, byte 5 counts 8 KB character banks, and
        // bit 1 of byte 6 marks a battery. One bank of each plus the 16 header bytes gives the
        // 24592 bytes of the image.
        const uint8_t header[16] = {'N', 'E', 'S', 0x1A, 1, 1, static_cast<uint8_t>(battery ? 0x02 : 0x00)};
        std::copy(header, header + 16, image.begin());
        std::istringstream stream(std::string(image.begin(), image.end()));
        ASSERT_TRUE(m_system.m_cartridge->LoadImage(stream));
    }
    // Gives the live RAM component, so a test that writes to m_data changes what CBatteryRam
    // watches, as a running game would.
    CMemory* Ram() { return GetComponentAs<CMemory>(&m_system, SLOT_PRG_RAM); }

    fs::path m_folder;
    std::ostringstream m_log;
    CSystem m_system;
};

TEST_F(BatteryRamTest, ReadsAFileOfTheRamsSizeAndLeavesOthersAlone) {
    struct Case {
        const char* name;
        size_t fileBytes;  // 0: no file
        bool read;
        // Also the expected result of Active(): a file of the wrong size turns saving off
        // altogether.
        bool written;  // a change of the RAM reaches the file
    };
    const Case cases[] = {
        {"no file yet", 0, false, true},
        {"8 KB", 8192, true, true},
        {"short", 100, false, false},
        {"one byte long", 8193, false, false},
        {"much longer", 100000, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs RAM that starts at zero again: the previous one left 0xA5 at index 5,
        // where the cases that read no file expect 0.
        LoadCartridge(true);
        const fs::path sav = m_folder / "game.sav";
        fs::remove(sav);
        std::vector<uint8_t> original(c.fileBytes);
        // Byte 5 becomes 36 and byte 6 becomes 43, neither of them the 0 of untouched RAM. Even
        // the 100-byte file has byte 5, so loading part of it would show.
        for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<uint8_t>(i * 7 + 1);
        if (c.fileBytes > 0) WriteBytes(sav, original);
        // Empties the log so that a line found below belongs to this case.
        m_log.str("");

        CBatteryRam battery;
        battery.Attach(m_system, sav.string());
        EXPECT_EQ(battery.Active(), c.written);
        EXPECT_EQ(Ram()->m_data[5], c.read ? original[5] : 0);
        if (c.fileBytes > 0 && !c.read) {
            const std::string line = "- Battery RAM: nothing is kept in " + sav.string() + ": it holds " +
                                     std::to_string(c.fileBytes) + " bytes, not the 8192 of the battery RAM; it is " +
                                     "left alone and not written\n";
            EXPECT_NE(m_log.str().find(line), std::string::npos) << m_log.str();
        }
        Ram()->m_data[5] = 0xA5;
        std::string error;
        // Detach reports success even when nothing was being kept; having no file to write is not
        // an error.
        EXPECT_TRUE(battery.Detach(error)) << error;
        if (c.written) {
            const std::vector<uint8_t> saved = ReadBytes(sav);
            ASSERT_EQ(saved.size(), 8192u);
            EXPECT_EQ(saved[5], 0xA5);
            if (c.read) {
                // Byte 6 was not altered in RAM, so it must have come from the file and gone back
                // unchanged.
                EXPECT_EQ(saved[6], original[6]);
            }
        } else {
            EXPECT_EQ(ReadBytes(sav), original) << "a file of another size is never written over";
        }
        EXPECT_EQ(Listing(m_folder), (std::vector<std::string>{"game.sav"})) << "no temporary file is left";
    }
}

TEST_F(BatteryRamTest, NothingIsKeptWithoutTheBatteryBitOrUntilTheRamChanges) {
    LoadCartridge(false);
    CBatteryRam battery;
    battery.Attach(m_system, (m_folder / "plain.sav").string());
    EXPECT_FALSE(battery.Active());
    std::string error;
    EXPECT_TRUE(battery.Detach(error));

    m_system.m_cartridge->Unload();
    LoadCartridge(true);
    battery.Attach(m_system, (m_folder / "game.sav").string());
    ASSERT_TRUE(battery.Active());
    // Ten seconds is far beyond both write delays, so elapsed time alone must not cause a write.
    EXPECT_TRUE(battery.Poll(10000, error));
    EXPECT_TRUE(battery.Detach(error));
    EXPECT_TRUE(Listing(m_folder).empty()) << "RAM as it started is not written";
}

TEST_F(BatteryRamTest, AChangeIsWrittenOnceTheRamStandsStillOrAtTheLatestAfterOneAndAHalfSeconds) {
    LoadCartridge(true);
    const fs::path sav = m_folder / "game.sav";
    CBatteryRam battery;
    battery.Attach(m_system, sav.string());
    std::string error;

    // One change at 1000 ms, then stillness: written half a second later.
    Ram()->m_data[0] = 1;
    // Polls run from 1000 to 1496 in steps of 16, so the last one sees 496 ms of stillness and
    // must not write yet. The poll at 1500 completes the 500.
    for (int64_t now = 1000; now < 1500; now += 16) {
        ASSERT_TRUE(battery.Poll(now, error));
        ASSERT_FALSE(fs::exists(sav)) << "at " << now << " ms";
    }
    ASSERT_TRUE(battery.Poll(1500, error));
    ASSERT_TRUE(fs::exists(sav));
    EXPECT_EQ(ReadBytes(sav)[0], 1);

    // A game writing its RAM in every pass is saved within 1.5 s all the same.
    int64_t now = 2000;
    // The RAM differs at each poll, so half a second of stillness never comes. The loop's last
    // poll is at 3488 and it leaves now at 3504, which is 1504 ms after the first change and past
    // the 1.5 s limit.
    for (uint8_t value = 2; now < 3500; now += 16, ++value) {
        Ram()->m_data[0] = value;
        ASSERT_TRUE(battery.Poll(now, error));
    }
    Ram()->m_data[0] = 0xEE;
    ASSERT_TRUE(battery.Poll(now, error));
    // Read before Detach, so the value can only have been written by Poll.
    EXPECT_EQ(ReadBytes(sav)[0], 0xEE) << "written by " << now << " ms";
    EXPECT_TRUE(battery.Detach(error));
}

TEST_F(BatteryRamTest, AFolderInTheWayIsLeftAloneAndAFailedWriteSaysWhy) {
    LoadCartridge(true);
    const fs::path blocked = m_folder / "blocked.sav";
    // The inner folder makes the obstacle non-empty, and its survival shows that nothing was
    // cleared away.
    fs::create_directories(blocked / "inside");
    CBatteryRam battery;
    battery.Attach(m_system, blocked.string());
    EXPECT_FALSE(battery.Active()) << "a folder where the file should be is not written over";
    EXPECT_NE(m_log.str().find("- Battery RAM: nothing is kept in " + blocked.string() + ": it is a folder; it is left "
                               "alone and not written\n"),
              std::string::npos)
        << m_log.str();
    EXPECT_EQ(battery.LeftAlone(), "it is a folder");
    EXPECT_TRUE(fs::is_directory(blocked / "inside"));

    // The folder for the file cannot be made: a plain file has its name.
    std::ofstream(m_folder / "plain") << "x";
    const fs::path unreachable = m_folder / "plain" / "game.sav";
    // Attaching still succeeds here because no file exists at that path yet. The trouble appears
    // only when a write tries to make the folder.
    battery.Attach(m_system, unreachable.string());
    ASSERT_TRUE(battery.Active());
    Ram()->m_data[0] = 9;
    std::string error;
    // Flush takes no time and does not wait for stillness, so the failure comes back at once.
    EXPECT_FALSE(battery.Flush(error));
    EXPECT_NE(error.find((m_folder / "plain").string()), std::string::npos) << error;
    EXPECT_NE(m_log.str().find(error), std::string::npos) << "the reason is logged too";
    EXPECT_EQ(Listing(m_folder), (std::vector<std::string>{"blocked.sav", "plain"}));
}

// The write side is CAtomicFile's (AtomicFileTest); here what the kept files
// add: the folder is made first, and reading takes only a whole regular
// file within its limit.
TEST(KeptFileTest, WritingMakesTheFolderAndReadingTakesOnlyAWholeRegularFile) {
    const fs::path folder = fs::temp_directory_path() / "varnix_keptfile";
    fs::remove_all(folder);
    const fs::path target = folder / "saves" / "game.sav";
    const std::vector<uint8_t> bytes(5000, 0x42);
    std::string error;
    // Neither the scratch folder nor "saves" exists yet, so two levels must be created before the
    // file.
    ASSERT_TRUE(WriteKeptFile(target.string(), bytes.data(), bytes.size(), error)) << error;
    EXPECT_EQ(ReadBytes(target), bytes);
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0644), 0);

    struct Case {
        const char* name;
        fs::path path;
        size_t maxBytes;
        const char* reason;  // "": read
    };
    // The limit is inclusive: 5000 bytes pass with a limit of 5000 and are refused with 4999. The
    // pipe has no writer, so an ordinary blocking open would hang the test.
    const Case cases[] = {
        {"within the limit", target, 5000, ""},
        {"longer than allowed", target, 4999, "larger than 4999 bytes"},
        {"a folder", folder, 5000, "not a regular file"},
        {"a pipe, which must not block", folder / "pipe", 5000, "not a regular file"},
        {"missing", folder / "missing", 5000, "No such file or directory"},
    };
    for (const Case& c : cases) {
        // Starts with one byte so that an empty vector after a failure shows that ReadKeptFile
        // cleared it.
        std::vector<uint8_t> read = {1};
        error.clear();
        const bool ok = ReadKeptFile(c.path.string(), c.maxBytes, read, error);
        EXPECT_EQ(ok, c.reason[0] == '\0') << c.name << ": " << error;
        if (ok) {
            EXPECT_EQ(read, bytes) << c.name;
        } else {
            EXPECT_EQ(error, "Cannot read " + c.path.string() + ": " + c.reason) << c.name;
            EXPECT_TRUE(read.empty()) << c.name;
        }
    }
    fs::remove_all(folder);
}

TEST(SavePathsTest, BesideTheCartridgeOrInTheFallbackFolder) {
    const fs::path folder = fs::temp_directory_path() / "varnix_savepaths";
    fs::remove_all(folder);
    fs::create_directories(folder / "roms");
    // The extension is replaced, not added to, whatever its case: "Zelda.NES" below loses its own
    // as well.
    EXPECT_EQ(CartridgeCompanionPath((folder / "roms" / "Zelda.nes").string(), ".sav"),
              (folder / "roms" / "Zelda.sav").string());
    EXPECT_EQ(CartridgeCompanionPath("Zelda.NES", ".state3"), "Zelda.state3") << "the working folder";

    const char* home = std::getenv("HOME");
    // Copied because getenv's pointer may no longer be valid after setenv changes HOME.
    const std::string savedHome = home != nullptr ? home : "";
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    EXPECT_EQ(FallbackSaveFolder(), (folder / "data" / "varnix" / "saves").string());
    setenv("XDG_DATA_HOME", "relative/data", 1);
    setenv("HOME", (folder / "home").c_str(), 1);
    EXPECT_EQ(FallbackSaveFolder(), (folder / "home" / ".local" / "share" / "varnix" / "saves").string())
        << "a relative XDG_DATA_HOME does not count";

    // A folder that cannot be written: read-only for an ordinary user, a
    // read-only mount where the tests run as root.
    const fs::path locked = folder / "locked";
    fs::create_directories(locked);
    ::chmod(locked.c_str(), 0555);
    bool mounted = false;
    // Root passes this check despite mode 0555, so a read-only mount is laid over the folder. The
    // next line asks again instead of relying on the mount's result.
    if (::access(locked.c_str(), W_OK) == 0)
        mounted = ::mount("tmpfs", locked.c_str(), "tmpfs", MS_RDONLY, "size=16k") == 0;
    if (::access(locked.c_str(), W_OK) != 0) {
        setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        // No file there: the tag is the hash of nothing.
        const std::string path = CartridgeCompanionPath((locked / "Metroid.nes").string(), ".sav");
        EXPECT_EQ(path, (folder / "data" / "varnix" / "saves" / ("Metroid-" + ContentTag("") + ".sav")).string());
        std::string error;
        // Creates the parent folders of the path, not the file itself.
        EXPECT_TRUE(PrepareFolderOf(path, error)) << error;
        EXPECT_TRUE(fs::is_directory(folder / "data" / "varnix" / "saves"));
    } else {
        ADD_FAILURE() << "no unwritable folder could be made; the fallback is untested";
    }
    // Unmounting comes before the chmod and remove_all below, since a read-only mount would refuse
    // both.
    if (mounted) ::umount(locked.c_str());
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", savedHome.c_str(), 1);
    ::chmod(locked.c_str(), 0755);
    fs::remove_all(folder);
}

TEST(SavePathsTest, TwoCartridgesOfOneNameInReadOnlyFoldersKeepTheirOwnSaves) {
    const fs::path folder = fs::temp_directory_path() / ("varnix_samename_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    // Each folder holds a Zelda.nes of its own contents and is then made
    // read-only: by its mode for an ordinary user, as a read-only mount for root.
    std::vector<std::string> paths;
    std::vector<fs::path> mounts;
    for (const char* name : {"one", "two"}) {
        const fs::path locked = folder / name;
        fs::create_directories(locked);
        const bool root = ::geteuid() == 0;
        // For root the mount starts out writable, because the cartridge file must be placed on it.
        // A file written before mounting would be hidden underneath. Only then is it remounted
        // read-only.
        if (root && ::mount("tmpfs", locked.c_str(), "tmpfs", 0, "size=64k") == 0) mounts.push_back(locked);
        std::ofstream(locked / "Zelda.nes") << "contents of " << name;
        // Checks that this very folder was mounted, since an entry from the first round may be in
        // the list when the second mount fails.
        if (root && !mounts.empty() && mounts.back() == locked)
            ::mount("tmpfs", locked.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k");
        ::chmod(locked.c_str(), 0555);
        if (::access(locked.c_str(), W_OK) == 0) {
            ADD_FAILURE() << "no unwritable folder could be made; the fallback is untested";
            continue;
        }
        // Both cartridges are called Zelda.nes and end up in one fallback folder, so only the tag
        // made from their contents, "contents of one" and "contents of two", keeps the paths
        // apart.
        paths.push_back(CartridgeCompanionPath((locked / "Zelda.nes").string(), ".sav"));
        EXPECT_TRUE(IsInFallbackFolder(paths.back())) << paths.back();
        EXPECT_EQ(fs::path(paths.back()).filename().string().rfind("Zelda-", 0), 0u) << paths.back();
    }
    // Stops the test before paths[0] and paths[1] are read if a folder was skipped above.
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_NE(paths[0], paths[1]);
    EXPECT_FALSE(IsInFallbackFolder((folder / "Zelda.sav").string()));
    // Unmounting first lets the chmod reach the real folders. An ordinary user then needs the
    // write permission back before remove_all can delete the Zelda.nes files inside.
    for (const fs::path& mounted : mounts) ::umount(mounted.c_str());
    for (const char* name : {"one", "two"}) ::chmod((folder / name).c_str(), 0755);
    unsetenv("XDG_DATA_HOME");
    fs::remove_all(folder);
}

}  // namespace
