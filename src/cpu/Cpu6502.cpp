#include "cpu/Cpu6502.h"

#include "system/StateStream.h"
#include "system/System.h"

namespace {

// N from bit 7 of v, Z when v is 0; nothing else.
constexpr std::array<uint8_t, 256> MakeNZTable() {
    std::array<uint8_t, 256> table{};
    for (int v = 0; v < 256; ++v) table[static_cast<size_t>(v)] = static_cast<uint8_t>((v & 0x80) | (v == 0 ? 0x02 : 0));
    return table;
}
constexpr std::array<uint8_t, 256> NZ_TABLE = MakeNZTable();

// Bytes of each instruction, opcode included, for the trace. BRK shows its
// opcode only; the halting opcodes take none beyond theirs.
constexpr std::array<uint8_t, 256> INSTRUCTION_LENGTH = {
    //  0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    1, 2, 1, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3,  // 0
    2, 2, 1, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3,  // 1
    3, 2, 1, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3,  // 2
    2, 2, 1, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3,  // 3
    1, 2, 1, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3,  // 4
    2, 2, 1, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3,  // 5
    1, 2, 1, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3,  // 6
    2, 2, 1, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3,  // 7
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3,  // 8
    2, 2, 1, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3,  // 9
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3,  // A
    2, 2, 1, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3,  // B
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3,  // C
    2, 2, 1, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3,  // D
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3,  // E
    2, 2, 1, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3,  // F
};

// A halted CPU's countdowns: far more cycles than any run lasts, and small
// enough that adding a slice's cycles to them cannot overflow.
constexpr int32_t HALTED_CYCLES = 1 << 30;
// More cycles than a running CPU can have left of its instruction: its own
// (8 at most), a sprite copy with the sample fetches that fall inside it
// (one every 400 cycles at the fastest rate) and a fetch's halt.
constexpr int32_t MAX_BUSY_CYCLES = 8 + 2 * 514 + 4 * 4;
// A halted CPU's countdown can stand a few fetches' cycles above its start.
constexpr int32_t MAX_HALTED_CYCLES = HALTED_CYCLES + 4 * 4;

// The twelve opcodes that lock the 6502 up: $x2 but $82, $A2, $C2 and $E2.
constexpr bool IsHaltingOpcode(uint8_t opcode) {
    return (opcode & 0x0F) == 0x02 && opcode != 0x82 && opcode != 0xA2 && opcode != 0xC2 && opcode != 0xE2;
}

constexpr uint16_t VECTOR_NMI = 0xFFFA;
constexpr uint16_t VECTOR_RESET = 0xFFFC;
constexpr uint16_t VECTOR_IRQ = 0xFFFE;

constexpr std::array<uint8_t, 256> MakeWriteCycles() {
    std::array<uint8_t, 256> table{};
    for (int opcode = 0; opcode < 256; ++opcode) {
        const int row = opcode >> 4;
        const int column = opcode & 15;
        const bool odd = (row & 1) != 0;
        uint8_t writes = 0;
        if (row == 8 || row == 9) {
            // Stores, undocumented ones included, write on their last cycle.
            const bool store = column == 1 || column == 3 || (column >= 4 && column <= 7) || column >= 12 ||
                               (row == 9 && (column == 9 || column == 11));
            if (store) writes = 0x01;
        } else if (row <= 7 || row >= 12) {
            // Read-modify-write: the old value and then the new one on the last two.
            const bool modify = column == 3 || column == 6 || column == 7 || column == 14 || column == 15 ||
                                (odd && column == 11);
            if (modify) writes = 0x03;
        }
        table[static_cast<size_t>(opcode)] = writes;
    }
    table[0x48] = 0x01;  // PHA
    table[0x08] = 0x01;  // PHP
    table[0x20] = 0x06;  // JSR pushes on cycles 4 and 5 of 6
    table[0x00] = 0x1C;  // BRK pushes on cycles 3 to 5 of 7
    return table;
}

}  // namespace

// The 6502's base counts; the halting opcodes' 2 never runs out (see Halt).
const std::array<uint32_t, 256> C6502::CYCLES = {
    //  0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    7, 6, 2, 8, 3, 3, 5, 5, 3, 2, 2, 2, 4, 4, 6, 6,  // 0
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 1
    6, 6, 2, 8, 3, 3, 5, 5, 4, 2, 2, 2, 4, 4, 6, 6,  // 2
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 3
    6, 6, 2, 8, 3, 3, 5, 5, 3, 2, 2, 2, 3, 4, 6, 6,  // 4
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 5
    6, 6, 2, 8, 3, 3, 5, 5, 4, 2, 2, 2, 5, 4, 6, 6,  // 6
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 7
    2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,  // 8
    2, 6, 2, 6, 4, 4, 4, 4, 2, 5, 2, 5, 5, 5, 5, 5,  // 9
    2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,  // A
    2, 5, 2, 5, 4, 4, 4, 4, 2, 4, 2, 4, 4, 4, 4, 4,  // B
    2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,  // C
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // D
    2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,  // E
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // F
};

const std::array<uint8_t, 256> C6502::WRITE_CYCLES = MakeWriteCycles();


int32_t C6502::StallForSampleFetch(bool onWrite) {
    // Cycles of the instruction and the copy after the one now ending. Running
    // ahead, the countdown stands on the cycle the CPU last stepped, which may
    // come before the fetch's: a catch-up inside an instruction makes it.
    const int32_t lag =
        m_timeline->RunningAhead() ? static_cast<int32_t>(m_timeline->BusCycle()) - m_countdownCycle : 0;
    const int32_t after = m_cycleCountdown - 1 - lag;
    const int32_t copyCycles = CopyCycles();
    const int32_t own = after - copyCycles;
    int32_t cycles = 3;
    if (onWrite) {
        // Made during the write itself; the halt is the next opcode fetch.
    } else {
        // The writes from the fetch's cycle on run before the halt.
        const uint8_t writeCycles = WRITE_CYCLES[m_instruction & 0xFF];
        int32_t writes = 0;
        while (own - writes >= 0 && own - writes < 8 && ((writeCycles >> (own - writes)) & 1) != 0) ++writes;
        const int32_t haltIndex = own - writes;
        if (copyCycles != 0 && haltIndex < 0) {
            // The CPU is halted for the copy already.
            const int32_t fetchStart = own >= 0 ? 0 : copyCycles - 1 - after;
            const int32_t total = CopyCyclesWithFetch(copyCycles, fetchStart);
            cycles = total - copyCycles;
            m_instruction += static_cast<uint32_t>(cycles) << COPY_SHIFT;
        } else {
            const uint32_t haltCount = m_cycleCount - static_cast<uint32_t>(after) + static_cast<uint32_t>(writes);
            cycles = IsGetCycle(haltCount) ? 3 : 4;
            if (haltIndex >= 0) {
                // The rest of this instruction comes later, from the halted read on.
                const int32_t haltOffset = m_lastCycle % SAMPLE_MADE - haltIndex;
                m_instruction = (m_instruction & ~(HALT_OFFSET_MASK << HALT_OFFSET_SHIFT)) |
                                (static_cast<uint32_t>(haltOffset) & HALT_OFFSET_MASK) << HALT_OFFSET_SHIFT |
                                static_cast<uint32_t>(cycles) << HALT_CYCLES_SHIFT;
            }
        }
    }
    m_cycleCountdown += cycles;
    m_cycleCount += static_cast<uint32_t>(cycles);
    return cycles;
}

