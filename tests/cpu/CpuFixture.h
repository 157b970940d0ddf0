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

    // Resets the console and lets the CPU start at `pc` with a clean access log.
    void ResetAt(uint16_t pc) {
        m_system.Reset();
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

// The 105 opcodes outside the documented NMOS 6502 set.
inline constexpr std::array<uint8_t, 105> UNDOCUMENTED_OPCODES = {
    0x02, 0x12, 0x22, 0x32, 0x42, 0x52, 0x62, 0x72, 0x82, 0x92, 0xB2, 0xC2, 0xD2, 0xE2, 0xF2,  // x2
    0x03, 0x13, 0x23, 0x33, 0x43, 0x53, 0x63, 0x73, 0x83, 0x93, 0xA3, 0xB3, 0xC3, 0xD3, 0xE3, 0xF3,  // x3
    0x07, 0x17, 0x27, 0x37, 0x47, 0x57, 0x67, 0x77, 0x87, 0x97, 0xA7, 0xB7, 0xC7, 0xD7, 0xE7, 0xF7,  // x7
    0x0B, 0x1B, 0x2B, 0x3B, 0x4B, 0x5B, 0x6B, 0x7B, 0x8B, 0x9B, 0xAB, 0xBB, 0xCB, 0xDB, 0xEB, 0xFB,  // xB
    0x0F, 0x1F, 0x2F, 0x3F, 0x4F, 0x5F, 0x6F, 0x7F, 0x8F, 0x9F, 0xAF, 0xBF, 0xCF, 0xDF, 0xEF, 0xFF,  // xF
    0x04, 0x14, 0x34, 0x44, 0x54, 0x64, 0x74, 0xD4, 0xF4,                                            // x4
    0x1A, 0x3A, 0x5A, 0x7A, 0xDA, 0xFA,                                                              // xA
    0x0C, 0x1C, 0x3C, 0x5C, 0x7C, 0x9C, 0xDC, 0xFC,                                                  // xC
    0x80, 0x89, 0x9E,
};

inline bool IsUndocumented(uint8_t opcode) {
    for (uint8_t candidate : UNDOCUMENTED_OPCODES) {
        if (candidate == opcode) return true;
    }
    return false;
}
