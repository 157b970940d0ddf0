#include "app/AtomicFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// The folder part of a path, with its trailing slash ("" for the current folder).
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a link names, so that the rename replaces that file and the link
// stays; any other path as it is.
std::string ThroughLinks(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_symlink(path, error)) return path;
    const std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
    return error ? path : target.string();
}

// The longest name the folder takes (255 on the usual file systems).
size_t LongestName(const std::string& folder) {
    const long longest = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return longest > 0 ? static_cast<size_t>(longest) : 255;
}

// Room for the dot before and the ".XXXXXX" after: a name near the limit
// is cut, at a character's start, so that its temporary name still fits.
constexpr size_t TEMPORARY_EXTRA_BYTES = 1 + 1 + 6;

std::string TemporaryStem(const std::string& folder, const std::string& name) {
    const size_t longest = LongestName(folder);
    if (name.size() + TEMPORARY_EXTRA_BYTES <= longest) return name;
    size_t keep = longest > TEMPORARY_EXTRA_BYTES ? longest - TEMPORARY_EXTRA_BYTES : 0;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    return name.substr(0, keep);
}

// Whether `path` still names the open file `fd`.
bool StillNamed(int fd, const char* path) {
    struct stat open {}, named {};
    return fstat(fd, &open) == 0 && lstat(path, &named) == 0 && open.st_ino == named.st_ino &&
           open.st_dev == named.st_dev;
}

// Removes the temporary files in `folder` named `prefix` and six more
// characters that nobody holds locked: their writers are gone (a lock goes
// with its process, however it ended).
void RemoveStaleTemporaries(const std::string& folder, const std::string& prefix) {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder.empty() ? "." : folder, error);
    if (error) return;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string path = folder + name;
        const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat status {};
        if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            StillNamed(fd, path.c_str()))
            unlink(path.c_str());
        close(fd);
    }
}

}  // namespace

CAtomicFile::CAtomicFile(std::string path, Target target) : m_path(std::move(path)), m_target(target) {}

CAtomicFile::~CAtomicFile() {
    if (!m_committed) Discard();
}

bool CAtomicFile::Fail(int error) { return Fail(std::strerror(error)); }

bool CAtomicFile::Fail(const std::string& reason) {
    if (m_error.empty()) m_error = "Cannot write " + m_path + ": " + reason;
    return false;
}

bool CAtomicFile::CheckTarget(bool& exists, unsigned& mode) {
    exists = false;
    mode = 0;
    if (Failed()) return false;
    if (m_path.empty()) return Fail(ENOENT);
    m_finalPath = ThroughLinks(m_path);
    struct stat target {};
    if (stat(m_finalPath.c_str(), &target) == 0) {
        if (S_ISDIR(target.st_mode)) return Fail(EISDIR);
        // Renaming over a device or a pipe would put a file in its place.
        if (!S_ISREG(target.st_mode) && m_target == Target::FileOnly) return Fail("not a regular file");
        if (!S_ISREG(target.st_mode)) return true;
        // The rename would replace a file its owner made read-only, and
        // root's access() allows everything: the mode bits decide.
        if ((target.st_mode & 0222) == 0) return Fail("the file is read-only; it is left as it is");
        if (access(m_finalPath.c_str(), W_OK) != 0) return Fail(errno);
        exists = true;
        mode = target.st_mode & 07777;
    }
    const std::string folder = FolderOf(m_finalPath);
    if (access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0) return Fail(errno);
    return true;
}

bool CAtomicFile::Check() {
    bool exists = false;
    unsigned mode = 0;
    return CheckTarget(exists, mode);
}

