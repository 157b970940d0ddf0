/*
 * Checks on a real file system that CAtomicFile either delivers all the bytes or leaves the
 * target's name as it was. Each test builds a scratch folder under the temp directory, sends bytes
 * through WriteAll, then looks at the folder from outside: contents, file type, permission bits
 * and leftover names. Two of the tests run their scenes for both FileOnly and FileOrStream. The
 * umask belongs to the whole process, so the tests that set it put it back near their end.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/AtomicFile.h"

namespace fs = std::filesystem;

namespace {

// Stream buffer iterators copy raw bytes without skipping whitespace. A file that cannot be opened
// gives an empty vector, so a comparison with expected bytes fails instead of throwing.
std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The temporary stream closes at the end of the statement, so the text is in the file before the
// caller's next line runs.
void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string KindName(CAtomicFile::Target target) {
    return target == CAtomicFile::Target::FileOnly ? "kept file" : "output";
}

// Writes `bytes` the way every writer does: open, write, commit.
bool WriteAll(CAtomicFile& file, const std::vector<uint8_t>& bytes) {
    // Short-circuiting keeps the order: a failed Open skips Write, and a failed Write skips
    // Commit, so nothing is committed from a partial write. The caller asks Error() for the
    // reason.
    return file.Open() && file.Write(bytes.data(), bytes.size()) && file.Commit();
}

// Whatever stands at a target's name, and what must stand there after a
// write: the new bytes when it succeeded, else what was there before. A
// device or pipe is never replaced by a file, a link never by its target's
// contents, and no temporary file is left in the folder.
TEST(AtomicFileTest, WritesWholeOrNotAtAllWhateverStandsAtTheName) {
    // The name is the same in every run, which lets the loop below find and unmount what an
    // interrupted run left.
    const fs::path root = fs::temp_directory_path() / "varnix_atomicfile";
    // With a known mask, the permission check below does not depend on the shell that started the
    // tests: 0666 under 022 gives 0644.
    const mode_t savedMask = umask(022);
    // 65536 bytes, eight times the 8 KB disk of the last case, so they cannot fit there.
    const std::vector<uint8_t> bytes(64 * 1024, 0x42);
    // Set by the FIFO case through its captured reference and closed at the end of that round; -1
    // means no reader is open.
    int pipeReader = -1;

    struct Case {
        const char* name;
        // Sets the scene in `folder`; the target's path, or empty when this
        // machine cannot set it (no tmpfs, no device nodes).
        std::function<fs::path(const fs::path& folder)> make;
        // Other text is the tail of the expected Error() message, after the path. nullptr leaves
        // the case out for that target, as for the FIFO with FileOrStream.
        const char* outputError;  // "": written
        const char* keptError;
    };
    const Case cases[] = {
        {"a new file", [](const fs::path& f) { return f / "out.bin"; }, "", ""},
        {"an earlier file",
         [](const fs::path& f) {
             WriteText(f / "out.bin", "earlier");
             return f / "out.bin";
         },
         "", ""},
        {"a link to an earlier file",
         [](const fs::path& f) {
             WriteText(f / "real.bin", "earlier");
             fs::create_symlink("real.bin", f / "out.bin");
             return f / "out.bin";
         },
         "", ""},
        {"a missing folder", [](const fs::path& f) { return f / "no" / "such.bin"; }, "No such file or directory",
         "No such file or directory"},
        {"a folder in the way",
         [](const fs::path& f) {
             fs::create_directories(f / "out.bin" / "inside");
             return f / "out.bin";
         },
         "Is a directory", "Is a directory"},
        // With a reader on the other end, so that a fault that wrote to it
        // shows as a write instead of waiting for one. Outputs to a pipe:
        // below.
        {"a FIFO",
         [&pipeReader](const fs::path& f) {
             if (mkfifo((f / "out.bin").c_str(), 0644) != 0) return fs::path();
             // O_NONBLOCK lets the read end open at once. A blocking open would wait for a writer,
             // and the writer comes later in this same thread.
             pipeReader = open((f / "out.bin").c_str(), O_RDONLY | O_NONBLOCK);
             return f / "out.bin";
         },
         nullptr, "not a regular file"},
        // A node of its own, never one in /dev: a fault that renamed over
        // it must not cost the machine its device.
        {"a full device",
         [](const fs::path& f) {
             // On Linux, character device 1:7 fails every write with "No space left on device".
             // Making a node needs privileges, so for an ordinary user mknod fails and the empty
             // path skips the case.
             return mknod((f / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0 ? f / "full" : fs::path();
         },
         "No space left on device", "not a regular file"},
        {"a disk that fills up",
         [](const fs::path& f) {
             // The mount covers the folder itself, so anything created beside the target also
             // lands on the 8 KB disk. The earlier text goes in after mounting, or the mount would
             // hide it.
             if (mount("tmpfs", f.c_str(), "tmpfs", 0, "size=8k") != 0) return fs::path();
             WriteText(f / "out.bin", "earlier");
             return f / "out.bin";
         },
         "No space left on device", "No space left on device"},
    };
    for (const Case& c : cases) {
        for (CAtomicFile::Target target : {CAtomicFile::Target::FileOrStream, CAtomicFile::Target::FileOnly}) {
            const char* expectedError = target == CAtomicFile::Target::FileOnly ? c.keptError : c.outputError;
            if (expectedError == nullptr) continue;
            const std::string what = std::string(c.name) + ", " + KindName(target);
            const fs::path folder = root / "case";
            // Must come before remove_all, which cannot delete a folder that is still a mount
            // point. The result is ignored because usually nothing is mounted.
            umount2(folder.c_str(), MNT_DETACH);  // left by a run that stopped short
            fs::remove_all(folder);
            fs::create_directories(folder);
            const fs::path path = c.make(folder);
            if (path.empty()) {
                std::printf("(skipped %s: not possible here)\n", what.c_str());
                continue;
            }
            std::error_code ignored;
            // symlink_status looks at the name itself, while is_regular_file follows links. For
            // the link case, before is a symlink and earlierFile is still true, so both the link
            // and the contents behind it are checked.
            const fs::file_type before = fs::symlink_status(path, ignored).type();
            const bool earlierFile = fs::is_regular_file(path, ignored);
            const std::vector<uint8_t> earlier = earlierFile ? ReadBytes(path) : std::vector<uint8_t>();

            std::string error;
            bool written = false;
            {
                // The inner block ends the object's life before the folder is inspected, so its
                // destructor has already run. The error text is copied out first.
                CAtomicFile file(path.string(), target);
                written = WriteAll(file, bytes);
                error = file.Error();
            }
            const bool expectWritten = expectedError[0] == '\0';
            EXPECT_EQ(written, expectWritten) << what << ": " << error;
            if (expectWritten) {
                EXPECT_EQ(ReadBytes(path), bytes) << what;
                EXPECT_TRUE(error.empty()) << what;
            } else {
                EXPECT_EQ(error, "Cannot write " + path.string() + ": " + expectedError) << what;
                if (earlierFile) {
                    EXPECT_EQ(ReadBytes(path), earlier) << what << ": the earlier file stays as it was";
                }
            }
            const fs::file_type after = fs::symlink_status(path, ignored).type();
            // Only a successful write to a free name may change the type, to a regular file. For
            // "a missing folder", before is not_found and written is false, so not_found is
            // expected again.
            EXPECT_EQ(after, before == fs::file_type::not_found && written ? fs::file_type::regular : before) << what;
            if (before == fs::file_type::not_found && written) {
                // A temporary file created with mode 0600 and renamed unchanged would fail here.
                EXPECT_EQ(fs::status(path).permissions() & fs::perms::others_read, fs::perms::others_read)
                    << what << ": an ordinary document";
            }
            // Temporary names start with a dot, and none of the scenes creates such a name itself.
            for (const auto& entry : fs::directory_iterator(folder)) {
                EXPECT_NE(entry.path().filename().string().front(), '.') << what << ": left " << entry.path();
            }
            umount2(folder.c_str(), MNT_DETACH);
            if (pipeReader >= 0) close(pipeReader);
            pipeReader = -1;
        }
    }
    umask(savedMask);
    fs::remove_all(root);
}

TEST(AtomicFileTest, AnOutputToAPipeIsWrittenDirectly) {
    const fs::path folder = fs::temp_directory_path() / "varnix_atomicfile_pipe";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path pipe = folder / "out.fifo";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);

    // No target is passed, so this also checks that the default one accepts a pipe.
    CAtomicFile file(pipe.string());
    EXPECT_TRUE(WriteAll(file, {'s', 'o', 'u', 'n', 'd'})) << file.Error();
    char received[8] = {};
    // The five bytes fit in the pipe's buffer, so the write above could finish before anyone read.
    // The array has eight zeroed places, so the three unused ones end the string.
    EXPECT_EQ(read(reader, received, sizeof received), 5);
    EXPECT_EQ(std::string(received), "sound");
    close(reader);
    EXPECT_TRUE(fs::is_fifo(pipe)) << "the pipe stays";
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    fs::remove_all(folder);
}

// The file replaced keeps its permissions, also the one a link names; a
// read-only file is refused with the reason and left as it was.
TEST(AtomicFileTest, AReplacedFileKeepsItsModeAndAReadOnlyOneStays) {
    const fs::path folder = fs::temp_directory_path() / ("varnix_atomicfile_modes_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const mode_t savedMask = umask(022);
    // A new file would get 0644 here, and none of the replaced modes equals that, so a match shows
    // the old mode was carried over. Root could write to a 0444 file, yet no exception is made for
    // it: the refusal has to come from the mode bits.
    const struct {
        mode_t mode;
        bool throughLink;
        bool replaced;
    } cases[] = {
        {0600, false, true}, {0640, false, true}, {0604, false, true}, {0755, false, true},
        {0600, true, true},  {0444, false, false}, {0400, false, false}, {0444, true, false},
    };
    for (const auto& c : cases) {
        for (CAtomicFile::Target target : {CAtomicFile::Target::FileOnly, CAtomicFile::Target::FileOrStream}) {
            // to_string prints the mode in decimal, so 0600 appears as 384 in a failure message.
            const std::string what = KindName(target) + " of mode " + std::to_string(c.mode) +
                                     (c.throughLink ? " through a link" : "");
            const fs::path file = folder / "game.sav";
            const fs::path link = folder / "link.sav";
            // Deleting depends on the folder's permissions, so a read-only file from the previous
            // round goes too. Without this, an ordinary user's WriteText could not reopen it.
            fs::remove(file);
            fs::remove(link);
            WriteText(file, "earlier");
            // chmod ignores the umask, so the file gets exactly the mode in the table.
            ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
            if (c.throughLink) fs::create_symlink(file, link);
            const fs::path named = c.throughLink ? link : file;
            CAtomicFile atomic(named.string(), target);
            EXPECT_EQ(WriteAll(atomic, {'n', 'e', 'w'}), c.replaced) << what;
            struct stat status {};
            ASSERT_EQ(stat(file.c_str(), &status), 0) << what;
            // The mask drops the file type bits, which st_mode also holds.
            EXPECT_EQ(status.st_mode & 07777, c.mode) << what;
            const std::vector<uint8_t> now = {'n', 'e', 'w'}, earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
            EXPECT_EQ(ReadBytes(file), c.replaced ? now : earlier) << what;
            if (c.throughLink) {
                EXPECT_TRUE(fs::is_symlink(link)) << what;
            }
            if (!c.replaced) {
                EXPECT_EQ(atomic.Error(), "Cannot write " + named.string() + ": the file is read-only; it is left as it is")
                    << what;
            }
            EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), c.throughLink ? 2 : 1)
                << what << ": no temporary file left";
        }
    }
    // A new file gets what the mask leaves of 0666.
    const fs::path fresh = folder / "fresh.state";
    CAtomicFile atomic(fresh.string(), CAtomicFile::Target::FileOnly);
    ASSERT_TRUE(WriteAll(atomic, {1}));
    EXPECT_EQ(fs::status(fresh).permissions(), fs::perms(0644));
    umask(savedMask);
    fs::remove_all(folder);
}

// Names up to the longest a folder takes can be written: the temporary name
// is cut to fit.
TEST(AtomicFileTest, NamesUpToTheLongestAreWritten) {
    const fs::path folder = fs::temp_directory_path() / ("varnix_atomicfile_long_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
    // Keeps the lengths below positive, and also catches the -1 that pathconf returns when it has
    // no answer: 17 - 9 - 4 still leaves 4 bytes before ".png".
    ASSERT_GT(longest, 16);
    // A temporary name adds 8 bytes: a leading dot, another dot and six characters. With a limit
    // of 255, a name of 247 bytes just fits with them, and 248 is the first that needs cutting.
    for (long length : {longest - 9L, longest - 8L, longest - 7L, longest - 1L, longest}) {
        for (const char* filler : {"x", "\xC3\xA4"}) {
            std::string name;
            while (name.size() + std::string(filler).size() <= static_cast<size_t>(length) - 4) name += filler;
            // Fills the byte a two-byte filler cannot. For 255 bytes, 251 come before ".png": 125
            // two-byte characters make 250, and one 'y' completes them.
            name += std::string(static_cast<size_t>(length) - 4 - name.size(), 'y') + ".png";
            ASSERT_EQ(name.size(), static_cast<size_t>(length));
            const std::string what = std::to_string(length) + " bytes of " + (filler[0] == 'x' ? "ASCII" : "UTF-8");
            // Round 0 creates the file and round 1 replaces it; the second byte tells which write
            // is on disk.
            for (int round = 0; round < 2; ++round) {
                CAtomicFile file((folder / name).string());
                EXPECT_TRUE(WriteAll(file, {'p', static_cast<uint8_t>(round)})) << what << ": " << file.Error();
                EXPECT_EQ(ReadBytes(folder / name), (std::vector<uint8_t>{'p', static_cast<uint8_t>(round)})) << what;
            }
            EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << what;
            fs::remove(folder / name);
        }
    }
    fs::remove_all(folder);
}

// What a killed writer left under the target's temporary names is removed
// by the next write of that target; a temporary file whose writer still
// holds it locked, and files of other names, stay.
TEST(AtomicFileTest, StaleTemporaryFilesOfTheTargetAreRemoved) {
    const fs::path folder = fs::temp_directory_path() / ("varnix_atomicfile_stale_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    // Only a leading dot, the target's name, a dot and exactly six characters count as its
    // temporary name. ".longer1" has seven, and the last name lacks the leading dot.
    for (const char* name : {".out.txt.a1B2c3", ".out.txt.zzzzzz", ".out.txt.held00", ".out.txt.longer1",
                             ".other.txt.a1B2c3", "out.txt.a1B2c3"})
        WriteText(folder / name, "left");
    // flock locks belong to the open file description, not the process, so this lock also holds
    // against a second open made by CAtomicFile in the same process.
    const int held = open((folder / ".out.txt.held00").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0) << "a writer at work";
    CAtomicFile file((folder / "out.txt").string());
    ASSERT_TRUE(WriteAll(file, {'t'})) << file.Error();
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted before comparing.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".other.txt.a1B2c3", ".out.txt.held00", ".out.txt.longer1", "out.txt",
                                              "out.txt.a1B2c3"}));
    close(held);
    fs::remove_all(folder);
}

}  // namespace
