#include "cpu/Cpu6502.h"

#include "system/System.h"

namespace {

// N from bit 7 of v, Z when v is 0; nothing else.
constexpr std::array<uint8_t, 256> MakeNZTable() {
    std::array<uint8_t, 256> table{};
    for (int v = 0; v < 256; ++v) table[static_cast<size_t>(v)] = static_cast<uint8_t>((v & 0x80) | (v == 0 ? 0x02 : 0));
    return table;
}
constexpr std::array<uint8_t, 256> NZ_TABLE = MakeNZTable();

// Bytes of each documented instruction, opcode included, for the trace.
// 0 marks the undocumented opcodes, which are one-byte no-ops here.
constexpr std::array<uint8_t, 256> INSTRUCTION_LENGTH = {
    //  0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    1, 2, 0, 0, 0, 2, 2, 0, 1, 2, 1, 0, 0, 3, 3, 0,  // 0
    2, 2, 0, 0, 0, 2, 2, 0, 1, 3, 0, 0, 0, 3, 3, 0,  // 1
    3, 2, 0, 0, 2, 2, 2, 0, 1, 2, 1, 0, 3, 3, 3, 0,  // 2
    2, 2, 0, 0, 0, 2, 2, 0, 1, 3, 0, 0, 0, 3, 3, 0,  // 3
    1, 2, 0, 0, 0, 2, 2, 0, 1, 2, 1, 0, 3, 3, 3, 0,  // 4
    2, 2, 0, 0, 0, 2, 2, 0, 1, 3, 0, 0, 0, 3, 3, 0,  // 5
    1, 2, 0, 0, 0, 2, 2, 0, 1, 2, 1, 0, 3, 3, 3, 0,  // 6
    2, 2, 0, 0, 0, 2, 2, 0, 1, 3, 0, 0, 0, 3, 3, 0,  // 7
    0, 2, 0, 0, 2, 2, 2, 0, 1, 0, 1, 0, 3, 3, 3, 0,  // 8
    2, 2, 0, 0, 2, 2, 2, 0, 1, 3, 1, 0, 0, 3, 0, 0,  // 9
    2, 2, 2, 0, 2, 2, 2, 0, 1, 2, 1, 0, 3, 3, 3, 0,  // A
    2, 2, 0, 0, 2, 2, 2, 0, 1, 3, 1, 0, 3, 3, 3, 0,  // B
    2, 2, 0, 0, 2, 2, 2, 0, 1, 2, 1, 0, 3, 3, 3, 0,  // C
    2, 2, 0, 0, 0, 2, 2, 0, 1, 3, 0, 0, 0, 3, 3, 0,  // D
    2, 2, 0, 0, 2, 2, 2, 0, 1, 2, 1, 0, 3, 3, 3, 0,  // E
    2, 2, 0, 0, 0, 2, 2, 0, 1, 3, 0, 0, 0, 3, 3, 0,  // F
};

constexpr uint16_t VECTOR_NMI = 0xFFFA;
constexpr uint16_t VECTOR_RESET = 0xFFFC;
constexpr uint16_t VECTOR_IRQ = 0xFFFE;

}  // namespace

// Absolute,X reads of ORA/AND/EOR/ADC/CMP/SBC take 5 here, and every
// (indirect),Y read 5: the counts never depend on page crossings.
const std::array<uint32_t, 256> C6502::CYCLES = {
    //  0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    7, 6, 2, 8, 3, 3, 5, 5, 3, 2, 2, 2, 4, 4, 6, 6,  // 0
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 5, 5, 7, 7,  // 1
    6, 6, 2, 8, 3, 3, 5, 5, 4, 2, 2, 2, 4, 4, 6, 6,  // 2
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 5, 5, 7, 7,  // 3
    6, 6, 2, 8, 3, 3, 5, 5, 3, 2, 2, 2, 3, 4, 6, 6,  // 4
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 5, 5, 7, 7,  // 5
    6, 6, 2, 8, 3, 3, 5, 5, 4, 2, 2, 2, 5, 4, 6, 6,  // 6
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 5, 5, 7, 7,  // 7
    2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,  // 8
    2, 6, 2, 6, 4, 4, 4, 4, 2, 5, 2, 5, 5, 5, 5, 5,  // 9
    2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,  // A
    2, 5, 2, 5, 4, 4, 4, 4, 2, 4, 2, 5, 4, 4, 4, 4,  // B
    2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,  // C
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 5, 5, 7, 7,  // D
    2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,  // E
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 5, 5, 7, 7,  // F
};