bool CAtomicFile::Open() {
    if (m_file != nullptr || Failed()) return !Failed();
    bool exists = false;
    unsigned mode = 0;
    if (!CheckTarget(exists, mode)) return false;
    struct stat target {};
    if (stat(m_finalPath.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
        // A device or a pipe: there is nothing to rename over.
        const int fd = open(m_finalPath.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return Fail(errno);
        m_file = fdopen(fd, "wb");
        if (m_file == nullptr) {
            const int error = errno;
            close(fd);
            return Fail(error);
        }
        return true;
    }
    if (!exists) {
        // A new file gets the permissions any new file gets.
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    const int fd = CreateTemporary(mode);
    if (fd < 0) return false;
    m_file = fdopen(fd, "wb");
    if (m_file == nullptr) {
        const int error = errno;
        close(fd);
        unlink(m_temporaryPath.c_str());
        m_temporaryPath.clear();
        return Fail(error);
    }
    return true;
}

int CAtomicFile::CreateTemporary(unsigned mode) {
    const std::string folder = FolderOf(m_finalPath);
    const std::string prefix = "." + TemporaryStem(folder, NameOf(m_finalPath)) + ".";
    RemoveStaleTemporaries(folder, prefix);
    // Another run's cleaner may find the new file in the moment before it is
    // locked and take it for a dead run's: a file found gone is made again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string pattern = folder + prefix + "XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int fd = mkstemp(name.data());
        if (fd < 0) {
            Fail(errno);
            return -1;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !StillNamed(fd, name.data())) {
            close(fd);
            continue;
        }
        m_temporaryPath = name.data();
        // mkstemp makes the file private; the finished file gets the mode
        // of the file it replaces.
        if (fchmod(fd, static_cast<mode_t>(mode)) != 0) {
            const int error = errno;
            close(fd);
            unlink(m_temporaryPath.c_str());
            m_temporaryPath.clear();
            Fail(error);
            return -1;
        }
        return fd;
    }
    Fail(EAGAIN);
    return -1;
}

bool CAtomicFile::Flush() {
    if (m_file == nullptr || Failed()) return false;
    if (std::fflush(m_file) != 0) return Fail(errno);
    if (std::ferror(m_file) != 0) return Fail(EIO);
    return true;
}

bool CAtomicFile::Write(const void* data, size_t size) {
    if (m_file == nullptr || Failed()) return false;
    if (size != 0 && std::fwrite(data, 1, size, m_file) != size) return Fail(errno != 0 ? errno : EIO);
    m_size += size;
    return true;
}

bool CAtomicFile::WriteAt(uint64_t offset, const void* data, size_t size) {
    if (m_file == nullptr || Failed()) return false;
    if (fseeko(m_file, static_cast<off_t>(offset), SEEK_SET) != 0) return Fail(errno);
    if (size != 0 && std::fwrite(data, 1, size, m_file) != size) return Fail(errno != 0 ? errno : EIO);
    if (fseeko(m_file, 0, SEEK_END) != 0) return Fail(errno);
    m_size = std::max<uint64_t>(m_size, offset + size);
    return true;
}

bool CAtomicFile::Truncate(uint64_t size) {
    if (m_file == nullptr || Failed()) return false;
    // Nothing to cut: also what a device or a pipe allows.
    if (size == m_size) return true;
    if (std::fflush(m_file) != 0) return Fail(errno);
    if (ftruncate(fileno(m_file), static_cast<off_t>(size)) != 0) return Fail(errno);
    if (fseeko(m_file, static_cast<off_t>(size), SEEK_SET) != 0) return Fail(errno);
    m_size = size;
    return true;
}

bool CAtomicFile::Commit() {
    if (m_file == nullptr) return Failed() ? false : Fail(EBADF);
    // Flush first: a full disk shows up here, not in the buffered writes.
    bool written = !Failed();
    if (written && std::fflush(m_file) != 0) written = Fail(errno);
    if (written && std::ferror(m_file) != 0) written = Fail(EIO);
    // The data must be on the disk before the name points to it, or a crash
    // could leave an empty file under the old name. Pipes and terminals
    // cannot be synced, which is no failure.
    if (written && !m_temporaryPath.empty() && fsync(fileno(m_file)) != 0) written = Fail(errno);
    const int closed = std::fclose(m_file);
    m_file = nullptr;
    if (written && closed != 0) written = Fail(errno);
    if (!written) {
        Discard();
        return false;
    }
    if (!m_temporaryPath.empty()) {
        if (std::rename(m_temporaryPath.c_str(), m_finalPath.c_str()) != 0) {
            Fail(errno);
            Discard();
            return false;
        }
        m_temporaryPath.clear();
    }
    m_committed = true;
    return true;
}

void CAtomicFile::Discard() {
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    if (!m_temporaryPath.empty()) {
        unlink(m_temporaryPath.c_str());
        m_temporaryPath.clear();
    }
}
