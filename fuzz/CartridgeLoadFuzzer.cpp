// libFuzzer entry: every input is a cartridge image handed to the loader;
// a loaded one is reset, driven through both buses and unloaded.

#include <cstddef>
#include <cstdint>

#include "cartridge/CartridgeFuzzInput.h"

namespace {

// One console for the whole run, as the program keeps one across loads.
CSystem& FuzzSystem() {
    static CNullRenderer video;
    static CNullSoundRenderer sound;
    static CSystem* system = [] {
        auto* built = new CSystem();
        built->BuildComponents();
        built->ConnectRenderer(&video);
        built->ConnectSoundRenderer(&sound);
        return built;
    }();
    return *system;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!RunCartridgeFuzzInput(FuzzSystem(), data, size)) __builtin_trap();
    return 0;
}
