#include "app/SaveState.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/SavePaths.h"
#include "cartridge/Cartridge.h"
#include "cpu/Cpu6502.h"
#include "system/Bus.h"
#include "system/Clock.h"
#include "system/Memory.h"
#include "system/StateStream.h"
#include "system/System.h"

namespace {

constexpr char MAGIC[8] = {'V', 'R', 'N', 'X', 'S', 'T', 'A', 'T'};
constexpr size_t HEADER_BYTES = 8 + 4 + 8 + 4;
constexpr size_t CHECKSUM_BYTES = 8;
constexpr int32_t END_OF_SLOTS = -1;

uint64_t Fnv1a(const uint8_t* data, size_t size, uint64_t hash = 0xcbf29ce484222325ull) {
    for (size_t i = 0; i < size; ++i) {
        hash ^= data[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

uint64_t ReadLittle(const uint8_t* bytes, int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    return value;
}

bool IsRomSlot(int slot) { return slot == SLOT_PRG_ROM || slot == SLOT_CHR_ROM; }

// Every occupied slot in slot order, each under its number. ROM blocks give
// only their bank: their contents come with the cartridge.
std::vector<uint8_t> EncodeMachine(const CSystem& system) {
    CStateWriter state;
    // Where PAL's frame skip stands.
    state.I32(system.m_skipCounter);
    for (int slot = 0; slot < SLOT_COUNT; ++slot) {
        const CSystemComponent* component = system.GetComponent(slot);
        if (component == nullptr) continue;
        state.I32(slot);
        if (IsRomSlot(slot)) {
            state.Tag("ROM ");
            state.U8(static_cast<const CMemory*>(component)->m_bank);
        } else {
            component->SaveState(state);
        }
    }
    state.I32(END_OF_SLOTS);
    return state.Data();
}

// What no one component can tell from its own part: the clock's ticks run
// ahead against the CPU's instruction, and an interrupt line held with no
// chip on the cartridge that could hold it.
bool FitsTogether(const CSystem& system) {
    const auto* clock = GetComponentAs<CClock>(&system, SLOT_CLOCK);
    if (clock != nullptr && !clock->TicksAheadFitCpu()) return false;
    const auto* cpu = GetComponentAs<C6502>(&system, SLOT_CPU);
    const bool mapperInterrupts = dynamic_cast<const CInterruptSource*>(system.GetComponent(SLOT_MAPPER)) != nullptr;
    return cpu == nullptr || !cpu->m_irqHeld || mapperInterrupts;
}

bool DecodeMachine(CSystem& system, const uint8_t* bytes, size_t size) {
    CStateReader state(bytes, size);
    const int32_t skipCounter = state.I32();
    // The counter goes round 0 to 5 between passes (PAL skips on the sixth).
    if (skipCounter < 0 || skipCounter > 5) return false;
    system.m_skipCounter = skipCounter;
    for (int slot = 0; slot < SLOT_COUNT && state.Ok(); ++slot) {
        CSystemComponent* component = system.GetComponent(slot);
        if (component == nullptr) continue;
        if (state.I32() != slot) return false;
        if (IsRomSlot(slot)) {
            state.Tag("ROM ");
            // No board banks its ROM blocks: their windows point into them.
            if (state.U8() != static_cast<CMemory*>(component)->m_bank) return false;
        } else if (!component->LoadState(state)) {
            return false;
        }
    }
    if (state.I32() != END_OF_SLOTS || !state.Ok() || !state.AtEnd()) return false;
    if (!FitsTogether(system)) return false;
    // Whatever kept cells of the old map the CPU and PPU hold are dropped.
    for (int busSlot : {SLOT_CPU_BUS, SLOT_PPU_BUS})
        if (CBus* bus = GetComponentAs<CBus>(&system, busSlot)) bus->NoteMapChange();
    return true;
}

}  // namespace

const char* StateRefusalText(StateRefusal refusal) {
    switch (refusal) {
        case StateRefusal::None: return "";
        case StateRefusal::NothingLoaded: return "Es ist keine Cartridge geladen.";
        case StateRefusal::Missing: return "In diesem Platz ist kein Zustand gespeichert.";
        case StateRefusal::Damaged: return "Die Zustandsdatei ist besch\xC3\xA4" "digt oder unvollst\xC3\xA4" "ndig.";
        case StateRefusal::OtherVersion: return "Der Zustand stammt aus einer anderen Version von Varnix.";
        case StateRefusal::OtherCartridge: return "Der Zustand geh\xC3\xB6rt zu einer anderen Cartridge.";
    }
    return "";
}

const char* StateRefusalReason(StateRefusal refusal) {
    switch (refusal) {
        case StateRefusal::None: return "";
        case StateRefusal::NothingLoaded: return "no cartridge is loaded";
        case StateRefusal::Missing: return "the file does not exist";
        case StateRefusal::Damaged: return "the file is damaged or incomplete";
        case StateRefusal::OtherVersion: return "it was saved by another version of Varnix";
        case StateRefusal::OtherCartridge: return "it belongs to another cartridge";
    }
    return "";
}

uint64_t CartridgeHash(const CSystem& system) {
    const CCartridge& cartridge = *system.m_cartridge;
    uint64_t hash = Fnv1a(cartridge.m_header + 4, 4);
    for (int slot : {SLOT_PRG_ROM, SLOT_CHR_ROM}) {
        const CMemory* rom = GetComponentAs<CMemory>(&system, slot);
        if (rom != nullptr) hash = Fnv1a(rom->m_data.get(), rom->m_size, hash);
    }
    return hash;
}

std::vector<uint8_t> EncodeState(const CSystem& system) {
    const std::vector<uint8_t> machine = EncodeMachine(system);
    CStateWriter file;
    file.Bytes(reinterpret_cast<const uint8_t*>(MAGIC), sizeof MAGIC);
    file.U32(SAVE_STATE_VERSION);
    file.U64(CartridgeHash(system));
    file.U32(static_cast<uint32_t>(machine.size()));
    file.Bytes(machine.data(), machine.size());
    file.U64(Fnv1a(file.Data().data(), file.Data().size()));
    return file.Data();
}

StateRefusal DecodeState(CSystem& system, const uint8_t* bytes, size_t size) {
    if (!system.m_cartridge->m_loaded) return StateRefusal::NothingLoaded;
    if (size < HEADER_BYTES + CHECKSUM_BYTES || std::memcmp(bytes, MAGIC, sizeof MAGIC) != 0) return StateRefusal::Damaged;
    const uint64_t length = ReadLittle(bytes + 20, 4);
    if (length != size - HEADER_BYTES - CHECKSUM_BYTES) return StateRefusal::Damaged;
    if (ReadLittle(bytes + size - CHECKSUM_BYTES, 8) != Fnv1a(bytes, size - CHECKSUM_BYTES)) return StateRefusal::Damaged;
    // Checked after the checksum: a damaged file should not pass for another version's.
    if (ReadLittle(bytes + 8, 4) != SAVE_STATE_VERSION) return StateRefusal::OtherVersion;
    if (ReadLittle(bytes + 12, 8) != CartridgeHash(system)) return StateRefusal::OtherCartridge;

    // A part that passes the checksum yet does not fit the machine (written
    // by hand, say) is only found while loading: the machine as it was is
    // kept aside and put back then.
    const std::vector<uint8_t> before = EncodeMachine(system);
    if (DecodeMachine(system, bytes + HEADER_BYTES, static_cast<size_t>(length))) return StateRefusal::None;
    DecodeMachine(system, before.data(), before.size());
    return StateRefusal::Damaged;
}

std::string StateSlotPath(const std::string& cartridgePath, int slot) {
    return CartridgeCompanionPath(cartridgePath, ".state" + std::to_string(slot));
}

bool SaveStateFile(const CSystem& system, const std::string& path, std::string& error) {
    const std::vector<uint8_t> bytes = EncodeState(system);
    return WriteKeptFile(path, bytes.data(), bytes.size(), error);
}

StateRefusal LoadStateFile(CSystem& system, const std::string& path, std::string* readError) {
    if (!system.m_cartridge->m_loaded) return StateRefusal::NothingLoaded;
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return StateRefusal::Missing;
    std::vector<uint8_t> bytes;
    std::string reason;
    if (!ReadKeptFile(path, SAVE_STATE_MAX_BYTES, bytes, reason)) {
        if (readError != nullptr) *readError = reason;
        return StateRefusal::Damaged;
    }
    return DecodeState(system, bytes.data(), bytes.size());
}