int32_t C6502::CopyCyclesWithFetch(int32_t copyCycles, int32_t fetchStart) {
    // A copy met by a fetch before: each further one takes about a pair.
    if (copyCycles != 513 && copyCycles != 514) return copyCycles + 2;
    // Cycle 0 is the copy's halt; without an alignment cycle its reads fall
    // on the odd cycles from there.
    const int32_t getParity = copyCycles == 513 ? 1 : 0;
    int32_t reads = 0;
    int32_t written = 0;
    bool holding = false;
    bool fetched = false;
    for (int32_t cycle = 1;; ++cycle) {
        if ((cycle & 1) == getParity) {
            // The fetch, halted and past its wait cycle, goes first.
            if (!fetched && cycle >= fetchStart + 2) {
                fetched = true;
            } else if (!holding && reads < 256) {
                ++reads;
                holding = true;
            }
        } else if (holding) {
            holding = false;
            ++written;
        }
        if (written == 256 && fetched) return cycle + 1;
    }
}

bool C6502::RunToStop(int32_t cycles, int32_t acting, int32_t& cyclesRun) {
    const int32_t stop = m_timeline->m_stopCycle;
    if (m_timeline->BusCycle() == stop && stop < acting) {
        // The bus cycle comes first; one pushed for the cycle just acted on
        // (stop equals cyclesRun) comes after that cycle's Step.
        Idle(stop - cyclesRun);
        cyclesRun = stop;
        m_countdownCycle = stop;
        m_timeline->RunBusCycle();
        NoteLines();
        return true;
    }
    if (acting > cycles) return false;
    Idle(acting - cyclesRun - 1);
    cyclesRun = acting;
    m_countdownCycle = acting;
    m_timeline->m_cycle = acting;
    Step();
    if (m_timeline->BusCycle() == acting) {
        m_timeline->RunBusCycle();
        NoteLines();
    }
    return true;
}

void C6502::Reset() {
    m_bus = GetComponentAs<CBus>(m_system, SLOT_CPU_BUS);
    m_timeline = &m_system->m_timeline;
    // The bus may be another one, and the blocks' banks were just reset.
    m_cells.Attach(m_bus);
    // The reset sequence runs the three pushes of an interrupt with the bus
    // held at read: S moves down by 3 and nothing is written. I is set, so
    // a program that never executes SEI takes no interrupt before its own
    // CLI. At power-up the registers start from A, X, Y = 0, P = $34 (bit 4
    // exists only in pushed copies: $24 is held), S = 0 (less those 3).
    if (m_system != nullptr && m_system->m_resetPressed) {
        m_s = static_cast<uint8_t>(m_s - 3);
        m_p |= FLAG_I;
    } else {
        m_a = 0;
        m_x = 0;
        m_y = 0;
        m_p = FLAG_UNUSED | FLAG_I;
        m_s = 0xFD;
    }
    const uint8_t low = m_cells.Read(VECTOR_RESET);
    const uint8_t high = m_cells.Read(VECTOR_RESET + 1);
    m_pc = static_cast<uint16_t>(low | (high << 8));
    m_pendingInterrupt = 0;
    m_nmiRequest = false;
    m_irqRequest = false;
    m_irqHeld = false;
    m_linesDirty = false;
    // The first instruction starts on cycle 99, counted from 0. The reset
    // button stops no clock: the count goes on from the cycle now, so the
    // DMA unit's get and put cycles keep their place against the APU's.
    const bool counting = m_system != nullptr && m_system->m_resetPressed && m_cycleCountdown < HALTED_CYCLES / 2;
    m_cycleCount = counting ? m_cycleCount - static_cast<uint32_t>(m_cycleCountdown) + RESET_CYCLES : RESET_CYCLES - 1;
    m_cycleCountdown = RESET_CYCLES;
    m_accessOffset = 0;
    m_instruction = 0xEA;
}

void C6502::ReachAccess(int32_t offset, bool read, const uint16_t* address) {
    CCpuDriver* const driver = m_timeline->CpuDriver();
    for (;;) {
        // Running ahead a halt moves the instruction's cycle on; one by one
        // the instruction keeps the halt beside its accesses.
        const int32_t shift = driver != nullptr ? HaltShift(offset) : 0;
        const int32_t cycle = offset + shift;
        bool fetchNow = false;
        if (driver == nullptr) {
            m_timeline->m_cycle = m_countdownCycle + cycle;
            const int64_t busCycle = m_timeline->BusCycle();
            if (busCycle > m_timeline->m_cycle) return;
            fetchNow = busCycle == m_timeline->m_cycle;
            if (fetchNow && !read) return;
        } else {
            const bool halted = HaltPending();
            driver->AdvanceTo(cycle);
            NoteLines();
            if (!halted) KeepHaltFrom(offset);
            if (HaltShift(offset) != shift) continue;
            if (!read || !driver->SampleFetchDue()) return;
            fetchNow = true;
        }
        // A fetch from an earlier cycle of the instruction, or one that halts
        // this read: the read is made on its cycle first.
        if (fetchNow && address != nullptr) m_cells.ReadThroughBus(*address);
        if (driver == nullptr) {
            const int64_t busCycle = m_timeline->BusCycle();
            m_timeline->RunBusCycle();
            if (m_timeline->BusCycle() == busCycle) return;
        } else {
            driver->AdvanceTo(cycle + 1);
            NoteLines();
        }
        KeepHaltFrom(offset);
        const int32_t halted = HaltShift(offset) - shift;
        if (halted == 0) {
            if (fetchNow) return;
            continue;
        }
        if (fetchNow) {
            // The halted CPU keeps its read on the bus through the fetch's
            // wait and alignment cycles: each is a read of its own for the
            // PPU and the cartridge. The joypad ports see the reads of one
            // address in a row as one, and so does the rest of the 2A03's
            // register block.
            const bool eachCycle = address != nullptr && (*address < 0x4000 || *address > 0x401F);
            for (int32_t wait = 1; eachCycle && wait < halted - 1; ++wait) {
                if (driver == nullptr) {
                    m_timeline->m_cycle = m_countdownCycle + cycle + wait;
                } else {
                    driver->AdvanceTo(cycle + wait);
                    NoteLines();
                }
                m_cells.ReadThroughBus(*address);
            }
        }
        if (driver == nullptr) {
            m_countdownCycle += halted;
            m_instruction &= (1u << HALT_OFFSET_SHIFT) - 1;
        }
    }
}

