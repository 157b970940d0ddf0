// libFuzzer entry: every input is a cartridge image handed to the loader;
// a loaded one is reset, driven through both buses, run for a few frames
// with joypad presses taken from the input, and unloaded.

#include <cstddef>
#include <cstdint>

#include "app/MemoryRenderer.h"
#include "cartridge/CartridgeFuzzInput.h"

namespace {

// Enough for the reset code, the first picture and the first presses; each
// pass costs a whole frame, so more would slow the search.
constexpr int PASSES_PER_INPUT = 3;

CVirtualCounter g_clock;

// One console for the whole run, as the program keeps one across loads.
CSystem& FuzzSystem() {
    // The memory renderer lends the PPU real pictures, so drawing runs too.
    static CMemoryRenderer video;
    static CNullSoundRenderer sound;
    static CSystem* system = [] {
        auto* built = new CSystem();
        built->m_performanceCounter = &g_clock;
        built->BuildComponents();
        built->ConnectRenderer(&video);
        built->ConnectSoundRenderer(&sound);
        return built;
    }();
    return *system;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!RunCartridgeFuzzInput(FuzzSystem(), data, size, nullptr, {PASSES_PER_INPUT, &g_clock})) __builtin_trap();
    return 0;
}
