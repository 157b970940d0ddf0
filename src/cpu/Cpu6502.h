#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "system/Bus.h"
#include "system/PageCells.h"
#include "system/SystemComponent.h"
#include "system/Timeline.h"

constexpr int INTERRUPT_IRQ = 1;
constexpr int INTERRUPT_NMI = 2;

// Status register bits. Bit 5 reads as 1 at all times.
constexpr uint8_t FLAG_C = 0x01;
constexpr uint8_t FLAG_Z = 0x02;
constexpr uint8_t FLAG_I = 0x04;
constexpr uint8_t FLAG_D = 0x08;
constexpr uint8_t FLAG_B = 0x10;
constexpr uint8_t FLAG_UNUSED = 0x20;
constexpr uint8_t FLAG_V = 0x40;
constexpr uint8_t FLAG_N = 0x80;

// The console's 6502: the documented NMOS instruction set without decimal
// arithmetic. Timing is instruction-granular: an instruction is carried out
// whole on the cycle it starts, then the CPU idles for its cycle count. The
// interrupt requests are looked at only when a separate poll countdown runs
// out (about every 8 cycles), not after every instruction.
class C6502 : public CSystemComponent {
public:
    // Cycles of every opcode, undocumented ones included. Page crossings and
    // taken branches add nothing.
    static const std::array<uint32_t, 256> CYCLES;

    // --- lifecycle ---

    // Looks up the CPU bus, clears A, X, Y and the requests, sets P = $22 and
    // S = $FF, and loads PC from the vector at $FFFC/$FFFD. Pushes nothing.
    // The first instruction starts on the 100th Step after it.
    void Reset() override;

    // --- per-cycle work ---

    // One CPU cycle. When the current instruction's countdown runs out the
    // next instruction is fetched and carried out whole; when the poll
    // countdown has run out the NMI and IRQ requests are taken or dropped.
    void Step() {
        if (--m_cycleCountdown == 0) ExecuteInstruction();
        if (m_pollCountdown > 0) return;
        Poll();
    }

    // Steps from now up to the first that does more than count down (start
    // an instruction or look at the interrupt requests): 1 when the next does.
    int32_t CyclesUntilAction() const {
        if (m_pollCountdown <= 0 || m_cycleCountdown <= 1) return 1;
        return m_cycleCountdown;
    }
    // `cycles` Steps that only count down; fewer than CyclesUntilAction().
    void Idle(int32_t cycles) { m_cycleCountdown -= cycles; }

    // `cycles` Steps in a row, the ones that only count down taken together.
    // Before each Step that acts the time line learns the cycle, from 1.
    void RunCycles(int32_t cycles) {
        int32_t cyclesRun = 0;
        while (true) {
            const int32_t acting = cyclesRun + CyclesUntilAction();
            if (acting > cycles) break;
            Idle(acting - cyclesRun - 1);
            cyclesRun = acting;
            m_timeline->m_cycle = acting;
            Step();
        }
        Idle(cycles - cyclesRun);
    }

    // --- debugging ---

    // With a file, writes one line per instruction before it runs:
    // "C000  4C F5 C5  A:00 X:00 Y:00 P:24 SP:FD". Null turns it off. The
    // opcode shown is the byte the CPU fetched; the operand bytes are read
    // again from PC+1 and PC+2, which is program memory for any real program,
    // except that bytes in the I/O register window $2000-$4FFF are shown as
    // "??" and not read, so tracing never disturbs a register.
    void SetTrace(std::FILE* out) { m_trace = out; }

    uint8_t m_a = 0;
    uint8_t m_p = 0;
    uint8_t m_x = 0;
    uint8_t m_y = 0;
    uint8_t m_s = 0;
    uint16_t m_pc = 0;
    int32_t m_pollInterval = 8;
    // Cycles until the next interrupt poll; may go below zero.
    int32_t m_pollCountdown = 0;
    // The poll countdown set aside while a delayed poll is armed.
    int32_t m_savedPollCountdown = 0;
    // Cycles left of the current instruction.
    int32_t m_cycleCountdown = 0;
    // CLI or PLP cleared I with an IRQ pending: poll right after the next instruction.
    bool m_delayedPoll = false;
    // Set to true by the PPU (vertical blank); only the CPU clears it.
    bool m_nmiRequest = false;
    // Set to true by the APU frame counter and MMC3; only the CPU clears it.
    bool m_irqRequest = false;
    CBus* m_bus = nullptr;
    // The system's; asked to bring the requests up to date before a poll.
    CTimeline* m_timeline = nullptr;

private:
    // Fetches the opcode at PC and carries out the whole instruction.
    void ExecuteInstruction();
    // Takes a pending NMI, then a pending IRQ if I is clear; both requests
    // are cleared whether taken or not.
    void Poll();
    // Pushes PC and P (bit 4 clear), clears D, sets I for an IRQ and jumps
    // through the vector. Costs 7 cycles of the poll countdown only.
    void EnterInterrupt(int kind);
    void Trace(uint8_t opcode);