void C6502::KeepHaltFrom(int32_t offset) {
    if (HaltPending() && HaltShift(offset) == 0) m_instruction &= (1u << HALT_OFFSET_SHIFT) - 1;
}

uint8_t C6502::ReadBus(uint16_t address, int32_t offset) {
    m_accessOffset = offset;
    if (!BusQuietAt(offset)) [[unlikely]] ReachAccess(offset, true, &address);
    const bool droppedIrq = offset == m_lastCycle && SampleBeforeLastAccess();
    const uint8_t value = m_cells.ReadThroughBus(address);
    if (droppedIrq) m_irqRequest = false;
    NoteLines();
    return value;
}

void C6502::WriteBus(uint16_t address, int32_t offset, uint8_t value) {
    m_accessOffset = offset;
    if (!BusQuietAt(offset)) [[unlikely]] ReachAccess(offset, false, nullptr);
    const bool droppedIrq = offset == m_lastCycle && SampleBeforeLastAccess();
    m_cells.WriteThroughBus(address, value);
    if (droppedIrq) m_irqRequest = false;
    NoteLines();
}

uint8_t C6502::FetchOpcodeThroughBus() {
    // A halt of the instruction before is no part of this one.
    m_instruction &= (1u << HALT_OFFSET_SHIFT) - 1;
    const uint16_t address = m_pc;
    if (!BusQuietAt(0)) [[unlikely]] ReachAccess(0, true, &address);
    NoteLines();
    return m_cells.ReadThroughBus(address);
}

void C6502::SampleLines(bool masked, int32_t offset) {
    // A halt on the sample's cycle, a read, moves the sample after the fetch.
    const int32_t before = m_lastCycle % SAMPLE_MADE - offset;
    const bool onRead = before < 0 || before >= 8 || ((WRITE_CYCLES[m_instruction & 0xFF] >> before) & 1) == 0;
    if (!BusQuietAt(offset)) ReachAccess(offset, onRead, nullptr);
    // With I set a held IRQ request would only be dropped again.
    m_timeline->BeforeInterruptPoll(masked);
    m_linesDirty = m_nmiRequest || m_irqHeld;
    if (m_nmiRequest) {
        m_pendingInterrupt = INTERRUPT_NMI;
    } else if ((m_irqRequest || m_irqHeld) && (m_p & FLAG_I) == 0) {
        m_pendingInterrupt = INTERRUPT_IRQ;
    }
    // A request seen while I is set is dropped; a held line stays.
    m_irqRequest = false;
}

void C6502::EnterInterrupt() {
    m_instruction = 0x00;
    m_cycleCountdown = 7;
    // No sample ends the sequence: it counts as made.
    m_lastCycle = 6 + SAMPLE_MADE;
    m_cycleCount += 7;
    ReadByte(m_pc, 0);
    ReadByte(m_pc, 1);
    Push(static_cast<uint8_t>(m_pc >> 8), 2);
    Push(static_cast<uint8_t>(m_pc), 3);
    Push(static_cast<uint8_t>(m_p & ~FLAG_B), 4);
    const uint16_t vector = m_pendingInterrupt == INTERRUPT_NMI ? VECTOR_NMI : VectorAfterPushes(4);
    NoteLines();
    if (vector == VECTOR_NMI) m_nmiRequest = false;
    m_pendingInterrupt = 0;
    m_p |= FLAG_I;
    const uint8_t low = ReadByte(vector, 5);
    const uint8_t high = ReadByte(static_cast<uint16_t>(vector + 1), 6);
    m_pc = static_cast<uint16_t>(low | (high << 8));
}

uint16_t C6502::VectorAfterPushes(int32_t offset) {
    if (!BusQuietAt(offset)) ReachAccess(offset, false, nullptr);
    m_timeline->BeforeInterruptPoll();
    if (!m_nmiRequest) return VECTOR_IRQ;
    m_nmiRequest = false;
    return VECTOR_NMI;
}

void C6502::Trace(uint8_t opcode) {
    const uint16_t address = static_cast<uint16_t>(m_pc - 1);
    const int length = INSTRUCTION_LENGTH[opcode];
    char bytes[9] = "";
    int used = std::snprintf(bytes, sizeof bytes, "%02X", opcode);
    for (int i = 1; i < length; ++i) {
        const uint16_t operandAddress = static_cast<uint16_t>(address + i);
        const bool ioRegister = operandAddress >= 0x2000 && operandAddress <= 0x4FFF;
        if (ioRegister) {
            used += std::snprintf(bytes + used, sizeof bytes - static_cast<size_t>(used), " ??");
        } else {
            used += std::snprintf(bytes + used, sizeof bytes - static_cast<size_t>(used), " %02X",
                                  m_cells.Read(operandAddress));
        }
    }
    std::fprintf(m_trace, "%04X  %-8s  A:%02X X:%02X Y:%02X P:%02X SP:%02X\n", address, bytes, m_a, m_x, m_y,
                 m_p, m_s);
}

void C6502::SetNZ(uint8_t value) { m_p = static_cast<uint8_t>((m_p & 0x7D) | NZ_TABLE[value]); }

void C6502::Adc(uint8_t value) {
    // Binary only: the NES's CPU has no decimal mode, whatever D holds.
    const unsigned sum = m_a + value + (m_p & FLAG_C);
    const uint8_t result = static_cast<uint8_t>(sum);
    const bool overflow = (~(m_a ^ value) & (m_a ^ result) & 0x80) != 0;
    m_p = static_cast<uint8_t>((m_p & ~(FLAG_C | FLAG_V)) | (sum > 0xFF ? FLAG_C : 0) | (overflow ? FLAG_V : 0));
    m_a = result;
    SetNZ(m_a);
}

