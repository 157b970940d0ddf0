#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "system/SystemComponent.h"
#include "system/Timeline.h"

class CAPU;
class CCartridge;
class CClock;
class CPerformanceCounter;
class CRenderer;
class CSoundRenderer;

constexpr int SLOT_CLOCK = 0;
constexpr int SLOT_CPU = 1;
constexpr int SLOT_APU = 2;
constexpr int SLOT_PPU = 3;
constexpr int SLOT_CPU_RAM = 4;
constexpr int SLOT_NAMETABLE_RAM = 5;
constexpr int SLOT_SYSTEM_IO = 6;
constexpr int SLOT_CPU_BUS = 7;
constexpr int SLOT_PPU_BUS = 8;
constexpr int SLOT_CONTROLLER1 = 9;
constexpr int SLOT_CONTROLLER2 = 10;
constexpr int SLOT_MAPPER = 11;
constexpr int SLOT_PRG_ROM = 12;
constexpr int SLOT_PRG_RAM = 13;
constexpr int SLOT_CHR_ROM = 14;
constexpr int SLOT_CHR_RAM = 15;
constexpr int SLOT_COUNT = 256;

constexpr int TV_NTSC = 1;
constexpr int TV_PAL = 2;

// The console as a container: 256 component slots with fixed roles, the
// cartridge record, and the two host outputs it is connected to.
class CSystem {
public:
    // All slots empty, no TV system chosen, no outputs, an unloaded cartridge.
    CSystem();
    // Destroys the cartridge record, which unloads a loaded cartridge, then
    // any fixed component that the teardown has not destroyed yet.
    virtual ~CSystem();

    CSystem(const CSystem&) = delete;
    CSystem& operator=(const CSystem&) = delete;

    // The previous occupant loses its m_system but is not destroyed.
    void SetComponent(int slot, CSystemComponent* component);
    CSystemComponent* GetComponent(int slot) const { return m_components[static_cast<size_t>(slot)]; }

    // Creates the fixed components in slots 0-10 and maps RAM and I/O on the CPU bus.
    void BuildComponents();
    void ConnectRenderer(CRenderer* renderer);
    void ConnectSoundRenderer(CSoundRenderer* sound);

    // Resets every occupied slot but the CPU's in slot order, then the CPU
    // (which fetches its reset vector through the mapped buses), then
    // re-initialises both outputs.
    void Reset();
    // The console's reset button: the same resets, but the CPU keeps A, X
    // and Y, moves S down by 3 and sets I instead of taking its power-up
    // values.
    void PressReset();

    // Teardown of the fixed components: slots 0-10 in slot order.
    void DestroyComponents();

    int32_t m_tvSystem = 0;
    // True during PressReset's resets.
    bool m_resetPressed = false;
    // Nothing steps it any more (every pass is one video frame, PAL's too);
    // save states still carry it, as 0.
    int32_t m_skipCounter = 0;
    CCartridge* m_cartridge = nullptr;
    std::array<CSystemComponent*, SLOT_COUNT> m_components{};
    CClock* m_clock = nullptr;
    CAPU* m_apu = nullptr;
    CRenderer* m_renderer = nullptr;
    CSoundRenderer* m_soundRenderer = nullptr;
    // The clock that audio pacing runs against; set by the shell before the
    // first Reset (the desktop's monotonic clock, a headless run's virtual
    // one). Not owned.
    CPerformanceCounter* m_performanceCounter = nullptr;
    // Where the CPU stands while it runs ahead of the other units, and the
    // interrupt deadlines they push; the units find it at their Reset.
    CTimeline m_timeline;
};

// The component in `slot` as a T, or null when the slot is empty or holds another class.
template <typename T>
T* GetComponentAs(const CSystem* system, int slot) {
    return dynamic_cast<T*>(system->GetComponent(slot));
}
