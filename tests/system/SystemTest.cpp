/*
 * Checks how a CSystem fills, resets and empties its component slots, and how building it wires
 * the CPU bus. The reset test plugs in spies that append to one shared event list, so the order of
 * calls can be compared as a whole. The other tests inspect the slots, back pointers and bus
 * tables directly, or write through the CPU bus and read back. Renderers are connected before each
 * Reset, since a reset initializes both outputs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/MemoryRenderer.h"
#include "cartridge/Cartridge.h"
#include "ppu/PPU.h"
#include "system/Bus.h"
#include "system/Controller.h"
#include "system/Memory.h"
#include "system/System.h"
#include "system/SystemIO.h"

namespace {

// Shared by all the spies and never emptied by them, so a test that compares it must clear it
// first.
std::vector<std::string> g_events;

class SpyComponent : public CSystemComponent {
public:
    // The id is only a label for the event text; it need not match the slot the spy is placed in.
    explicit SpyComponent(int id) : m_id(id) {}
    void Reset() override { g_events.push_back("slot " + std::to_string(m_id)); }
    int m_id;
};

class SpyRenderer : public CMemoryRenderer {
public:
    bool Initialize() override {
        g_events.push_back("video");
        // Forwarding to the base keeps the memory renderer's own behaviour and result, so the spy
        // only adds the event.
        return CMemoryRenderer::Initialize();
    }
};

class SpySoundRenderer : public CMemorySoundRenderer {
public:
    bool Initialize() override {
        g_events.push_back("sound");
        return CMemorySoundRenderer::Initialize();
    }
};

TEST(SystemTest, ResetVisitsSlotsInOrderCpuLastThenBothOutputs) {
    g_events.clear();
    CSystem system;
    SpyRenderer video;
    SpySoundRenderer sound;
    system.ConnectRenderer(&video);
    system.ConnectSoundRenderer(&sound);
    std::vector<SpyComponent*> spies;
    // Slots are filled in ascending order, so slot 1 is what tells the rule apart from plain
    // order: placed second, it must be reset after slot 200.
    for (int slot : {0, 1, 2, 3, 6, 11, 12, 14, 200}) {
        spies.push_back(new SpyComponent(slot));
        system.SetComponent(slot, spies.back());
    }
    // Starts nonzero so that the zero expected after Reset proves it was cleared.
    system.m_skipCounter = 5;
    system.Reset();
    const std::vector<std::string> expected = {"slot 0",  "slot 2",   "slot 3", "slot 6", "slot 11", "slot 12",
                                               "slot 14", "slot 200", "slot 1", "video",  "sound"};
    EXPECT_EQ(g_events, expected);
    EXPECT_EQ(system.m_skipCounter, 0);
    EXPECT_EQ(system.m_tvSystem, 0);
    // The spies are deleted before the system goes out of scope, so every slot is emptied first to
    // leave no dangling pointers in it.
    for (int slot = 0; slot < SLOT_COUNT; ++slot) system.SetComponent(slot, nullptr);
    for (SpyComponent* spy : spies) delete spy;
}

TEST(SystemTest, SetComponentReplacementRules) {
    CSystem system;
    SpyComponent first(1);
    SpyComponent second(2);
    system.SetComponent(20, &first);
    EXPECT_EQ(first.m_system, &system);
    system.SetComponent(20, &first);  // placing it again keeps it there, attached
    EXPECT_EQ(system.GetComponent(20), &first);
    EXPECT_EQ(first.m_system, &system);
    system.SetComponent(20, &second);  // the replaced one lives on, detached
    EXPECT_EQ(first.m_system, nullptr);
    EXPECT_EQ(second.m_system, &system);
    // Locals are destroyed in reverse order, so both spies die before the system; emptying the
    // slot here means it holds neither by then.
    system.SetComponent(20, nullptr);
    EXPECT_EQ(second.m_system, nullptr);
    EXPECT_EQ(system.GetComponent(20), nullptr);
}

TEST(SystemTest, BuildComponentsFillsFixedSlotsAndMapsRamAndIo) {
    CSystem system;
    system.BuildComponents();
    EXPECT_NE(system.m_clock, nullptr);
    EXPECT_NE(system.m_apu, nullptr);
    // Compares raw addresses, which also requires the component base to sit at the very start of
    // the object.
    EXPECT_EQ(static_cast<void*>(system.m_clock), system.GetComponent(SLOT_CLOCK));
    EXPECT_EQ(static_cast<void*>(system.m_apu), system.GetComponent(SLOT_APU));
    for (int slot = 0; slot <= SLOT_CONTROLLER2; ++slot) {
        // ASSERT rather than EXPECT, because the next line dereferences the pointer.
        ASSERT_NE(system.GetComponent(slot), nullptr) << "slot " << slot;
        EXPECT_EQ(system.GetComponent(slot)->m_system, &system);
    }
    for (int slot = SLOT_MAPPER; slot < SLOT_COUNT; ++slot) EXPECT_EQ(system.GetComponent(slot), nullptr);
    EXPECT_EQ(GetComponentAs<CMemory>(&system, SLOT_CPU_RAM)->m_size, 2048u);
    EXPECT_EQ(GetComponentAs<CMemory>(&system, SLOT_NAMETABLE_RAM)->m_size, 4096u);
    EXPECT_EQ(GetComponentAs<CBus>(&system, SLOT_CPU_BUS)->m_addressBits, 16);
    EXPECT_EQ(GetComponentAs<CBus>(&system, SLOT_PPU_BUS)->m_addressBits, 15);
    EXPECT_TRUE(GetComponentAs<CController>(&system, SLOT_CONTROLLER1)->m_connected);
    EXPECT_TRUE(GetComponentAs<CController>(&system, SLOT_CONTROLLER2)->m_connected);
    EXPECT_EQ(GetComponentAs<CMemory>(&system, SLOT_PPU), nullptr) << "downcast to the wrong class is null";

    CBus* cpuBus = GetComponentAs<CBus>(&system, SLOT_CPU_BUS);
    auto* io = GetComponentAs<CSystemIO>(&system, SLOT_SYSTEM_IO);
    // Bus tables are indexed by address >> 4, one entry per 16 bytes: 0x2000 gives entry 0x200 and
    // 0x4FF0 gives 0x4FF, the last I/O entry before 0x5000 (0x500), which must be empty.
    EXPECT_EQ(cpuBus->m_readComponent[0x2000 >> 4], io);
    EXPECT_EQ(cpuBus->m_writeComponent[0x4FF0 >> 4], io);
    EXPECT_EQ(cpuBus->m_readMask[0x4010 >> 4], 0xFFFF) << "the I/O map receives the full CPU address";
    EXPECT_EQ(cpuBus->m_readComponent[0x5000 >> 4], nullptr);
    // Entry 0x200 holds the I/O component on the CPU bus but stays null here, although the
    // nametable RAM already exists.
    EXPECT_EQ(GetComponentAs<CBus>(&system, SLOT_PPU_BUS)->m_readComponent[0x200], nullptr);
}

TEST(SystemTest, CpuRamMirrorsOnlyAfterReset) {
    CSystem system;
    system.BuildComponents();
    CMemoryRenderer video;
    CMemorySoundRenderer sound;
    system.ConnectRenderer(&video);
    system.ConnectSoundRenderer(&sound);
    CBus* cpuBus = GetComponentAs<CBus>(&system, SLOT_CPU_BUS);

    cpuBus->Write(0x0005, 0x11);  // before Reset the offset mask is 0: one cell for all
    EXPECT_EQ(cpuBus->Read(0x0123), 0x11);

    system.Reset();
    cpuBus->Write(0x0042, 0xAB);
    // With 2048 bytes the offset is address & 0x7FF, so 0x0842, 0x1042 and 0x1842 all reduce to
    // 0x0042.
    for (uint16_t mirror : {0x0042, 0x0842, 0x1042, 0x1842}) EXPECT_EQ(cpuBus->Read(mirror), 0xAB) << mirror;
    // Rules out the single-cell state from before Reset, where this read would return 0xAB too.
    EXPECT_NE(cpuBus->Read(0x0043), 0xAB);
    EXPECT_EQ(video.m_initializeCount, 2) << "once by the PPU's reset, once by the system's";
    EXPECT_EQ(sound.m_initializeCount, 2) << "once by the APU's reset, once by the system's";
}

TEST(SystemTest, TeardownEmptiesFixedSlots) {
    CSystem system;
    system.BuildComponents();
    system.DestroyComponents();
    for (int slot = 0; slot < SLOT_COUNT; ++slot) EXPECT_EQ(system.GetComponent(slot), nullptr);
    EXPECT_EQ(system.m_clock, nullptr);
    // The cartridge is still read after teardown, so DestroyComponents must leave that object
    // alive.
    EXPECT_FALSE(system.m_cartridge->m_loaded);
}

}  // namespace