void C6502::Sbc(uint8_t value) {
    const int difference = m_a - value - (1 - (m_p & FLAG_C));
    const uint8_t result = static_cast<uint8_t>(difference);
    const bool overflow = ((m_a ^ value) & (m_a ^ result) & 0x80) != 0;
    m_p = static_cast<uint8_t>((m_p & ~(FLAG_C | FLAG_V)) | (difference >= 0 ? FLAG_C : 0) |
                               (overflow ? FLAG_V : 0));
    m_a = result;
    SetNZ(m_a);
}

void C6502::Compare(uint8_t reg, uint8_t value) {
    m_p = static_cast<uint8_t>((m_p & ~FLAG_C) | (reg >= value ? FLAG_C : 0));
    SetNZ(static_cast<uint8_t>(reg - value));
}

void C6502::CompareA(uint8_t value) { Compare(m_a, value); }

void C6502::Bit(uint8_t value) {
    m_p = static_cast<uint8_t>((m_p & 0x3D) | (value & (FLAG_N | FLAG_V)) | ((m_a & value) == 0 ? FLAG_Z : 0));
}

uint8_t C6502::Asl(uint8_t value) {
    const uint8_t result = static_cast<uint8_t>(value << 1);
    m_p = static_cast<uint8_t>((m_p & ~FLAG_C) | (value >> 7));
    SetNZ(result);
    return result;
}

uint8_t C6502::Lsr(uint8_t value) {
    const uint8_t result = static_cast<uint8_t>(value >> 1);
    m_p = static_cast<uint8_t>((m_p & ~FLAG_C) | (value & FLAG_C));
    SetNZ(result);
    return result;
}

uint8_t C6502::Rol(uint8_t value) {
    const uint8_t result = static_cast<uint8_t>((value << 1) | (m_p & FLAG_C));
    m_p = static_cast<uint8_t>((m_p & ~FLAG_C) | (value >> 7));
    SetNZ(result);
    return result;
}

uint8_t C6502::Ror(uint8_t value) {
    const uint8_t result = static_cast<uint8_t>((value >> 1) | ((m_p & FLAG_C) << 7));
    m_p = static_cast<uint8_t>((m_p & ~FLAG_C) | (value & FLAG_C));
    SetNZ(result);
    return result;
}

uint8_t C6502::Inc(uint8_t value) {
    const uint8_t result = static_cast<uint8_t>(value + 1);
    SetNZ(result);
    return result;
}

uint8_t C6502::Dec(uint8_t value) {
    const uint8_t result = static_cast<uint8_t>(value - 1);
    SetNZ(result);
    return result;
}

void C6502::Ora(uint8_t value) {
    m_a |= value;
    SetNZ(m_a);
}

void C6502::And(uint8_t value) {
    m_a &= value;
    SetNZ(m_a);
}

void C6502::Eor(uint8_t value) {
    m_a ^= value;
    SetNZ(m_a);
}

void C6502::StoreAndHigh(uint16_t base, uint8_t index, uint8_t value, int32_t offset) {
    const auto address = static_cast<uint16_t>(base + index);
    ReadByte(static_cast<uint16_t>((base & 0xFF00) | (address & 0xFF)), offset - 1);
    const auto stored = static_cast<uint8_t>(value & ((base >> 8) + 1));
    const bool carried = ((base ^ address) & 0xFF00) != 0;
    WriteByte(carried ? static_cast<uint16_t>((stored << 8) | (address & 0xFF)) : address, offset, stored);
}

void C6502::Halt() {
    m_pc = static_cast<uint16_t>(m_pc - 1);
    m_cycleCountdown = HALTED_CYCLES;
}

