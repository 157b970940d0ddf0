// libFuzzer entry for save states. An input is one byte choosing a
// cartridge from the folder VARNIX_FUZZ_CARTRIDGES names (the images sorted
// by name, the byte taken modulo their number) followed by a state file.
// The cartridge is loaded and reset, and the state is offered twice: as it
// is, which tests the file's frame (magic, length, checksum, version,
// cartridge), and with the frame mended around the same machine part, which
// takes every mutation into the components' own loading. A refusal must
// leave the machine exactly as it was; a state that loads is run for a few
// frames, so that a field loaded out of range shows up where it is used.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/MemoryRenderer.h"
#include "app/SaveState.h"
#include "cartridge/CartridgeFuzzInput.h"
#include "system/StateStream.h"

namespace {

constexpr int PASSES_AFTER_LOAD = 2;
// The frame's layout: magic, version, cartridge hash, length, machine part,
// checksum.
constexpr size_t VERSION_OFFSET = 8;
constexpr size_t HASH_OFFSET = 12;
constexpr size_t LENGTH_OFFSET = 20;
constexpr size_t HEADER_BYTES = 24;
constexpr size_t CHECKSUM_BYTES = 8;

CVirtualCounter g_clock;
std::vector<std::vector<uint8_t>> g_cartridges;
// The input under test, kept with a finding.
const uint8_t* g_input = nullptr;
size_t g_inputSize = 0;

CSystem& FuzzSystem() {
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

void PutLittle(std::vector<uint8_t>& bytes, size_t offset, uint64_t value, int count) {
    for (int i = 0; i < count; ++i) bytes[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t Fnv1a(const uint8_t* data, size_t size) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < size; ++i) {
        hash ^= data[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// The bytes after the frame's header (and before a checksum, where the
// input is long enough to have one) wrapped in a frame that passes.
std::vector<uint8_t> MendedFrame(const CSystem& system, const uint8_t* state, size_t size) {
    const size_t partStart = std::min(size, HEADER_BYTES);
    const size_t partEnd = size >= HEADER_BYTES + CHECKSUM_BYTES ? size - CHECKSUM_BYTES : size;
    std::vector<uint8_t> file(HEADER_BYTES);
    std::memcpy(file.data(), "VRNXSTAT", 8);
    PutLittle(file, VERSION_OFFSET, SAVE_STATE_VERSION, 4);
    PutLittle(file, HASH_OFFSET, CartridgeHash(system), 8);
    PutLittle(file, LENGTH_OFFSET, partEnd - partStart, 4);
    file.insert(file.end(), state + partStart, state + partEnd);
    file.resize(file.size() + CHECKSUM_BYTES);
    PutLittle(file, file.size() - CHECKSUM_BYTES, Fnv1a(file.data(), file.size() - CHECKSUM_BYTES), 8);
    return file;
}

// Each occupied slot's own state, as its SaveState writes it.
std::vector<std::vector<uint8_t>> ComponentStates(const CSystem& system) {
    std::vector<std::vector<uint8_t>> states(SLOT_COUNT);
    for (int slot = 0; slot < SLOT_COUNT; ++slot) {
        if (slot == SLOT_PRG_ROM || slot == SLOT_CHR_ROM) continue;
        if (const CSystemComponent* component = system.GetComponent(slot)) {
            CStateWriter writer;
            component->SaveState(writer);
            states[static_cast<size_t>(slot)] = writer.Data();
        }
    }
    return states;
}

// A state the machine saved itself that loads back as another machine: a
// component's loading takes a field differently from how it was saved. The
// run goes on (the sanitizers' faults are what stops it); each slot is
// named once, with the first byte of its state that differs, and the input
// is kept as roundtrip-slot-N for a closer look.
void ReportRoundTrip(const std::vector<std::vector<uint8_t>>& first, const std::vector<std::vector<uint8_t>>& second) {
    static bool reported[SLOT_COUNT] = {};
    for (size_t slot = 0; slot < first.size(); ++slot) {
        const std::vector<uint8_t>& a = first[slot];
        const std::vector<uint8_t>& b = second[slot];
        if (a == b || reported[slot]) continue;
        reported[slot] = true;
        size_t offset = 0;
        while (offset < a.size() && offset < b.size() && a[offset] == b[offset]) ++offset;
        std::fprintf(stderr, "ROUND TRIP: slot %zu's state differs from byte %zu on (%zu and %zu bytes):", slot, offset,
                     a.size(), b.size());
        for (size_t i = offset; i < offset + 8; ++i)
            std::fprintf(stderr, " %02x/%02x", i < a.size() ? a[i] : 0, i < b.size() ? b[i] : 0);
        std::fprintf(stderr, "\n");
        const std::string name = "roundtrip-slot-" + std::to_string(slot);
        if (std::FILE* file = std::fopen(name.c_str(), "wb")) {
            std::fwrite(g_input, 1, g_inputSize, file);
            std::fclose(file);
        }
    }
}

// A state the machine saved itself is refused: a component took a field it
// refuses to load back, or ran into one. Names each slot whose own loading
// refuses its own saving, once, and keeps the input as own-refused-slot-N.
void ReportOwnStateRefused(CSystem& system, const std::vector<std::vector<uint8_t>>& states) {
    static bool reported[SLOT_COUNT] = {};
    for (int slot = 0; slot < SLOT_COUNT; ++slot) {
        const std::vector<uint8_t>& state = states[static_cast<size_t>(slot)];
        CSystemComponent* component = system.GetComponent(slot);
        if (component == nullptr || state.empty() || reported[slot]) continue;
        CStateReader reader(state.data(), state.size());
        if (component->LoadState(reader) && reader.Ok() && reader.AtEnd()) continue;
        reported[slot] = true;
        std::fprintf(stderr, "OWN STATE REFUSED: slot %d refuses the %zu bytes it saved\n", slot, state.size());
        const std::string name = "own-refused-slot-" + std::to_string(slot);
        if (std::FILE* file = std::fopen(name.c_str(), "wb")) {
            std::fwrite(g_input, 1, g_inputSize, file);
            std::fclose(file);
        }
    }
}

// Offers the state; a refusal that changed the machine stops the run.
void Offer(CSystem& system, const uint8_t* bytes, size_t size) {
    const std::vector<uint8_t> before = EncodeState(system);
    if (DecodeState(system, bytes, size) != StateRefusal::None) {
        if (EncodeState(system) != before) __builtin_trap();
        return;
    }
    auto* pad = GetComponentAs<CController>(&system, SLOT_CONTROLLER1);
    for (int pass = 0; pass < PASSES_AFTER_LOAD; ++pass) {
        for (int button = 0; button < BUTTON_COUNT; ++button) pad->m_buttons[button] = static_cast<uint8_t>(pass == 0);
        g_clock.AdvanceSeconds(1, 60);
        RunEmulationPass(system);
    }
    for (uint8_t& button : pad->m_buttons) button = 0;
    // What loaded must save again and load back as the same machine.
    const std::vector<uint8_t> saved = EncodeState(system);
    const std::vector<std::vector<uint8_t>> components = ComponentStates(system);
    if (DecodeState(system, saved.data(), saved.size()) != StateRefusal::None) {
        ReportOwnStateRefused(system, components);
        return;
    }
    if (EncodeState(system) != saved) ReportRoundTrip(components, ComponentStates(system));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* folder = std::getenv("VARNIX_FUZZ_CARTRIDGES");
    if (folder == nullptr) {
        std::fprintf(stderr, "Set VARNIX_FUZZ_CARTRIDGES to a folder of .nes images (fuzz/make_state_seeds.sh)\n");
        std::exit(1);
    }
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".nes") paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
        std::ifstream file(path, std::ios::binary);
        g_cartridges.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    if (g_cartridges.empty()) {
        std::fprintf(stderr, "No .nes images in %s\n", folder);
        std::exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    g_input = data;
    g_inputSize = size;
    CSystem& system = FuzzSystem();
    const std::vector<uint8_t>& image = g_cartridges[data[0] % g_cartridges.size()];
    CByteSpanBuffer buffer(image.data(), image.size());
    std::istream stream(&buffer);
    CCartridge* cartridge = system.m_cartridge;
    if (!cartridge->LoadImage(stream)) return 0;
    system.m_tvSystem = cartridge->m_isPal == 1 ? TV_PAL : TV_NTSC;
    system.Reset();
    Offer(system, data + 1, size - 1);
    const std::vector<uint8_t> mended = MendedFrame(system, data + 1, size - 1);
    Offer(system, mended.data(), mended.size());
    cartridge->Unload();
    return 0;
}
