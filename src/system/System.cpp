/*
 * Builds the console's fixed components, seats them in the slot table and owns them until
 * teardown. BuildComponents has to run before ConnectRenderer, which looks the PPU up in its slot,
 * and before Reset, at which the components find one another through the slots. The two outputs
 * are only borrowed: Reset initialises them if they are connected, and nothing here deletes them.
 */
#include "system/System.h"

#include "apu/APU.h"
#include "app/Renderer.h"
#include "cartridge/Cartridge.h"
#include "cpu/Cpu6502.h"
#include "ppu/PPU.h"
#include "system/Bus.h"
#include "system/Clock.h"
#include "system/Controller.h"
#include "system/Memory.h"
#include "system/SystemIO.h"

CSystem::CSystem() : m_cartridge(new CCartridge(this)) {}

CSystem::~CSystem() {
    // The record was constructed with this system, so it goes while the slots are still filled.
    delete m_cartridge;
    // The shell tears the fixed components down before this; whatever is
    // still in a slot (a test, an early exit) goes with the system.
    DestroyComponents();
}

void CSystem::SetComponent(int slot, CSystemComponent* component) {
    CSystemComponent*& entry = m_components[static_cast<size_t>(slot)];
    if (entry != nullptr) entry->m_system = nullptr;
    entry = component;
    if (component != nullptr) component->m_system = this;
}

// Expects empty slots, since SetComponent detaches an occupant without deleting it.
void CSystem::BuildComponents() {
    auto* clock = new CClock();
    auto* cpu = new C6502();
    auto* apu = new CAPU();
    auto* ppu = new CPPU();
    auto* io = new CSystemIO();
    auto* cpuBus = new CBus(16);
    auto* ppuBus = new CBus(15);
    auto* cpuRam = new CMemory(2048);
    auto* nametableRam = new CMemory(4096);
    auto* controller1 = new CController();
    auto* controller2 = new CController();
    controller1->m_connected = true;
    controller2->m_connected = true;
    m_clock = clock;
    m_apu = apu;

    SetComponent(SLOT_CLOCK, clock);
    SetComponent(SLOT_CPU, cpu);
    SetComponent(SLOT_APU, apu);
    SetComponent(SLOT_PPU, ppu);
    SetComponent(SLOT_SYSTEM_IO, io);
    SetComponent(SLOT_CPU_BUS, cpuBus);
    SetComponent(SLOT_PPU_BUS, ppuBus);
    SetComponent(SLOT_CPU_RAM, cpuRam);
    SetComponent(SLOT_NAMETABLE_RAM, nametableRam);
    SetComponent(SLOT_CONTROLLER1, controller1);
    SetComponent(SLOT_CONTROLLER2, controller2);

    // The mask folds the 8 KB window onto the 2 KB of RAM: $0805, $1005 and $1805 all reach byte
    // 5. The I/O range keeps all sixteen bits, because CSystemIO decodes full addresses.
    cpuBus->MapRange(cpuRam, 0, 0x07FF, MAP_READ | MAP_WRITE, 0x0000, 0x1FFF);
    cpuBus->MapRange(io, 0, 0xFFFF, MAP_READ | MAP_WRITE, 0x2000, 0x4FFF);
}

void CSystem::ConnectRenderer(CRenderer* renderer) {
    m_renderer = renderer;
    renderer->Connect(this, GetComponentAs<CPPU>(this, SLOT_PPU));
}

void CSystem::ConnectSoundRenderer(CSoundRenderer* sound) { m_soundRenderer = sound; }

void CSystem::Reset() {
    // Shift and mask describe one bank of the whole memory: 1 << 11 is 2048 bytes, with offsets 0
    // to 0x07FF.
    if (auto* cpuRam = GetComponentAs<CMemory>(this, SLOT_CPU_RAM)) {
        cpuRam->m_bankShift = 11;
        cpuRam->m_offsetMask = 0x07FF;
    }
    if (auto* nametableRam = GetComponentAs<CMemory>(this, SLOT_NAMETABLE_RAM)) {
        nametableRam->m_bankShift = 12;
        nametableRam->m_offsetMask = 0x0FFF;
    }
    // Runs over all 256 slots, so cartridge components from slot 11 up are reset too.
    for (int slot = 0; slot < SLOT_COUNT; ++slot) {
        if (slot == SLOT_CPU) continue;
        if (CSystemComponent* component = GetComponent(slot)) component->Reset();
    }
    if (CSystemComponent* cpu = GetComponent(SLOT_CPU)) cpu->Reset();
    if (m_renderer != nullptr) m_renderer->Initialize();
    if (m_soundRenderer != nullptr) m_soundRenderer->Initialize();
    m_skipCounter = 0;
}

void CSystem::PressReset() {
    m_resetPressed = true;
    Reset();
    // Lowered again so that a later plain Reset counts as power-up.
    m_resetPressed = false;
}

void CSystem::DestroyComponents() {
    for (int slot = SLOT_CLOCK; slot <= SLOT_CONTROLLER2; ++slot) {
        CSystemComponent* component = GetComponent(slot);
        // Emptying the slot before the delete leaves no dangling entry and makes a second call
        // harmless, as when the destructor follows an earlier teardown.
        SetComponent(slot, nullptr);
        delete component;
    }
    // These two duplicate slots 0 and 2, whose objects are now gone.
    m_clock = nullptr;
    m_apu = nullptr;
}