inline void C6502::Execute() {
    m_cells.Refresh();
    if (m_pendingInterrupt != 0) [[unlikely]] {
        EnterInterrupt();
        return;
    }
    // The opcode fetch is no instruction's last cycle: it never samples.
    const uint8_t* cells = m_cells.Cells(m_pc);
    const uint8_t opcode = cells != nullptr ? cells[m_pc & 15] : FetchOpcodeThroughBus();
    ++m_pc;
    m_instruction = opcode;
    const uint32_t cycles = CYCLES[opcode];
    m_cycleCountdown = static_cast<int32_t>(cycles);
    m_lastCycle = static_cast<int32_t>(cycles) - 1;
    m_cycleCount += cycles;
    if (m_trace != nullptr) [[unlikely]] Trace(opcode);

    switch (opcode) {
        // --- loads ---
        case 0xA9: m_a = FetchByte(1); SetNZ(m_a); break;
        case 0xA5: m_a = ReadZeroPage(); SetNZ(m_a); break;
        case 0xB5: m_a = ReadZeroPageX(); SetNZ(m_a); break;
        case 0xAD: m_a = ReadAbsolute(); SetNZ(m_a); break;
        case 0xBD: m_a = ReadAbsoluteX(); SetNZ(m_a); break;
        case 0xB9: m_a = ReadAbsoluteY(); SetNZ(m_a); break;
        case 0xA1: m_a = ReadIndirectX(); SetNZ(m_a); break;
        case 0xB1: m_a = ReadIndirectY(); SetNZ(m_a); break;

        case 0xA2: m_x = FetchByte(1); SetNZ(m_x); break;
        case 0xA6: m_x = ReadZeroPage(); SetNZ(m_x); break;
        case 0xB6: m_x = ReadZeroPageY(); SetNZ(m_x); break;
        case 0xAE: m_x = ReadAbsolute(); SetNZ(m_x); break;
        case 0xBE: m_x = ReadAbsoluteY(); SetNZ(m_x); break;

        case 0xA0: m_y = FetchByte(1); SetNZ(m_y); break;
        case 0xA4: m_y = ReadZeroPage(); SetNZ(m_y); break;
        case 0xB4: m_y = ReadZeroPageX(); SetNZ(m_y); break;
        case 0xAC: m_y = ReadAbsolute(); SetNZ(m_y); break;
        case 0xBC: m_y = ReadAbsoluteX(); SetNZ(m_y); break;

        // --- stores: the target is written, never read ---
        case 0x85: StoreZeroPage(m_a); break;
        case 0x95: StoreZeroPageX(m_a); break;
        case 0x8D: StoreAbsolute(m_a); break;
        case 0x9D: StoreAbsoluteX(m_a); break;
        case 0x99: StoreAbsoluteY(m_a); break;
        case 0x81: StoreIndirectX(m_a); break;
        case 0x91: StoreIndirectY(m_a); break;

        case 0x86: StoreZeroPage(m_x); break;
        case 0x96: StoreZeroPageY(m_x); break;
        case 0x8E: StoreAbsolute(m_x); break;

        case 0x84: StoreZeroPage(m_y); break;
        case 0x94: StoreZeroPageX(m_y); break;
        case 0x8C: StoreAbsolute(m_y); break;

        // --- transfers ---
        case 0xAA: DummyReadNext(); m_x = m_a; SetNZ(m_x); break;
        case 0xA8: DummyReadNext(); m_y = m_a; SetNZ(m_y); break;
        case 0x8A: DummyReadNext(); m_a = m_x; SetNZ(m_a); break;
        case 0x98: DummyReadNext(); m_a = m_y; SetNZ(m_a); break;
        case 0xBA: DummyReadNext(); m_x = m_s; SetNZ(m_x); break;
        case 0x9A: DummyReadNext(); m_s = m_x; break;

        // --- logic ---
        case 0x09: m_a |= FetchByte(1); SetNZ(m_a); break;
        case 0x05: m_a |= ReadZeroPage(); SetNZ(m_a); break;
        case 0x15: m_a |= ReadZeroPageX(); SetNZ(m_a); break;
        case 0x0D: m_a |= ReadAbsolute(); SetNZ(m_a); break;
        case 0x1D: m_a |= ReadAbsoluteX(); SetNZ(m_a); break;
        case 0x19: m_a |= ReadAbsoluteY(); SetNZ(m_a); break;
        case 0x01: m_a |= ReadIndirectX(); SetNZ(m_a); break;
        case 0x11: m_a |= ReadIndirectY(); SetNZ(m_a); break;

        case 0x29: m_a &= FetchByte(1); SetNZ(m_a); break;
        case 0x25: m_a &= ReadZeroPage(); SetNZ(m_a); break;
        case 0x35: m_a &= ReadZeroPageX(); SetNZ(m_a); break;
        case 0x2D: m_a &= ReadAbsolute(); SetNZ(m_a); break;
        case 0x3D: m_a &= ReadAbsoluteX(); SetNZ(m_a); break;
        case 0x39: m_a &= ReadAbsoluteY(); SetNZ(m_a); break;
        case 0x21: m_a &= ReadIndirectX(); SetNZ(m_a); break;
        case 0x31: m_a &= ReadIndirectY(); SetNZ(m_a); break;

        case 0x49: m_a ^= FetchByte(1); SetNZ(m_a); break;
        case 0x45: m_a ^= ReadZeroPage(); SetNZ(m_a); break;
        case 0x55: m_a ^= ReadZeroPageX(); SetNZ(m_a); break;
        case 0x4D: m_a ^= ReadAbsolute(); SetNZ(m_a); break;
        case 0x5D: m_a ^= ReadAbsoluteX(); SetNZ(m_a); break;
        case 0x59: m_a ^= ReadAbsoluteY(); SetNZ(m_a); break;
        case 0x41: m_a ^= ReadIndirectX(); SetNZ(m_a); break;
        case 0x51: m_a ^= ReadIndirectY(); SetNZ(m_a); break;

        case 0x24: Bit(ReadZeroPage()); break;
        case 0x2C: Bit(ReadAbsolute()); break;

        // --- arithmetic ---
        case 0x69: Adc(FetchByte(1)); break;
        case 0x65: Adc(ReadZeroPage()); break;
        case 0x75: Adc(ReadZeroPageX()); break;
        case 0x6D: Adc(ReadAbsolute()); break;
        case 0x7D: Adc(ReadAbsoluteX()); break;
        case 0x79: Adc(ReadAbsoluteY()); break;
        case 0x61: Adc(ReadIndirectX()); break;
        case 0x71: Adc(ReadIndirectY()); break;

        case 0xE9: Sbc(FetchByte(1)); break;
        case 0xE5: Sbc(ReadZeroPage()); break;
        case 0xF5: Sbc(ReadZeroPageX()); break;
        case 0xED: Sbc(ReadAbsolute()); break;
        case 0xFD: Sbc(ReadAbsoluteX()); break;
        case 0xF9: Sbc(ReadAbsoluteY()); break;
        case 0xE1: Sbc(ReadIndirectX()); break;
        case 0xF1: Sbc(ReadIndirectY()); break;

        case 0xC9: Compare(m_a, FetchByte(1)); break;
        case 0xC5: Compare(m_a, ReadZeroPage()); break;
        case 0xD5: Compare(m_a, ReadZeroPageX()); break;
        case 0xCD: Compare(m_a, ReadAbsolute()); break;
        case 0xDD: Compare(m_a, ReadAbsoluteX()); break;
        case 0xD9: Compare(m_a, ReadAbsoluteY()); break;
        case 0xC1: Compare(m_a, ReadIndirectX()); break;
        case 0xD1: Compare(m_a, ReadIndirectY()); break;

        case 0xE0: Compare(m_x, FetchByte(1)); break;
        case 0xE4: Compare(m_x, ReadZeroPage()); break;
        case 0xEC: Compare(m_x, ReadAbsolute()); break;

        case 0xC0: Compare(m_y, FetchByte(1)); break;
        case 0xC4: Compare(m_y, ReadZeroPage()); break;
        case 0xCC: Compare(m_y, ReadAbsolute()); break;

        // --- increments and decrements ---
        case 0xE6: Modify<&C6502::Inc>(AddressZeroPage(), 2); break;
        case 0xF6: Modify<&C6502::Inc>(AddressZeroPageX(), 3); break;
        case 0xEE: Modify<&C6502::Inc>(AddressAbsolute(), 3); break;
        case 0xFE: Modify<&C6502::Inc>(AddressAbsoluteX(), 4); break;

        case 0xC6: Modify<&C6502::Dec>(AddressZeroPage(), 2); break;
        case 0xD6: Modify<&C6502::Dec>(AddressZeroPageX(), 3); break;
        case 0xCE: Modify<&C6502::Dec>(AddressAbsolute(), 3); break;
        case 0xDE: Modify<&C6502::Dec>(AddressAbsoluteX(), 4); break;

        case 0xE8: DummyReadNext(); m_x = Inc(m_x); break;
        case 0xC8: DummyReadNext(); m_y = Inc(m_y); break;
        case 0xCA: DummyReadNext(); m_x = Dec(m_x); break;
        case 0x88: DummyReadNext(); m_y = Dec(m_y); break;

        // --- shifts and rotates ---
        case 0x0A: DummyReadNext(); m_a = Asl(m_a); break;
        case 0x06: Modify<&C6502::Asl>(AddressZeroPage(), 2); break;
        case 0x16: Modify<&C6502::Asl>(AddressZeroPageX(), 3); break;
        case 0x0E: Modify<&C6502::Asl>(AddressAbsolute(), 3); break;
        case 0x1E: Modify<&C6502::Asl>(AddressAbsoluteX(), 4); break;

        case 0x4A: DummyReadNext(); m_a = Lsr(m_a); break;
        case 0x46: Modify<&C6502::Lsr>(AddressZeroPage(), 2); break;
        case 0x56: Modify<&C6502::Lsr>(AddressZeroPageX(), 3); break;
        case 0x4E: Modify<&C6502::Lsr>(AddressAbsolute(), 3); break;
        case 0x5E: Modify<&C6502::Lsr>(AddressAbsoluteX(), 4); break;

        case 0x2A: DummyReadNext(); m_a = Rol(m_a); break;
        case 0x26: Modify<&C6502::Rol>(AddressZeroPage(), 2); break;
        case 0x36: Modify<&C6502::Rol>(AddressZeroPageX(), 3); break;
        case 0x2E: Modify<&C6502::Rol>(AddressAbsolute(), 3); break;
        case 0x3E: Modify<&C6502::Rol>(AddressAbsoluteX(), 4); break;

        case 0x6A: DummyReadNext(); m_a = Ror(m_a); break;
        case 0x66: Modify<&C6502::Ror>(AddressZeroPage(), 2); break;
        case 0x76: Modify<&C6502::Ror>(AddressZeroPageX(), 3); break;
        case 0x6E: Modify<&C6502::Ror>(AddressAbsolute(), 3); break;
        case 0x7E: Modify<&C6502::Ror>(AddressAbsoluteX(), 4); break;

        // --- status flags ---
        case 0x18: DummyReadNext(); m_p &= static_cast<uint8_t>(~FLAG_C); break;
        case 0xD8: DummyReadNext(); m_p &= static_cast<uint8_t>(~FLAG_D); break;
        case 0xB8: DummyReadNext(); m_p &= static_cast<uint8_t>(~FLAG_V); break;
        case 0x38: DummyReadNext(); m_p |= FLAG_C; break;
        case 0xF8: DummyReadNext(); m_p |= FLAG_D; break;
        // CLI, SEI and PLP change I after their own sample.
        case 0x78:
            DummyReadNext();
            SampleThen(m_p | FLAG_I);
            return;
        case 0x58:
            DummyReadNext();
            SampleThen(static_cast<uint8_t>(m_p & ~FLAG_I));
            return;

        // --- stack ---
        case 0x48: DummyReadNext(); Push(m_a, 2); break;
        // The NMOS 6502 always pushes B set from PHP (as from BRK); only an
        // interrupt entry pushes it clear.
        case 0x08: DummyReadNext(); Push(m_p | FLAG_B | FLAG_UNUSED, 2); break;
        case 0x68: DummyReadNext(); m_a = Pull(3); SetNZ(m_a); break;
        case 0x28: {
            DummyReadNext();
            SampleThen(PulledStatus(Pull(3)));
            return;
        }

        // --- jumps and subroutines ---
        case 0x4C: m_pc = FetchWord(); break;
        case 0x6C: {
            // The pointer's high byte comes from the same page: JMP ($10FF)
            // reads $10FF and $1000.
            const uint16_t pointer = FetchWord();
            const uint8_t low = ReadByte(pointer, 3);
            const uint8_t high = ReadByte(static_cast<uint16_t>((pointer & 0xFF00) | ((pointer + 1) & 0x00FF)), 4);
            m_pc = static_cast<uint16_t>(low | (high << 8));
            break;
        }
        case 0x20: {
            // The pushed return address is the JSR's last byte, so RTS adds 1.
            const uint8_t low = FetchByte(1);
            const uint8_t high = ReadByte(m_pc, 5);
            Push(static_cast<uint8_t>(m_pc >> 8), 3);
            Push(static_cast<uint8_t>(m_pc), 4);
            m_pc = static_cast<uint16_t>(low | (high << 8));
            break;
        }
        case 0x60: {
            DummyReadNext();
            const uint8_t low = Pull(3);
            const uint8_t high = Pull(4);
            m_pc = static_cast<uint16_t>(low | (high << 8));
            // The pulled address is read once more while it is incremented.
            ReadByte(m_pc++, 5);
            break;
        }
        case 0x40: {
            DummyReadNext();
            // RTI restores I before its sample, unlike CLI, SEI and PLP.
            m_p = PulledStatus(Pull(3));
            const uint8_t low = Pull(4);
            const uint8_t high = Pull(5);
            m_pc = static_cast<uint16_t>(low | (high << 8));
            break;
        }
        case 0x00: {
            DummyReadNext();
            // BRK skips its padding byte; the pushed P has B set.
            ++m_pc;
            Push(static_cast<uint8_t>(m_pc >> 8), 2);
            Push(static_cast<uint8_t>(m_pc), 3);
            Push(m_p | FLAG_B, 4);
            m_p |= FLAG_I;
            m_lastCycle = 7;
            const uint16_t vector = VectorAfterPushes(4);
            const uint8_t low = ReadByte(vector, 5);
            const uint8_t high = ReadByte(static_cast<uint16_t>(vector + 1), 6);
            m_pc = static_cast<uint16_t>(low | (high << 8));
            // BRK is the interrupt sequence: the handler's first
            // instruction comes before any interrupt.
            return;
        }

        // --- branches: 2 cycles, 3 taken, 4 taken into another page ---
        case 0x10: Branch((m_p & FLAG_N) == 0); break;
        case 0x30: Branch((m_p & FLAG_N) != 0); break;
        case 0x50: Branch((m_p & FLAG_V) == 0); break;
        case 0x70: Branch((m_p & FLAG_V) != 0); break;
        case 0x90: Branch((m_p & FLAG_C) == 0); break;
        case 0xB0: Branch((m_p & FLAG_C) != 0); break;
        case 0xD0: Branch((m_p & FLAG_Z) == 0); break;
        case 0xF0: Branch((m_p & FLAG_Z) != 0); break;

        // --- no-ops: the undocumented ones take their operand bytes and read
        // their operand's address like any read ---
        case 0xEA:
        case 0x1A: case 0x3A: case 0x5A: case 0x7A: case 0xDA: case 0xFA: DummyReadNext(); break;
        case 0x80: case 0x82: case 0x89: case 0xC2: case 0xE2: FetchByte(1); break;
        case 0x04: case 0x44: case 0x64: ReadZeroPage(); break;
        case 0x14: case 0x34: case 0x54: case 0x74: case 0xD4: case 0xF4: ReadZeroPageX(); break;
        case 0x0C: ReadAbsolute(); break;
        case 0x1C: case 0x3C: case 0x5C: case 0x7C: case 0xDC: case 0xFC: ReadAbsoluteX(); break;

        // --- undocumented loads and stores ---
        // LAX: A and X both loaded.
        case 0xA7: m_a = m_x = ReadZeroPage(); SetNZ(m_a); break;
        case 0xB7: m_a = m_x = ReadZeroPageY(); SetNZ(m_a); break;
        case 0xAF: m_a = m_x = ReadAbsolute(); SetNZ(m_a); break;
        case 0xBF: m_a = m_x = ReadAbsoluteY(); SetNZ(m_a); break;
        case 0xA3: m_a = m_x = ReadIndirectX(); SetNZ(m_a); break;
        case 0xB3: m_a = m_x = ReadIndirectY(); SetNZ(m_a); break;
        // SAX: A AND X stored, no flags.
        case 0x87: StoreZeroPage(m_a & m_x); break;
        case 0x97: StoreZeroPageY(m_a & m_x); break;
        case 0x8F: StoreAbsolute(m_a & m_x); break;
        case 0x83: StoreIndirectX(m_a & m_x); break;
        // LAS: memory AND S into A, X and S.
        case 0xBB: m_a = m_x = m_s = ReadAbsoluteY() & m_s; SetNZ(m_a); break;
        // SHY, SHX, AHX, TAS: the unstable stores, with the high-byte AND
        // of most chips.
        case 0x9C: StoreAndHigh(FetchWord(), m_x, m_y, 4); break;
        case 0x9E: StoreAndHigh(FetchWord(), m_y, m_x, 4); break;
        case 0x9F: StoreAndHigh(FetchWord(), m_y, m_a & m_x, 4); break;
        case 0x93: StoreAndHigh(ReadZeroPagePointer(FetchByte(1), 2), m_y, m_a & m_x, 5); break;
        case 0x9B:
            m_s = m_a & m_x;
            StoreAndHigh(FetchWord(), m_y, m_s, 4);
            break;

        // --- undocumented read-modify-write combinations ---
        // SLO: ASL, then ORA.
        case 0x07: ModifyThen<&C6502::Asl, &C6502::Ora>(AddressZeroPage(), 2); break;
        case 0x17: ModifyThen<&C6502::Asl, &C6502::Ora>(AddressZeroPageX(), 3); break;
        case 0x0F: ModifyThen<&C6502::Asl, &C6502::Ora>(AddressAbsolute(), 3); break;
        case 0x1F: ModifyThen<&C6502::Asl, &C6502::Ora>(AddressAbsoluteX(), 4); break;
        case 0x1B: ModifyThen<&C6502::Asl, &C6502::Ora>(AddressAbsoluteY(), 4); break;
        case 0x03: ModifyThen<&C6502::Asl, &C6502::Ora>(AddressIndirectX(), 5); break;
        case 0x13: ModifyThen<&C6502::Asl, &C6502::Ora>(AddressIndirectY(), 5); break;
        // RLA: ROL, then AND.
        case 0x27: ModifyThen<&C6502::Rol, &C6502::And>(AddressZeroPage(), 2); break;
        case 0x37: ModifyThen<&C6502::Rol, &C6502::And>(AddressZeroPageX(), 3); break;
        case 0x2F: ModifyThen<&C6502::Rol, &C6502::And>(AddressAbsolute(), 3); break;
        case 0x3F: ModifyThen<&C6502::Rol, &C6502::And>(AddressAbsoluteX(), 4); break;
        case 0x3B: ModifyThen<&C6502::Rol, &C6502::And>(AddressAbsoluteY(), 4); break;
        case 0x23: ModifyThen<&C6502::Rol, &C6502::And>(AddressIndirectX(), 5); break;
        case 0x33: ModifyThen<&C6502::Rol, &C6502::And>(AddressIndirectY(), 5); break;
        // SRE: LSR, then EOR.
        case 0x47: ModifyThen<&C6502::Lsr, &C6502::Eor>(AddressZeroPage(), 2); break;
        case 0x57: ModifyThen<&C6502::Lsr, &C6502::Eor>(AddressZeroPageX(), 3); break;
        case 0x4F: ModifyThen<&C6502::Lsr, &C6502::Eor>(AddressAbsolute(), 3); break;
        case 0x5F: ModifyThen<&C6502::Lsr, &C6502::Eor>(AddressAbsoluteX(), 4); break;
        case 0x5B: ModifyThen<&C6502::Lsr, &C6502::Eor>(AddressAbsoluteY(), 4); break;
        case 0x43: ModifyThen<&C6502::Lsr, &C6502::Eor>(AddressIndirectX(), 5); break;
        case 0x53: ModifyThen<&C6502::Lsr, &C6502::Eor>(AddressIndirectY(), 5); break;
        // RRA: ROR, then ADC with the carry ROR left.
        case 0x67: ModifyThen<&C6502::Ror, &C6502::Adc>(AddressZeroPage(), 2); break;
        case 0x77: ModifyThen<&C6502::Ror, &C6502::Adc>(AddressZeroPageX(), 3); break;
        case 0x6F: ModifyThen<&C6502::Ror, &C6502::Adc>(AddressAbsolute(), 3); break;
        case 0x7F: ModifyThen<&C6502::Ror, &C6502::Adc>(AddressAbsoluteX(), 4); break;
        case 0x7B: ModifyThen<&C6502::Ror, &C6502::Adc>(AddressAbsoluteY(), 4); break;
        case 0x63: ModifyThen<&C6502::Ror, &C6502::Adc>(AddressIndirectX(), 5); break;
        case 0x73: ModifyThen<&C6502::Ror, &C6502::Adc>(AddressIndirectY(), 5); break;
        // DCP: DEC, then CMP.
        case 0xC7: ModifyThen<&C6502::Dec, &C6502::CompareA>(AddressZeroPage(), 2); break;
        case 0xD7: ModifyThen<&C6502::Dec, &C6502::CompareA>(AddressZeroPageX(), 3); break;
        case 0xCF: ModifyThen<&C6502::Dec, &C6502::CompareA>(AddressAbsolute(), 3); break;
        case 0xDF: ModifyThen<&C6502::Dec, &C6502::CompareA>(AddressAbsoluteX(), 4); break;
        case 0xDB: ModifyThen<&C6502::Dec, &C6502::CompareA>(AddressAbsoluteY(), 4); break;
        case 0xC3: ModifyThen<&C6502::Dec, &C6502::CompareA>(AddressIndirectX(), 5); break;
        case 0xD3: ModifyThen<&C6502::Dec, &C6502::CompareA>(AddressIndirectY(), 5); break;
        // ISC: INC, then SBC.
        case 0xE7: ModifyThen<&C6502::Inc, &C6502::Sbc>(AddressZeroPage(), 2); break;
        case 0xF7: ModifyThen<&C6502::Inc, &C6502::Sbc>(AddressZeroPageX(), 3); break;
        case 0xEF: ModifyThen<&C6502::Inc, &C6502::Sbc>(AddressAbsolute(), 3); break;
        case 0xFF: ModifyThen<&C6502::Inc, &C6502::Sbc>(AddressAbsoluteX(), 4); break;
        case 0xFB: ModifyThen<&C6502::Inc, &C6502::Sbc>(AddressAbsoluteY(), 4); break;
        case 0xE3: ModifyThen<&C6502::Inc, &C6502::Sbc>(AddressIndirectX(), 5); break;
        case 0xF3: ModifyThen<&C6502::Inc, &C6502::Sbc>(AddressIndirectY(), 5); break;

        // --- undocumented immediate operations ---
        // ANC: AND, then C = N.
        case 0x0B:
        case 0x2B:
            And(FetchByte(1));
            m_p = static_cast<uint8_t>((m_p & ~FLAG_C) | (m_a >> 7));
            break;
        // ALR: AND, then LSR A.
        case 0x4B: m_a = Lsr(m_a & FetchByte(1)); break;
        // ARR: AND, then ROR A; C is bit 6 of the result, V bit 6 XOR bit 5.
        case 0x6B: {
            const auto result = static_cast<uint8_t>(((m_a & FetchByte(1)) >> 1) | ((m_p & FLAG_C) << 7));
            m_a = result;
            SetNZ(result);
            const uint8_t carry = (result >> 6) & 1;
            const uint8_t overflow = static_cast<uint8_t>(carry ^ ((result >> 5) & 1));
            m_p = static_cast<uint8_t>((m_p & ~(FLAG_C | FLAG_V)) | carry | (overflow << 6));
            break;
        }
        // AXS: X = (A AND X) - operand, C as in CMP; V unchanged.
        case 0xCB: {
            const uint8_t value = FetchByte(1);
            const auto both = static_cast<uint8_t>(m_a & m_x);
            m_p = static_cast<uint8_t>((m_p & ~FLAG_C) | (both >= value ? FLAG_C : 0));
            m_x = static_cast<uint8_t>(both - value);
            SetNZ(m_x);
            break;
        }
        case 0xEB: Sbc(FetchByte(1)); break;
        // XAA and LXA OR a value that differs between chips into A first: $EE
        // is the common one for XAA, $FF (A and X simply loaded) for LXA.
        case 0x8B: m_a = static_cast<uint8_t>((m_a | 0xEE) & m_x & FetchByte(1)); SetNZ(m_a); break;
        case 0xAB: m_a = m_x = FetchByte(1); SetNZ(m_a); break;

        // --- the halting opcodes ---
        case 0x02: case 0x12: case 0x22: case 0x32: case 0x42: case 0x52:
        case 0x62: case 0x72: case 0x92: case 0xB2: case 0xD2: case 0xF2: DummyReadNext(); Halt(); return;
    }
    // A last access that went to a component sampled before it.
    if (m_lastCycle >= SAMPLE_MADE) [[unlikely]] return;
    SampleAt(m_lastCycle);
}

