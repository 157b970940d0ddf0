/*
 * Finds the first .nes entry of a zip archive with libzip and unpacks it into memory.
 * ReadFirstImage checks the archive's file size before libzip opens it, then the number of
 * entries, then the entry's declared size, and last the bytes that really come out. The first
 * entry with a fitting name decides: if it fails, no later one is tried. Smart pointers release
 * the libzip handles on every return.
 */
#include "app/ZipCartridge.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace ZipCartridge {

namespace {

bool EndsWithNoCase(const std::string& text, const std::string& ending) {
    if (text.size() < ending.size()) return false;
    // Compared from the last character backwards; the size test above keeps the reverse walk
    // inside `text`. tolower is undefined for negative values, hence the casts to unsigned char.
    return std::equal(ending.rbegin(), ending.rend(), text.rbegin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

struct ArchiveCloser {
    // Discarding closes the archive without writing anything back, which fits one opened for
    // reading.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct FileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Rounds down to whole units of 2^20 bytes: 64u << 20 gives "64 MB".
std::string Megabytes(uint64_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

}  // namespace

bool IsZipPath(const std::string& path) { return EndsWithNoCase(path, ".zip"); }

bool ReadFirstImage(const std::string& path, std::vector<uint8_t>& image, std::string& entryName,
                    std::string& reason) {
    image.clear();
    entryName.clear();
    struct stat status {};
    // stat follows links, so a link to an archive works, while a folder, pipe or device is refused
    // before libzip touches it.
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        reason = "The archive cannot be read.";
        return false;
    }
    if (static_cast<uint64_t>(status.st_size) > ARCHIVE_MAX_BYTES) {
        reason = "The archive is larger than " + Megabytes(ARCHIVE_MAX_BYTES) + ".";
        return false;
    }
    int error = 0;
    // ZIP_CHECKCONS makes libzip compare the archive's own records with each other and refuse it
    // when they disagree.
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (archive == nullptr) {
        zip_error_t details;
        zip_error_init_with_code(&details, error);
        reason = std::string("This is not a readable zip archive (") + zip_error_strerror(&details) + ").";
        zip_error_fini(&details);
        return false;
    }
    const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
    if (entries < 0 || static_cast<uint64_t>(entries) > ENTRIES_MAX) {
        reason = "The archive holds too many entries.";
        return false;
    }
    for (zip_int64_t index = 0; index < entries; ++index) {
        zip_stat_t entry;
        zip_stat_init(&entry);
        if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(index), 0, &entry) != 0) continue;
        if ((entry.valid & ZIP_STAT_NAME) == 0 || entry.name == nullptr) continue;
        const std::string name = entry.name;
        // The entry for a folder ends in '/', so a folder called "x.nes/" does not match.
        if (!EndsWithNoCase(name, ".nes")) continue;
        // Set before the checks that follow, so after a failure it still names the entry at fault.
        entryName = name;
        // An early refusal that spares the unpacking; an entry without a declared size goes on to
        // the bound in the loop.
        if ((entry.valid & ZIP_STAT_SIZE) != 0 && entry.size > IMAGE_MAX_BYTES) {
            reason = "The .nes file in the archive would unpack to " + std::to_string(entry.size) +
                     " bytes, more than " + Megabytes(IMAGE_MAX_BYTES) + ".";
            return false;
        }
        // An encrypted entry fails here, as no password is set. `file` is declared after `archive`
        // and so is closed before it.
        std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(index), 0));
        if (file == nullptr) {
            reason = std::string("The .nes file in the archive cannot be unpacked (") +
                     zip_strerror(archive.get()) + ").";
            return false;
        }
        // Read by the bound, not by the declared size: a damaged or hostile
        // archive may unpack to far more than it says.
        constexpr size_t CHUNK = 64 * 1024;
        while (true) {
            const size_t before = image.size();
            // Exactly IMAGE_MAX_BYTES is still allowed: one more read must then return 0, and a
            // single further byte ends up here.
            if (before > IMAGE_MAX_BYTES) {
                // The swap gives the memory back, where clear() would keep the capacity.
                std::vector<uint8_t>().swap(image);
                reason = "The .nes file in the archive unpacks to more than " + Megabytes(IMAGE_MAX_BYTES) + ".";
                return false;
            }
            // Grown by doubling, but never past the bound and one chunk.
            if (image.capacity() < before + CHUNK)
                image.reserve(std::min<size_t>(std::max(image.capacity() * 2, before + CHUNK), IMAGE_MAX_BYTES + CHUNK));
            // Room for a full chunk, cut to what arrived after the read. The capacity goes 64 KB,
            // 128 KB, 256 KB and so on, so the bytes are copied only a few times.
            image.resize(before + CHUNK);
            const zip_int64_t got = zip_fread(file.get(), image.data() + before, CHUNK);
            if (got < 0) {
                std::vector<uint8_t>().swap(image);
                reason = std::string("The .nes file in the archive is damaged (") + zip_file_strerror(file.get()) + ").";
                return false;
            }
            image.resize(before + static_cast<size_t>(got));
            // Only 0 is the end of the entry; a read shorter than CHUNK just adds less.
            if (got == 0) break;
        }
        return true;
    }
    reason = "The archive holds no .nes file.";
    return false;
}

}  // namespace ZipCartridge