    // Every CPU read gives the byte of the plain bus read (unmapped reads
    // give the address's low byte), through the kept cells where a page has
    // them; every write is the plain bus write (unmapped writes are lost).
    // The kept cells are refreshed at the start of each instruction, after
    // each write and after each read that went to a component.
    [[gnu::always_inline]] uint8_t ReadByte(uint16_t address) { return m_cells.Read(address); }
    void WriteByte(uint16_t address, uint8_t value) {
        m_bus->Write(address, value);
        m_cells.Refresh();
    }

    [[gnu::always_inline]] uint8_t FetchByte() { return ReadByte(m_pc++); }
    [[gnu::always_inline]] uint16_t FetchWord() {
        const uint8_t low = FetchByte();
        const uint8_t high = FetchByte();
        return static_cast<uint16_t>(low | (high << 8));
    }
    void Push(uint8_t value) { WriteByte(static_cast<uint16_t>(0x0100 | m_s--), value); }
    uint8_t Pull() { return ReadByte(static_cast<uint16_t>(0x0100 | ++m_s)); }

    // --- effective addresses ---
    uint16_t AddressZeroPage() { return FetchByte(); }
    uint16_t AddressZeroPageX() { return static_cast<uint8_t>(FetchByte() + m_x); }
    uint16_t AddressZeroPageY() { return static_cast<uint8_t>(FetchByte() + m_y); }
    uint16_t AddressAbsolute() { return FetchWord(); }
    uint16_t AddressAbsoluteX() { return static_cast<uint16_t>(FetchWord() + m_x); }
    uint16_t AddressAbsoluteY() { return static_cast<uint16_t>(FetchWord() + m_y); }
    // Both pointer bytes come from page zero: a pointer at $FF ends at $00.
    uint16_t ReadZeroPagePointer(uint8_t pointer) {
        const uint8_t low = ReadByte(pointer);
        const uint8_t high = ReadByte(static_cast<uint8_t>(pointer + 1));
        return static_cast<uint16_t>(low | (high << 8));
    }
    uint16_t AddressIndirectX() { return ReadZeroPagePointer(static_cast<uint8_t>(FetchByte() + m_x)); }
    uint16_t AddressIndirectY() { return static_cast<uint16_t>(ReadZeroPagePointer(FetchByte()) + m_y); }

    // --- operations ---
    void SetNZ(uint8_t value);
    void Adc(uint8_t value);
    void Sbc(uint8_t value);
    void Compare(uint8_t reg, uint8_t value);
    void Bit(uint8_t value);
    uint8_t Asl(uint8_t value);
    uint8_t Lsr(uint8_t value);
    uint8_t Rol(uint8_t value);
    uint8_t Ror(uint8_t value);
    uint8_t Inc(uint8_t value);
    uint8_t Dec(uint8_t value);
    // One read of the target, the flags, one write of the new value: the old
    // value is never written back first.
    template <uint8_t (C6502::*Operation)(uint8_t)>
    void Modify(uint16_t address) {
        const uint8_t result = (this->*Operation)(ReadByte(address));
        WriteByte(address, result);
    }
    [[gnu::always_inline]] void Branch(bool taken) {
        if (!taken) {
            // The offset byte is skipped, not read.
            ++m_pc;
            return;
        }
        const auto offset = static_cast<int8_t>(FetchByte());
        m_pc = static_cast<uint16_t>(m_pc + offset);
    }
    // Arms the delayed poll when I goes from set to clear with an IRQ pending.
    void ArmDelayedPollIfClearing(uint8_t newP);

    std::FILE* m_trace = nullptr;

    CPageCells m_cells;
};