void C6502::ExecuteInstruction() { Execute(); }

void C6502::RunInstructionsToStop(int32_t& cyclesRun) {
    CTimeline* const timeline = m_timeline;
    int32_t run = cyclesRun;
    while (true) {
        const int32_t acting = run + CyclesUntilAction();
        if (acting >= timeline->m_stopCycle) [[unlikely]] break;
        run = acting;
        m_countdownCycle = acting;
        Execute();
    }
    cyclesRun = run;
}

void C6502::SaveState(CStateWriter& state) const {
    state.Tag("CPU ");
    for (uint8_t value : {m_a, m_p, m_x, m_y, m_s}) state.U8(value);
    state.U16(m_pc);
    for (int32_t value : {m_cycleCountdown, m_pendingInterrupt}) state.I32(value);
    for (bool value : {m_nmiRequest, m_irqRequest, m_irqHeld}) state.Bool(value);
    state.U32(m_cycleCount);
    state.U32(m_instruction);
}

bool C6502::LoadState(CStateReader& state) {
    if (!state.Tag("CPU ")) return false;
    for (uint8_t* value : {&m_a, &m_p, &m_x, &m_y, &m_s}) *value = state.U8();
    m_pc = state.U16();
    m_cycleCountdown = state.I32();
    m_pendingInterrupt = state.I32();
    for (bool* value : {&m_nmiRequest, &m_irqRequest, &m_irqHeld}) *value = state.Bool();
    m_cycleCount = state.U32();
    m_instruction = state.U32();
    // P holds no bit 4 and always bit 5. Only a halted CPU counts down from
    // far away; a running one has at most its instruction, a copy after it
    // with the fetches inside it and a fetch's halt left. A halt is a
    // fetch's 3 or 4 cycles.
    const bool halted = IsHaltingOpcode(static_cast<uint8_t>(m_instruction));
    if ((m_p & (FLAG_B | FLAG_UNUSED)) != FLAG_UNUSED) state.Fail();
    if (m_cycleCountdown < 1 || m_cycleCountdown > (halted ? MAX_HALTED_CYCLES : MAX_BUSY_CYCLES)) state.Fail();
    if (CopyCycles() > MAX_COPY_CYCLES || (halted && CopyCycles() != 0)) state.Fail();
    if (((m_instruction >> HALT_CYCLES_SHIFT) & ~HALT_CYCLES_MASK) != 0 ||
        ((m_instruction >> HALT_CYCLES_SHIFT) & HALT_CYCLES_MASK) > 4)
        state.Fail();
    if (m_pendingInterrupt != 0 && m_pendingInterrupt != INTERRUPT_IRQ && m_pendingInterrupt != INTERRUPT_NMI)
        state.Fail();
    return state.Ok();
}