void C6502::Reset() {
    m_bus = GetComponentAs<CBus>(m_system, SLOT_CPU_BUS);
    m_timeline = &m_system->m_timeline;
    // The bus may be another one, and the blocks' banks were just reset.
    m_cells.Attach(m_bus);
    m_a = 0;
    m_x = 0;
    m_y = 0;
    // I starts clear and S at $FF: this console's reset pushes nothing.
    m_p = FLAG_UNUSED | FLAG_Z;
    m_s = 0xFF;
    const uint8_t low = ReadByte(VECTOR_RESET);
    const uint8_t high = ReadByte(VECTOR_RESET + 1);
    m_pc = static_cast<uint16_t>(low | (high << 8));
    m_delayedPoll = false;
    m_nmiRequest = false;
    m_irqRequest = false;
    m_pollInterval = 8;
    m_pollCountdown = 8;
    m_cycleCountdown = 100;
}

void C6502::Poll() {
    m_timeline->BeforeInterruptPoll();
    if (m_delayedPoll) {
        // Resume the countdown set aside when the delayed poll was armed, less
        // the cycles of the one instruction that ran since.
        m_pollCountdown = m_savedPollCountdown + m_pollCountdown - 1;
        m_delayedPoll = false;
    } else {
        m_pollCountdown = m_pollInterval;
    }
    if (m_nmiRequest) EnterInterrupt(INTERRUPT_NMI);
    m_nmiRequest = false;
    // NMI entry leaves I alone, so an IRQ pending alongside is taken in the
    // same poll and its frame lands on top of the NMI's.
    if (m_irqRequest && (m_p & FLAG_I) == 0) EnterInterrupt(INTERRUPT_IRQ);
    // An IRQ seen while I is set is dropped, not held.
    m_irqRequest = false;
}

void C6502::EnterInterrupt(int kind) {
    m_pollCountdown -= 7;
    Push(static_cast<uint8_t>(m_pc >> 8));
    Push(static_cast<uint8_t>(m_pc));
    Push(static_cast<uint8_t>(m_p & ~FLAG_B));
    m_p &= static_cast<uint8_t>(~FLAG_D);
    uint16_t vector = VECTOR_NMI;
    if (kind == INTERRUPT_IRQ) {
        m_p |= FLAG_I;
        vector = VECTOR_IRQ;
    }
    const uint8_t low = ReadByte(vector);
    const uint8_t high = ReadByte(static_cast<uint16_t>(vector + 1));
    m_pc = static_cast<uint16_t>(low | (high << 8));
}

