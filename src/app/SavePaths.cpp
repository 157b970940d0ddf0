#include "app/SavePaths.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::string FallbackSaveFolder() {
    // The XDG rule: a relative value is to be ignored.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    fs::path base;
    if (dataHome != nullptr && dataHome[0] == '/') {
        base = dataHome;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] == '\0') return {};
        base = fs::path(home) / ".local" / "share";
    }
    return (base / "varnix" / "saves").string();
}

std::string CartridgeCompanionPath(const std::string& cartridgePath, const std::string& suffix) {
    const fs::path cartridge(cartridgePath);
    const std::string name = cartridge.stem().string() + suffix;
    fs::path folder = cartridge.parent_path();
    if (folder.empty()) folder = ".";
    // Writing needs both the right to add entries and to pass through.
    if (::access(folder.c_str(), W_OK | X_OK) == 0) return (cartridge.parent_path() / name).string();
    const std::string fallback = FallbackSaveFolder();
    if (fallback.empty()) return (cartridge.parent_path() / name).string();
    return (fs::path(fallback) / name).string();
}

bool PrepareFolderOf(const std::string& path, std::string& error) {
    const fs::path folder = fs::path(path).parent_path();
    if (folder.empty()) return true;
    std::error_code failure;
    fs::create_directories(folder, failure);
    if (failure) {
        error = "Cannot create the folder " + folder.string() + ": " + failure.message();
        return false;
    }
    return true;
}
