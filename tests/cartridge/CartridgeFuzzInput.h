#pragma once

// One input of the cartridge-loading fuzz run, shared by the libFuzzer
// target and the deterministic mutation test of the normal test suite.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <streambuf>

#include <vector>

#include "app/EmulationPass.h"
#include "app/Renderer.h"
#include "apu/PerformanceCounter.h"
#include "cartridge/Cartridge.h"
#include "system/Bus.h"
#include "system/Controller.h"
#include "system/System.h"

// A read-only, seekable stream buffer over bytes it does not own: the image
// reaches the loader without a copy.
class CByteSpanBuffer : public std::streambuf {
public:
    CByteSpanBuffer(const uint8_t* data, size_t size) {
        // The buffer is only ever read; the cast is what std::streambuf's
        // interface asks for.
        char* begin = const_cast<char*>(reinterpret_cast<const char*>(data));
        setg(begin, begin, begin + size);
    }

protected:
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override {
        if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
        const off_type size = egptr() - eback();
        const off_type origin = direction == std::ios_base::beg   ? 0
                                : direction == std::ios_base::cur ? gptr() - eback()
                                                                  : size;
        if (offset < -origin || offset > size - origin) return pos_type(off_type(-1));
        const off_type target = origin + offset;
        setg(eback(), eback() + target, egptr());
        return pos_type(target);
    }

    pos_type seekpos(pos_type position, std::ios_base::openmode which) override {
        return seekoff(off_type(position), std::ios_base::beg, which);
    }
};

// Outputs that do nothing but lend one picture buffer: a reset per input
// should cost the cartridge's work, not the clearing of pictures.
class CNullRenderer : public CRenderer {
public:
    bool Initialize() override { return true; }
    void EndFrame() override {}
    void Present() override {}
    void GetFrameBuffer(uint32_t** bits, int* pitch) override {
        *bits = m_picture.data();
        *pitch = 256 * 4;
    }

private:
    std::vector<uint32_t> m_picture = std::vector<uint32_t>(256 * 256);
};

class CNullSoundRenderer : public CSoundRenderer {
public:
    bool Initialize() override { return true; }
    int32_t SetVolume(int32_t) override { return 0; }
    int32_t Write(const int16_t*, uint32_t count) override { return static_cast<int32_t>(count); }
    void Rewind(uint32_t) override {}
    int32_t GetPosition() override { return 0; }
};

// Every page of both buses routes to nothing or to one of the fixed
// components of slots 0-10.
inline bool BusesHoldOnlyFixedComponents(const CSystem& system) {
    const CSystemComponent* fixed[SLOT_CONTROLLER2 + 1];
    for (int slot = SLOT_CLOCK; slot <= SLOT_CONTROLLER2; ++slot) fixed[slot] = system.GetComponent(slot);
    auto isFixed = [&](const CBusComponent* component) {
        for (const CSystemComponent* candidate : fixed) {
            if (candidate == component) return true;
        }
        return false;
    };
    for (int busSlot : {SLOT_CPU_BUS, SLOT_PPU_BUS}) {
        const auto* bus = GetComponentAs<CBus>(&system, busSlot);
        for (CBusComponent* const* table : {bus->m_readComponent.data(), bus->m_writeComponent.data()}) {
            // Pages come in long runs of one component: check each run once.
            const CBusComponent* lastChecked = nullptr;
            for (int page = 0; page < bus->PageCount(); ++page) {
                const CBusComponent* component = table[page];
                if (component == nullptr || component == lastChecked) continue;
                if (!isFixed(component)) return false;
                lastChecked = component;
            }
        }
    }
    return true;
}

// How many main-loop passes to run of a loaded image, and the virtual clock
// the system paces its audio against (its m_performanceCounter), which one
// pass advances by 1/60 s so that every run of an input is the same.
struct FuzzPasses {
    int count = 0;
    CVirtualCounter* clock = nullptr;
};

// Runs the passes of the loaded image. Joypad 1 holds, in pass n, the
// buttons of the input's n-th byte from the end, one bit per button: the
// press script comes from the input, so the game's reactions to presses are
// explored too.
inline void RunFuzzPasses(CSystem& system, const uint8_t* data, size_t size, const FuzzPasses& passes) {
    auto* pad = GetComponentAs<CController>(&system, SLOT_CONTROLLER1);
    for (int pass = 0; pass < passes.count; ++pass) {
        const uint8_t buttons = static_cast<size_t>(pass) < size ? data[size - 1 - static_cast<size_t>(pass)] : 0;
        for (int button = 0; button < BUTTON_COUNT; ++button)
            pad->m_buttons[button] = static_cast<uint8_t>((buttons >> button) & 1);
        passes.clock->AdvanceSeconds(1, 60);
        RunEmulationPass(system);
    }
    for (uint8_t& button : pad->m_buttons) button = 0;
}

// Loads the bytes as an image into `system` (built, both outputs
// connected). When the load succeeds: resets the system, drives the buses
// with accesses taken from the last bytes of the input (mapper registers,
// program RAM, pattern memory, nametables), sweeps every mapped range once
// and runs the passes asked for (RunFuzzPasses). Then unloads. `loaded`
// (if given) tells whether the image loaded. False when a slot or a bus page
// still holds a component of the cartridge afterwards; memory faults are for
// the sanitizers to catch.
inline bool RunCartridgeFuzzInput(CSystem& system, const uint8_t* data, size_t size, bool* loaded = nullptr,
                                  const FuzzPasses& passes = {}) {
    CByteSpanBuffer buffer(data, size);
    std::istream image(&buffer);
    CCartridge* cartridge = system.m_cartridge;
    const bool success = cartridge->LoadImage(image);
    if (loaded != nullptr) *loaded = success;
    if (success) {
        system.m_tvSystem = cartridge->m_isPal == 1 ? TV_PAL : TV_NTSC;
        system.Reset();
        auto* cpuBus = GetComponentAs<CBus>(&system, SLOT_CPU_BUS);
        auto* ppuBus = GetComponentAs<CBus>(&system, SLOT_PPU_BUS);
        // Four bytes per access: kind, address high, address low, value.
        constexpr size_t scriptBytes = 4 * 48;
        const size_t scriptStart = size > scriptBytes ? size - scriptBytes : 0;
        for (size_t i = scriptStart; i + 4 <= size; i += 4) {
            const auto address = static_cast<uint16_t>((data[i + 1] << 8) | data[i + 2]);
            const uint8_t value = data[i + 3];
            switch (data[i] & 3) {
            case 0:
                // $5000-$5FFF as it is (cartridge registers), else $6000-$FFFF.
                cpuBus->Write(static_cast<uint16_t>((address & 0xF000) == 0x5000 ? address : address | 0x6000), value);
                break;
            case 1:
                cpuBus->Read(address);
                break;
            case 2:
                ppuBus->Write(address & 0x3FFF, value);
                break;
            default:
                ppuBus->Read(address & 0x3FFF);
                break;
            }
        }
        for (uint32_t address = 0x6000; address <= 0xFFFF; address += 0x80) cpuBus->Read(static_cast<uint16_t>(address));
        for (uint32_t address = 0; address <= 0x3FFF; address += 0x40) ppuBus->Read(static_cast<uint16_t>(address));
        if (passes.count > 0 && passes.clock != nullptr) RunFuzzPasses(system, data, size, passes);
    }
    cartridge->Unload();
    for (int slot = SLOT_MAPPER; slot < SLOT_COUNT; ++slot) {
        if (system.GetComponent(slot) != nullptr) return false;
    }
    return !cartridge->m_loaded && BusesHoldOnlyFixedComponents(system);
}
