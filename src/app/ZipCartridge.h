#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Cartridges packed in a .zip archive. The archive is untrusted input like
// any image: its size, the number of its entries and the size of the image
// taken from it are bounded, a size the archive declares is never trusted
// for an allocation, and no name from inside it is ever used as a file name
// (the saves are named after the archive).
namespace ZipCartridge {

// Far beyond any cartridge of the supported boards, far below what could
// hurt the machine.
constexpr uint64_t ARCHIVE_MAX_BYTES = 64u << 20;
constexpr uint64_t IMAGE_MAX_BYTES = 8u << 20;
constexpr uint64_t ENTRIES_MAX = 65536;

// The path names a .zip file (by its extension, in any letter case).
bool IsZipPath(const std::string& path);

// Reads the first entry whose name ends in ".nes" (any letter case) into
// `image`, and its name (for the log) into `entryName`. False with the
// reason as one sentence for the user: not a zip archive, too large, no
// .nes inside, an image larger than IMAGE_MAX_BYTES (declared or as it
// unpacks), damaged or encrypted data.
bool ReadFirstImage(const std::string& path, std::vector<uint8_t>& image, std::string& entryName,
                    std::string& reason);

}  // namespace ZipCartridge