void C6502::Trace(uint8_t opcode) {
    const uint16_t address = static_cast<uint16_t>(m_pc - 1);
    const int length = INSTRUCTION_LENGTH[opcode] == 0 ? 1 : INSTRUCTION_LENGTH[opcode];
    char bytes[9] = "";
    int used = std::snprintf(bytes, sizeof bytes, "%02X", opcode);
    for (int i = 1; i < length; ++i) {
        const uint16_t operandAddress = static_cast<uint16_t>(address + i);
        const bool ioRegister = operandAddress >= 0x2000 && operandAddress <= 0x4FFF;
        if (ioRegister) {
            used += std::snprintf(bytes + used, sizeof bytes - static_cast<size_t>(used), " ??");
        } else {
            used += std::snprintf(bytes + used, sizeof bytes - static_cast<size_t>(used), " %02X",
                                  ReadByte(operandAddress));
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

void C6502::ArmDelayedPollIfClearing(uint8_t newP) {
    // An IRQ already pending when I clears is taken one instruction later,
    // not at once: the poll is moved to right after the next instruction.
    if ((m_p & FLAG_I) == 0 || (newP & FLAG_I) != 0) return;
    m_timeline->BeforeInterruptPoll();
    if (m_irqRequest) {
        m_savedPollCountdown = m_pollCountdown;
        m_delayedPoll = true;
        m_pollCountdown = 1;
    }
}

void C6502::ExecuteInstruction() {
    m_cells.Refresh();
    const uint8_t opcode = FetchByte();
    const uint32_t cycles = CYCLES[opcode];
    m_cycleCountdown = static_cast<int32_t>(cycles);
    m_pollCountdown -= static_cast<int32_t>(cycles);
    if (m_trace != nullptr) [[unlikely]] Trace(opcode);

    switch (opcode) {
        // --- loads ---
        case 0xA9: m_a = FetchByte(); SetNZ(m_a); break;
        case 0xA5: m_a = ReadByte(AddressZeroPage()); SetNZ(m_a); break;
        case 0xB5: m_a = ReadByte(AddressZeroPageX()); SetNZ(m_a); break;
        case 0xAD: m_a = ReadByte(AddressAbsolute()); SetNZ(m_a); break;
        case 0xBD: m_a = ReadByte(AddressAbsoluteX()); SetNZ(m_a); break;
        case 0xB9: m_a = ReadByte(AddressAbsoluteY()); SetNZ(m_a); break;
        case 0xA1: m_a = ReadByte(AddressIndirectX()); SetNZ(m_a); break;
        case 0xB1: m_a = ReadByte(AddressIndirectY()); SetNZ(m_a); break;

        case 0xA2: m_x = FetchByte(); SetNZ(m_x); break;
        case 0xA6: m_x = ReadByte(AddressZeroPage()); SetNZ(m_x); break;
        case 0xB6: m_x = ReadByte(AddressZeroPageY()); SetNZ(m_x); break;
        case 0xAE: m_x = ReadByte(AddressAbsolute()); SetNZ(m_x); break;
        case 0xBE: m_x = ReadByte(AddressAbsoluteY()); SetNZ(m_x); break;

        case 0xA0: m_y = FetchByte(); SetNZ(m_y); break;
        case 0xA4: m_y = ReadByte(AddressZeroPage()); SetNZ(m_y); break;
        case 0xB4: m_y = ReadByte(AddressZeroPageX()); SetNZ(m_y); break;
        case 0xAC: m_y = ReadByte(AddressAbsolute()); SetNZ(m_y); break;
        case 0xBC: m_y = ReadByte(AddressAbsoluteX()); SetNZ(m_y); break;

        // --- stores: the target is written, never read ---
        case 0x85: WriteByte(AddressZeroPage(), m_a); break;
        case 0x95: WriteByte(AddressZeroPageX(), m_a); break;
        case 0x8D: WriteByte(AddressAbsolute(), m_a); break;
        case 0x9D: WriteByte(AddressAbsoluteX(), m_a); break;
        case 0x99: WriteByte(AddressAbsoluteY(), m_a); break;
        case 0x81: WriteByte(AddressIndirectX(), m_a); break;
        case 0x91: WriteByte(AddressIndirectY(), m_a); break;

        case 0x86: WriteByte(AddressZeroPage(), m_x); break;
        case 0x96: WriteByte(AddressZeroPageY(), m_x); break;
        case 0x8E: WriteByte(AddressAbsolute(), m_x); break;

        case 0x84: WriteByte(AddressZeroPage(), m_y); break;
        case 0x94: WriteByte(AddressZeroPageX(), m_y); break;
        case 0x8C: WriteByte(AddressAbsolute(), m_y); break;

        // --- transfers ---
        case 0xAA: m_x = m_a; SetNZ(m_x); break;
        case 0xA8: m_y = m_a; SetNZ(m_y); break;
        case 0x8A: m_a = m_x; SetNZ(m_a); break;
        case 0x98: m_a = m_y; SetNZ(m_a); break;
        case 0xBA: m_x = m_s; SetNZ(m_x); break;
        case 0x9A: m_s = m_x; break;

        // --- logic ---
        case 0x09: m_a |= FetchByte(); SetNZ(m_a); break;
        case 0x05: m_a |= ReadByte(AddressZeroPage()); SetNZ(m_a); break;
        case 0x15: m_a |= ReadByte(AddressZeroPageX()); SetNZ(m_a); break;
        case 0x0D: m_a |= ReadByte(AddressAbsolute()); SetNZ(m_a); break;
        case 0x1D: m_a |= ReadByte(AddressAbsoluteX()); SetNZ(m_a); break;
        case 0x19: m_a |= ReadByte(AddressAbsoluteY()); SetNZ(m_a); break;
        case 0x01: m_a |= ReadByte(AddressIndirectX()); SetNZ(m_a); break;
        case 0x11: m_a |= ReadByte(AddressIndirectY()); SetNZ(m_a); break;

        case 0x29: m_a &= FetchByte(); SetNZ(m_a); break;
        case 0x25: m_a &= ReadByte(AddressZeroPage()); SetNZ(m_a); break;
        case 0x35: m_a &= ReadByte(AddressZeroPageX()); SetNZ(m_a); break;
        case 0x2D: m_a &= ReadByte(AddressAbsolute()); SetNZ(m_a); break;
        case 0x3D: m_a &= ReadByte(AddressAbsoluteX()); SetNZ(m_a); break;
        case 0x39: m_a &= ReadByte(AddressAbsoluteY()); SetNZ(m_a); break;
        case 0x21: m_a &= ReadByte(AddressIndirectX()); SetNZ(m_a); break;
        case 0x31: m_a &= ReadByte(AddressIndirectY()); SetNZ(m_a); break;

        case 0x49: m_a ^= FetchByte(); SetNZ(m_a); break;
        case 0x45: m_a ^= ReadByte(AddressZeroPage()); SetNZ(m_a); break;
        case 0x55: m_a ^= ReadByte(AddressZeroPageX()); SetNZ(m_a); break;
        case 0x4D: m_a ^= ReadByte(AddressAbsolute()); SetNZ(m_a); break;
        case 0x5D: m_a ^= ReadByte(AddressAbsoluteX()); SetNZ(m_a); break;
        case 0x59: m_a ^= ReadByte(AddressAbsoluteY()); SetNZ(m_a); break;
        case 0x41: m_a ^= ReadByte(AddressIndirectX()); SetNZ(m_a); break;
        case 0x51: m_a ^= ReadByte(AddressIndirectY()); SetNZ(m_a); break;

        case 0x24: Bit(ReadByte(AddressZeroPage())); break;
        case 0x2C: Bit(ReadByte(AddressAbsolute())); break;

        // --- arithmetic ---
        case 0x69: Adc(FetchByte()); break;
        case 0x65: Adc(ReadByte(AddressZeroPage())); break;
        case 0x75: Adc(ReadByte(AddressZeroPageX())); break;
        case 0x6D: Adc(ReadByte(AddressAbsolute())); break;
        case 0x7D: Adc(ReadByte(AddressAbsoluteX())); break;
        case 0x79: Adc(ReadByte(AddressAbsoluteY())); break;
        case 0x61: Adc(ReadByte(AddressIndirectX())); break;
        case 0x71: Adc(ReadByte(AddressIndirectY())); break;

        case 0xE9: Sbc(FetchByte()); break;
        case 0xE5: Sbc(ReadByte(AddressZeroPage())); break;
        case 0xF5: Sbc(ReadByte(AddressZeroPageX())); break;
        case 0xED: Sbc(ReadByte(AddressAbsolute())); break;
        case 0xFD: Sbc(ReadByte(AddressAbsoluteX())); break;
        case 0xF9: Sbc(ReadByte(AddressAbsoluteY())); break;
        case 0xE1: Sbc(ReadByte(AddressIndirectX())); break;
        case 0xF1: Sbc(ReadByte(AddressIndirectY())); break;

        case 0xC9: Compare(m_a, FetchByte()); break;
        case 0xC5: Compare(m_a, ReadByte(AddressZeroPage())); break;
        case 0xD5: Compare(m_a, ReadByte(AddressZeroPageX())); break;
        case 0xCD: Compare(m_a, ReadByte(AddressAbsolute())); break;
        case 0xDD: Compare(m_a, ReadByte(AddressAbsoluteX())); break;
        case 0xD9: Compare(m_a, ReadByte(AddressAbsoluteY())); break;
        case 0xC1: Compare(m_a, ReadByte(AddressIndirectX())); break;
        case 0xD1: Compare(m_a, ReadByte(AddressIndirectY())); break;

        case 0xE0: Compare(m_x, FetchByte()); break;
        case 0xE4: Compare(m_x, ReadByte(AddressZeroPage())); break;
        case 0xEC: Compare(m_x, ReadByte(AddressAbsolute())); break;

        case 0xC0: Compare(m_y, FetchByte()); break;
        case 0xC4: Compare(m_y, ReadByte(AddressZeroPage())); break;
        case 0xCC: Compare(m_y, ReadByte(AddressAbsolute())); break;

        // --- increments and decrements ---
        case 0xE6: Modify<&C6502::Inc>(AddressZeroPage()); break;
        case 0xF6: Modify<&C6502::Inc>(AddressZeroPageX()); break;
        case 0xEE: Modify<&C6502::Inc>(AddressAbsolute()); break;
        case 0xFE: Modify<&C6502::Inc>(AddressAbsoluteX()); break;

        case 0xC6: Modify<&C6502::Dec>(AddressZeroPage()); break;
        case 0xD6: Modify<&C6502::Dec>(AddressZeroPageX()); break;
        case 0xCE: Modify<&C6502::Dec>(AddressAbsolute()); break;
        case 0xDE: Modify<&C6502::Dec>(AddressAbsoluteX()); break;

        case 0xE8: m_x = Inc(m_x); break;
        case 0xC8: m_y = Inc(m_y); break;
        case 0xCA: m_x = Dec(m_x); break;
        case 0x88: m_y = Dec(m_y); break;

        // --- shifts and rotates ---
        case 0x0A: m_a = Asl(m_a); break;
        case 0x06: Modify<&C6502::Asl>(AddressZeroPage()); break;
        case 0x16: Modify<&C6502::Asl>(AddressZeroPageX()); break;
        case 0x0E: Modify<&C6502::Asl>(AddressAbsolute()); break;
        case 0x1E: Modify<&C6502::Asl>(AddressAbsoluteX()); break;

        case 0x4A: m_a = Lsr(m_a); break;
        case 0x46: Modify<&C6502::Lsr>(AddressZeroPage()); break;
        case 0x56: Modify<&C6502::Lsr>(AddressZeroPageX()); break;
        case 0x4E: Modify<&C6502::Lsr>(AddressAbsolute()); break;
        case 0x5E: Modify<&C6502::Lsr>(AddressAbsoluteX()); break;

        case 0x2A: m_a = Rol(m_a); break;
        case 0x26: Modify<&C6502::Rol>(AddressZeroPage()); break;
        case 0x36: Modify<&C6502::Rol>(AddressZeroPageX()); break;
        case 0x2E: Modify<&C6502::Rol>(AddressAbsolute()); break;
        case 0x3E: Modify<&C6502::Rol>(AddressAbsoluteX()); break;

        case 0x6A: m_a = Ror(m_a); break;
        case 0x66: Modify<&C6502::Ror>(AddressZeroPage()); break;
        case 0x76: Modify<&C6502::Ror>(AddressZeroPageX()); break;
        case 0x6E: Modify<&C6502::Ror>(AddressAbsolute()); break;
        case 0x7E: Modify<&C6502::Ror>(AddressAbsoluteX()); break;

        // --- status flags ---
        case 0x18: m_p &= static_cast<uint8_t>(~FLAG_C); break;
        case 0xD8: m_p &= static_cast<uint8_t>(~FLAG_D); break;
        case 0xB8: m_p &= static_cast<uint8_t>(~FLAG_V); break;
        case 0x38: m_p |= FLAG_C; break;
        case 0xF8: m_p |= FLAG_D; break;
        case 0x78: m_p |= FLAG_I; break;
        case 0x58: {
            const auto cleared = static_cast<uint8_t>(m_p & ~FLAG_I);
            ArmDelayedPollIfClearing(cleared);
            m_p = cleared;
            break;
        }

        // --- stack ---
        case 0x48: Push(m_a); break;
        // The NMOS 6502 always pushes B set from PHP (as from BRK); only an
        // interrupt entry pushes it clear.
        case 0x08: Push(m_p | FLAG_B | FLAG_UNUSED); break;
        case 0x68: m_a = Pull(); SetNZ(m_a); break;
        case 0x28: {
            const uint8_t pulled = Pull();
            ArmDelayedPollIfClearing(pulled);
            m_p = pulled | FLAG_UNUSED;
            break;
        }

        // --- jumps and subroutines ---
        case 0x4C: m_pc = FetchWord(); break;
        case 0x6C: {
            // The pointer's high byte comes from the same page: JMP ($10FF)
            // reads $10FF and $1000.
            const uint16_t pointer = FetchWord();
            const uint8_t low = ReadByte(pointer);
            const uint8_t high = ReadByte(static_cast<uint16_t>((pointer & 0xFF00) | ((pointer + 1) & 0x00FF)));
            m_pc = static_cast<uint16_t>(low | (high << 8));
            break;
        }
        case 0x20: {
            // The pushed return address is the JSR's last byte, so RTS adds 1.
            const uint8_t low = FetchByte();
            const uint8_t high = ReadByte(m_pc);
            Push(static_cast<uint8_t>(m_pc >> 8));
            Push(static_cast<uint8_t>(m_pc));
            m_pc = static_cast<uint16_t>(low | (high << 8));
            break;
        }
        case 0x60: {
            const uint8_t low = Pull();
            const uint8_t high = Pull();
            m_pc = static_cast<uint16_t>((low | (high << 8)) + 1);
            break;
        }
        case 0x40: {
            // RTI restores I without the one-instruction delay of CLI and PLP.
            m_p = Pull() | FLAG_UNUSED;
            const uint8_t low = Pull();
            const uint8_t high = Pull();
            m_pc = static_cast<uint16_t>(low | (high << 8));
            break;
        }
        case 0x00: {
            // BRK skips its padding byte; the pushed P has B set.
            ++m_pc;
            Push(static_cast<uint8_t>(m_pc >> 8));
            Push(static_cast<uint8_t>(m_pc));
            Push(m_p | FLAG_B);
            m_p = static_cast<uint8_t>((m_p & ~FLAG_D) | FLAG_I);
            const uint8_t low = ReadByte(VECTOR_IRQ);
            const uint8_t high = ReadByte(VECTOR_IRQ + 1);
            m_pc = static_cast<uint16_t>(low | (high << 8));
            break;
        }

        // --- branches: 2 cycles whether taken or not ---
        case 0x10: Branch((m_p & FLAG_N) == 0); break;
        case 0x30: Branch((m_p & FLAG_N) != 0); break;
        case 0x50: Branch((m_p & FLAG_V) == 0); break;
        case 0x70: Branch((m_p & FLAG_V) != 0); break;
        case 0x90: Branch((m_p & FLAG_C) == 0); break;
        case 0xB0: Branch((m_p & FLAG_C) != 0); break;
        case 0xD0: Branch((m_p & FLAG_Z) == 0); break;
        case 0xF0: Branch((m_p & FLAG_Z) != 0); break;

        // NOP ($EA) and the 105 undocumented opcodes: one byte, no bus access,
        // only the cycles of the table.
        default: break;
    }
}
