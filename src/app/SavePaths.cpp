/*
 * Chooses where a cartridge's companion files lie and reads and writes them whole.
 * CartridgeCompanionPath asks the file system whether the cartridge's folder can be written and
 * otherwise builds a name from FallbackSaveFolder and ContentTag. WriteKeptFile makes the folder
 * through PrepareFolderOf and then hands the bytes to CAtomicFile, while ReadKeptFile checks type
 * and size before it reads. Failures come back as false with one line of text.
 */
#include "app/SavePaths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/AtomicFile.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFailure(const std::string& path, int error) { return "Cannot read " + path + ": " + std::strerror(error); }

}  // namespace

// A file that cannot be opened or is not regular skips the loop, leaving the start value, whose
// low half gives "84222325". A read error ends the loop early, and the tag then covers the bytes
// read so far.
std::string ContentTag(const std::string& path) {
    // FNV-1a over the file's bytes, as far as a cartridge can reach.
    uint64_t hash = 0xCBF29CE484222325ull;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor >= 0) {
        struct stat status {};
        if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
            uint8_t buffer[64 * 1024];
            uint64_t total = 0;
            while (total < CONTENT_TAG_MAX_BYTES) {
                const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
                // A signal interrupted the read before any byte came, so it is tried again.
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) break;
                for (ssize_t i = 0; i < got; ++i) hash = (hash ^ buffer[i]) * 0x100000001B3ull;
                total += static_cast<uint64_t>(got);
            }
        }
        ::close(descriptor);
    }
    char text[9];
    // Only the low 32 bits go into the name: eight digits and the closing null fill the nine
    // characters.
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(hash & 0xFFFFFFFFu));
    return text;
}

bool IsInFallbackFolder(const std::string& path) {
    const std::string fallback = FallbackSaveFolder();
    // Without the empty check, a bare "game.sav" would match an unknown fallback, as both folders
    // are then empty. Only files directly in the folder count, not those in subfolders.
    return !fallback.empty() && fs::path(path).parent_path() == fs::path(fallback);
}

std::string FallbackSaveFolder() {
    // The XDG rule: a relative value is to be ignored.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    fs::path base;
    // An empty value fails this test too and falls through to HOME.
    if (dataHome != nullptr && dataHome[0] == '/') {
        base = dataHome;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] == '\0') return {};
        base = fs::path(home) / ".local" / "share";
    }
    return (base / "varnix" / "saves").string();
}

// The folder's rights are tested anew on each call, so the same cartridge can get another path
// once they change.
std::string CartridgeCompanionPath(const std::string& cartridgePath, const std::string& suffix) {
    const fs::path cartridge(cartridgePath);
    // Only the last extension goes: "a.b.nes" with ".sav" becomes "a.b.sav".
    const std::string name = cartridge.stem().string() + suffix;
    fs::path folder = cartridge.parent_path();
    // A bare file name has no folder part, and access() fails on an empty path. The returned path
    // still goes without the "./".
    if (folder.empty()) folder = ".";
    // Writing needs both the right to add entries and to pass through.
    if (::access(folder.c_str(), W_OK | X_OK) == 0) return (cartridge.parent_path() / name).string();
    const std::string fallback = FallbackSaveFolder();
    // With no fallback known, the path beside the cartridge is returned although writing there is
    // likely to fail.
    if (fallback.empty()) return (cartridge.parent_path() / name).string();
    // One folder for the cartridges of every read-only folder: the name
    // alone could be two different games'.
    return (fs::path(fallback) / (cartridge.stem().string() + "-" + ContentTag(cartridgePath) + suffix)).string();
}

bool PrepareFolderOf(const std::string& path, std::string& error) {
    const fs::path folder = fs::path(path).parent_path();
    if (folder.empty()) return true;
    std::error_code failure;
    fs::create_directories(folder, failure);
    // The error code decides, not the return value, which is also false when the folder already
    // exists.
    if (failure) {
        error = "Cannot create the folder " + folder.string() + ": " + failure.message();
        return false;
    }
    return true;
}

bool WriteKeptFile(const std::string& path, const uint8_t* data, size_t size, std::string& error) {
    if (!PrepareFolderOf(path, error)) return false;
    CAtomicFile file(path, CAtomicFile::Target::FileOnly);
    // Each step runs only if the one before succeeded, so Commit is never reached after a failed
    // Write.
    if (file.Open() && file.Write(data, size) && file.Commit()) return true;
    error = file.Error();
    return false;
}

bool ReadKeptFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& data, std::string& error) {
    // Cleared first, so that every failure below leaves the caller with no bytes.
    data.clear();
    // Not blocking on a pipe or device that stands where a file should be.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        error = ReadFailure(path, errno);
        return false;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        error = "Cannot read " + path + ": not a regular file";
        return false;
    }
    // Refuses an oversized file before the buffer is allocated.
    if (static_cast<uint64_t>(status.st_size) > maxBytes) {
        ::close(descriptor);
        error = "Cannot read " + path + ": larger than " + std::to_string(maxBytes) + " bytes";
        return false;
    }
    // One byte more than the limit shows a file that grew meanwhile.
    data.resize(maxBytes + 1);
    size_t total = 0;
    while (total < data.size()) {
        const ssize_t got = ::read(descriptor, data.data() + total, data.size() - total);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // Saved at once, because close() may overwrite errno.
            const int failure = errno;
            ::close(descriptor);
            data.clear();
            error = ReadFailure(path, failure);
            return false;
        }
        if (got == 0) break;
        total += static_cast<size_t>(got);
    }
    ::close(descriptor);
    if (total > maxBytes) {
        data.clear();
        error = "Cannot read " + path + ": larger than " + std::to_string(maxBytes) + " bytes";
        return false;
    }
    // Cuts the buffer to what was read; an empty file succeeds with no bytes.
    data.resize(total);
    return true;
}
