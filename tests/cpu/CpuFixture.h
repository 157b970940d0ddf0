#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "app/MemoryRenderer.h"
#include "cpu/Cpu6502.h"
#include "system/Bus.h"
#include "system/Memory.h"
#include "system/System.h"

// Memory at $6000-$7FFF that logs every access with its full CPU address:
// code placed here shows exactly which bytes an instruction touches.
class AccessLog : public CBusComponent {
public:
    struct Access {
        char kind;  // 'R' or 'W'
        uint16_t address;
        uint8_t value;
        bool operator==(const Access&) const = default;
    };

    uint8_t Read(CBus*, uint16_t address) override {
        const uint8_t value = m_bytes[address & 0x1FFF];
        m_log.push_back({'R', address, value});
        return value;
    }
    void Write(CBus*, uint16_t address, uint8_t value) override {
        m_bytes[address & 0x1FFF] = value;
        m_log.push_back({'W', address, value});
    }

    std::array<uint8_t, 0x2000> m_bytes{};
    std::vector<Access> m_log;
};

inline void PrintTo(const AccessLog::Access& access, std::ostream* out) {
    *out << access.kind << " $" << std::hex << access.address << " = $" << static_cast<int>(access.value);
}

// A console with a 32 KB program ROM at $8000-$FFFF (reset vector $8000, NMI
// handler $9000, IRQ/BRK handler $9100) and an access-logging block at $6000.
class CpuFixture : public ::testing::Test {
protected:
    static constexpr uint16_t NMI_HANDLER = 0x9000;
    static constexpr uint16_t IRQ_HANDLER = 0x9100;

    void SetUp() override {
        m_system.BuildComponents();
        m_system.ConnectRenderer(&m_video);
        m_system.ConnectSoundRenderer(&m_sound);
        m_rom.m_bankShift = 15;
        m_rom.m_offsetMask = 0x7FFF;
        m_bus = GetComponentAs<CBus>(&m_system, SLOT_CPU_BUS);
        m_bus->MapRange(&m_rom, 0, 0x7FFF, MAP_READ, 0x8000, 0xFFFF);
        m_bus->MapRange(&m_log, 0, 0xFFFF, MAP_READ | MAP_WRITE, 0x6000, 0x7FFF);
        m_cpu = GetComponentAs<C6502>(&m_system, SLOT_CPU);
        Poke(0xFFFA, {NMI_HANDLER & 0xFF, NMI_HANDLER >> 8, 0x00, 0x80, IRQ_HANDLER & 0xFF, IRQ_HANDLER >> 8});
        // The RAM mirrors only take shape at the first reset; until then
        // every RAM address reaches one cell.
        m_system.Reset();
    }

    // Places bytes in ROM, in the logging block or (below $6000) through the bus.
    void Poke(uint16_t address, std::initializer_list<uint8_t> bytes) {
        for (uint8_t byte : bytes) {
            if (address >= 0x8000) {
                m_rom.Data()[address - 0x8000] = byte;
            } else if (address >= 0x6000) {
                m_log.m_bytes[address & 0x1FFF] = byte;
            } else {
                m_bus->Write(address, byte);
            }
            ++address;
        }
    }
    uint8_t Peek(uint16_t address) { return m_bus->Read(address); }

    // Resets the console and lets the CPU start at `pc` with a clean access
    // log and the stack at the top of page 1 (S = $FF, not the power-up $FD).
    void ResetAt(uint16_t pc) {
        m_system.Reset();
        m_cpu->m_s = 0xFF;
        m_cpu->m_pc = pc;
        m_log.m_log.clear();
    }

    // Steps through the rest of the current instruction; the last call
    // fetches and carries out the next one (and makes its poll check).
    void RunInstruction() {
        const int32_t remaining = m_cpu->m_cycleCountdown;
        for (int32_t i = 0; i < remaining; ++i) m_cpu->Step();
    }
    void RunInstructions(int count) {
        for (int i = 0; i < count; ++i) RunInstruction();
    }

    uint16_t PulledWord(uint8_t stackSlot) {
        return static_cast<uint16_t>(Peek(static_cast<uint16_t>(0x0100 | stackSlot)) |
                                     (Peek(static_cast<uint16_t>(0x0100 | static_cast<uint8_t>(stackSlot + 1))) << 8));
    }

    CMemoryRenderer m_video;
    CMemorySoundRenderer m_sound;
    CMemory m_rom{0x8000};
    AccessLog m_log;
    CSystem m_system;
    CBus* m_bus = nullptr;
    C6502* m_cpu = nullptr;
};
