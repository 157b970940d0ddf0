/*
 * Picks a free file name beside the saves and writes one game picture there as a PNG. WritePng
 * turns the pixels into packed RGB bytes and lets the encoder hand its output to a CAtomicFile,
 * which becomes the real file only at Commit.
 */
#include "app/Screenshot.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "app/AtomicFile.h"
#include "app/SavePaths.h"

#ifdef VARNIX_HAVE_STB
#include <stb_image_write.h>
#endif

namespace Screenshot {

std::string NextPath(const std::string& cartridgePath) {
    for (int number = 1; number <= NUMBER_MAX; ++number) {
        const std::string path = CartridgeCompanionPath(cartridgePath, "-" + std::to_string(number) + ".png");
        std::error_code failure;
        // symlink_status looks at the link itself, so a link whose target is gone still counts as
        // a taken name.
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, failure))) return path;
    }
    return {};
}

bool WritePng(const std::string& path, const uint32_t* pixels, std::string& error) {
#ifdef VARNIX_HAVE_STB
    std::vector<uint8_t> rgb(static_cast<size_t>(WIDTH) * HEIGHT * 3);
    for (size_t i = 0; i < static_cast<size_t>(WIDTH) * HEIGHT; ++i) {
        // The top byte is dropped: 0x00123456 becomes the bytes 0x12, 0x34, 0x56.
        rgb[i * 3] = static_cast<uint8_t>(pixels[i] >> 16);
        rgb[i * 3 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
        rgb[i * 3 + 2] = static_cast<uint8_t>(pixels[i]);
    }
    if (!PrepareFolderOf(path, error)) return false;
    CAtomicFile file(path, CAtomicFile::Target::FileOnly);
    if (!file.Open()) {
        error = file.Error();
        return false;
    }
    const int encoded = stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            static_cast<CAtomicFile*>(context)->Write(data, static_cast<size_t>(size));
        },
        &file, WIDTH, HEIGHT, 3, rgb.data(), WIDTH * 3);
    // Returning before Commit means that a failed encoding never takes the place of the file at
    // `path`.
    if (encoded == 0) {
        error = "Cannot write " + path + ": the picture could not be encoded";
        return false;
    }
    if (!file.Commit()) {
        error = file.Error();
        return false;
    }
    return true;
#else
    (void)pixels;
    error = "Cannot write " + path + ": this build cannot write PNG files";
    return false;
#endif
}

}  // namespace Screenshot
