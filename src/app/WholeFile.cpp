#include "app/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

std::string Failure(const std::string& path, const char* what, int error) {
    return "Cannot " + std::string(what) + " " + path + ": " + std::strerror(error);
}

bool WriteAll(int descriptor, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(descriptor, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

bool WriteWholeFile(const std::string& requestedPath, const uint8_t* data, size_t size, std::string& error) {
    // A link is followed, so that the file it names gets the new contents
    // and the link stays.
    std::string path = requestedPath;
    std::error_code linkError;
    if (std::filesystem::is_symlink(path, linkError)) {
        const std::filesystem::path target = std::filesystem::weakly_canonical(path, linkError);
        if (!linkError) path = target.string();
    }
    // Only a regular file is replaced: the rename would put a file in the
    // place of a device, a pipe or a folder.
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        error = "Cannot write " + requestedPath + ": not a regular file";
        return false;
    }
    // Beside the target, so that the rename stays within one file system.
    std::string temporary = path + ".XXXXXX";
    const int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0) {
        error = Failure(requestedPath, "write", errno);
        return false;
    }
    bool ok = WriteAll(descriptor, data, size) && ::fsync(descriptor) == 0;
    int failure = errno;
    // mkstemp makes the file readable by its owner only; a saved game is an
    // ordinary document.
    if (ok) ::fchmod(descriptor, 0644);
    if (::close(descriptor) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        failure = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        error = Failure(requestedPath, "write", failure);
    }
    return ok;
}

bool ReadWholeFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& data, std::string& error) {
    data.clear();
    // Not blocking on a pipe or device that stands where a file should be.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        error = Failure(path, "read", errno);
        return false;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        error = "Cannot read " + path + ": not a regular file";
        return false;
    }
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
            const int failure = errno;
            ::close(descriptor);
            data.clear();
            error = Failure(path, "read", failure);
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
    data.resize(total);
    return true;
}
