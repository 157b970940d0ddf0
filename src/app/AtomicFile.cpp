#include "app/AtomicFile.h"

#include <fcntl.h>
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

bool CAtomicFile::Open() {
    if (m_file != nullptr || Failed()) return !Failed();
    if (m_path.empty()) return Fail(ENOENT);
    m_finalPath = ThroughLinks(m_path);
    struct stat target {};
    if (stat(m_finalPath.c_str(), &target) == 0) {
        if (S_ISDIR(target.st_mode)) return Fail(EISDIR);
        // Renaming over a device or a pipe would put a file in its place.
        if (!S_ISREG(target.st_mode) && m_target == Target::FileOnly) return Fail("not a regular file");
        if (!S_ISREG(target.st_mode)) {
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
    }
    // A hidden name in the target's folder: ".NAME.XXXXXX".
    std::string pattern = FolderOf(m_finalPath) + "." + NameOf(m_finalPath) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) return Fail(errno);
    m_temporaryPath = name.data();
    // mkstemp makes the file private; the finished file gets the permissions
    // any new file gets.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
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
