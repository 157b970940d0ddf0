/*
 * Builds small archives with libzip in a folder of its own and checks which entry
 * ZipCartridge::ReadFirstImage hands out, which archives it refuses and with what reason. Each
 * test gets a fresh folder from SetUp; Archive writes a well-formed file there, and the byte
 * helpers then alter its sizes or data where a case needs a broken one. The reader returns the
 * image, the entry's name and the reason through its arguments.
 */
#include "app/ZipCartridge.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A 16 KB mapper-0 image: header, program ROM, character ROM.
std::vector<uint8_t> NromImage() {
    std::vector<uint8_t> image(16 + 16384 + 8192, 0);
    // The two ones stand for one 16 KB program bank and one 8 KB character bank, in step with the
    // vector's 24592 bytes; the bytes not listed are zero, which gives mapper 0.
    const uint8_t header[16] = {'N', 'E', 'S', 0x1A, 1, 1};
    std::memcpy(image.data(), header, sizeof header);
    return image;
}

class ZipCartridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() / ("varnix_zip_" + std::to_string(::getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // An archive of the given entries (name, contents), deflated unless `stored`.
    std::string Archive(const std::string& name, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries,
                        bool stored = false) {
        const std::string path = (m_folder / name).string();
        int error = 0;
        zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        // EXPECT and not ASSERT, since the fatal checks of GoogleTest need a function returning
        // void.
        EXPECT_NE(archive, nullptr);
        for (const auto& [entryName, bytes] : entries) {
            // libzip reads the buffer at zip_close: it must live until then.
            m_buffers.push_back(bytes);
            // Growing m_buffers moves the inner vectors but leaves their bytes in place, so
            // pointers handed out for earlier entries stay valid. The last 0 tells libzip not to
            // free them.
            zip_source_t* source = zip_source_buffer(archive, m_buffers.back().data(), m_buffers.back().size(), 0);
            const zip_int64_t index = zip_file_add(archive, entryName.c_str(), source, ZIP_FL_ENC_UTF_8);
            EXPECT_GE(index, 0) << entryName;
            if (stored) zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        }
        EXPECT_EQ(zip_close(archive), 0);
        m_buffers.clear();
        return path;
    }

    static std::vector<uint8_t> ReadAll(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    static void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
    // Sets the 32-bit uncompressed size in the local header and the central
    // directory entry of the archive's only entry.
    static void DeclareSize(const std::string& path, uint32_t size) {
        std::vector<uint8_t> bytes = ReadAll(path);
        // Writes little-endian, as the zip format demands: 24592, or 0x6010, becomes 10 60 00 00.
        auto put = [&](size_t at) {
            for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
        };
        // With a single entry its local header starts at byte 0, and the uncompressed size lies 22
        // bytes into it.
        put(22);  // local file header
        // Finds the central directory entry by its signature; there the size sits at offset 24.
        for (size_t at = 0; at + 4 <= bytes.size(); ++at)
            if (bytes[at] == 'P' && bytes[at + 1] == 'K' && bytes[at + 2] == 1 && bytes[at + 3] == 2) put(at + 24);
        WriteAll(path, bytes);
    }

    fs::path m_folder;
    std::vector<std::vector<uint8_t>> m_buffers;
};

TEST_F(ZipCartridgeTest, TheFirstNesInsideIsTaken) {
    std::vector<uint8_t> second = NromImage();
    // One differing byte tells the two images apart, so that a pick of the later entry fails.
    second[100] = 0x42;
    const std::string path = Archive("game.zip", {{"readme.txt", {'h', 'i'}},
                                                  {"folder/", {}},
                                                  {"roms/Game.NES", NromImage()},
                                                  {"other.nes", second}});
    std::vector<uint8_t> image;
    std::string entry;
    std::string reason;
    ASSERT_TRUE(ZipCartridge::ReadFirstImage(path, image, entry, reason)) << reason;
    EXPECT_EQ(image, NromImage());
    EXPECT_EQ(entry, "roms/Game.NES");
    EXPECT_TRUE(ZipCartridge::IsZipPath("x/GAME.Zip"));
    EXPECT_FALSE(ZipCartridge::IsZipPath("game.nes"));
}

TEST_F(ZipCartridgeTest, HostileAndBrokenArchivesAreRefusedWithTheirReason) {
    struct Case {
        const char* what;
        std::string path;
        const char* reasonPart;
    };
    std::vector<Case> cases;
    cases.push_back({"no .nes inside", Archive("none.zip", {{"game.txt", NromImage()}}), "holds no .nes file"});
    // The directory entry is there because libzip writes no file for an archive without entries.
    cases.push_back({"an empty archive", Archive("empty.zip", {{"dir/", {}}}), "holds no .nes file"});
    {
        const std::string path = (m_folder / "text.zip").string();
        WriteAll(path, {'n', 'o', 't', ' ', 'a', ' ', 'z', 'i', 'p'});
        cases.push_back({"not a zip", path, "not a readable zip archive"});
    }
    {
        const std::string path = Archive("huge.zip", {{"huge.nes", NromImage()}}, true);
        // Just below 0xFFFFFFFF, which the format reserves to point at a ZIP64 size.
        DeclareSize(path, 0xFFFFFFF0u);
        cases.push_back({"a 4 GB declared size", path, ""});
    }
    // Zeros packed from 24 MB to a few kilobytes: a zip bomb, told honestly.
    cases.push_back({"a zip bomb", Archive("bomb.zip", {{"bomb.nes", std::vector<uint8_t>(24u << 20, 0)}}),
                     "more than 8 MB"});
    {
        // The same bomb lying about its size: caught as it unpacks.
        const std::string path = Archive("liar.zip", {{"liar.nes", std::vector<uint8_t>(24u << 20, 0)}});
        // The exact size of an image from NromImage, so the declared size alone gives no ground
        // for refusal.
        DeclareSize(path, 24592);
        cases.push_back({"a zip bomb with a small declared size", path, ""});
    }
    {
        std::vector<uint8_t> bytes = ReadAll(Archive("damaged.zip", {{"game.nes", NromImage()}}));
        // The local header takes 30 bytes and the name 8, so offset 60 falls behind both. Flipping
        // all bits makes sure that the byte changes.
        bytes[60] ^= 0xFF;  // in the deflated data
        WriteAll((m_folder / "damaged.zip").string(), bytes);
        cases.push_back({"damaged data", (m_folder / "damaged.zip").string(), ""});
    }
    cases.push_back({"a missing file", (m_folder / "missing.zip").string(), "cannot be read"});
    for (const Case& c : cases) {
        std::vector<uint8_t> image;
        std::string entry;
        std::string reason;
        EXPECT_FALSE(ZipCartridge::ReadFirstImage(c.path, image, entry, reason)) << c.what;
        EXPECT_FALSE(reason.empty()) << c.what;
        EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << c.what << ": " << reason;
        // Capacity and not size, so memory reserved on the strength of a declared size counts even
        // if it is never filled. The slack is 65536 bytes.
        EXPECT_LE(image.capacity(), ZipCartridge::IMAGE_MAX_BYTES + (64u << 10)) << c.what;
    }
}

TEST_F(ZipCartridgeTest, ANameClimbingOutOfTheArchiveIsNeverAFileName) {
    const std::string path = Archive("climb.zip", {{"../../varnix_escaped.nes", NromImage()}});
    std::vector<uint8_t> image;
    std::string entry;
    std::string reason;
    ASSERT_TRUE(ZipCartridge::ReadFirstImage(path, image, entry, reason)) << reason;
    EXPECT_EQ(image, NromImage());
    // Where the name would lead if it were joined to the archive's folder, two levels up; the next
    // check looks one level up.
    EXPECT_FALSE(fs::exists(m_folder.parent_path().parent_path() / "varnix_escaped.nes"));
    EXPECT_FALSE(fs::exists(m_folder.parent_path() / "varnix_escaped.nes"));
}

}  // namespace
