/*
 * Turns register writes into bank and nametable mappings and runs a 16-bit down counter that
 * requests once per load. Bank values are stored first and then mapped together by Apply. The
 * counter is brought up to date only when needed, so writes in its range catch it up, change it,
 * then push the new request time. Saving and loading must keep the same field order.
 */
#include "cartridge/IremH3001Board.h"

bool CIremH3001Board::Install() {
    const bool installed = CBoard::Install();
    if (m_prgRom == nullptr || !JoinCpu()) return false;
    m_registers[PRG0] = 0;
    m_registers[PRG1] = 1;
    m_registers[PRG2] = 0xFE;
    Apply();
    PushNext();
    return installed;
}

// A request comes on the cycle that reaches zero: from 5, four cycles leave 1 and a fifth returns
// true. Cycles beyond that are dropped, and a count at zero stays silent until it is loaded again.
bool CIremH3001Board::Counter::Run(int32_t cycles) {
    if (!enabled || value == 0) return false;
    if (cycles < value) {
        value = static_cast<uint16_t>(value - cycles);
        return false;
    }
    value = 0;
    return true;
}

// Must agree with Run, which requests once the cycles reach the value.
int64_t CIremH3001Board::TicksUntilRequest() const {
    return m_counter.enabled && m_counter.value != 0 ? m_counter.value : CTimeline::NEVER;
}

void CIremH3001Board::WriteRegister(uint16_t address, uint8_t value) {
    switch ((address >> 12) & 7) {
    case 0: m_registers[PRG0] = value; break;
    case 2: m_registers[PRG1] = value; break;
    case 4: m_registers[PRG2] = value; break;
    case 3: m_registers[CHR + (address & 7)] = value; break;
    case 1:
        // Cycles already passed have to be counted under the old enable bit and value before
        // either changes.
        CatchUp();
        switch (address & 7) {
        case 1: m_registers[MIRRORING] = value; break;
        case 3:
            m_counter.enabled = value & 0x80;
            Acknowledge();
            break;
        case 4:
            m_counter.value = m_counter.latch;
            Acknowledge();
            break;
        // The latch takes one byte at a time and leaves the running count alone: $12 here and $34
        // in the next case give $1234.
        case 5: m_counter.latch = static_cast<uint16_t>((m_counter.latch & 0x00FF) | (value << 8)); break;
        case 6: m_counter.latch = static_cast<uint16_t>((m_counter.latch & 0xFF00) | value); break;
        default: break;
        }
        PushNext();
        break;
    default: return;
    }
    Apply();
}

void CIremH3001Board::Apply() {
    const uint8_t* r = m_registers;
    MapProgram(0x8000, 8 * KB, r[PRG0]);
    MapProgram(0xA000, 8 * KB, r[PRG1]);
    MapProgram(0xC000, 8 * KB, r[PRG2]);
    MapProgram(0xE000, 8 * KB, LastPrg8());
    for (int window = 0; window < 8; ++window) MapCharacter(static_cast<uint16_t>(window * KB), KB, r[CHR + window]);
    ArrangeNametables((r[MIRRORING] & 0x80) ? NametableArrangement::HORIZONTAL : NametableArrangement::VERTICAL);
}

void CIremH3001Board::SaveMore(CStateWriter& state) const {
    // A state is saved between slices: the cycles the APU has run since the
    // counter last caught up are counted in, a request they make kept with it.
    Counter counter = m_counter;
    const bool request = counter.Run(CyclesOwed());
    state.U16(counter.value);
    state.U16(counter.latch);
    state.Bool(counter.enabled);
    state.Bool(request);
}

bool CIremH3001Board::LoadMore(CStateReader& state) {
    const uint16_t value = state.U16();
    const uint16_t latch = state.U16();
    const bool enabled = state.Bool();
    const bool request = state.Bool();
    // A request comes from an enabled count running out, which leaves it at 0.
    if (request && (!enabled || value != 0)) state.Fail();
    if (!state.Ok()) return false;
    // Nothing on the board changes until the whole record has been read and accepted.
    m_counter = {value, latch, enabled};
    if (request) RaiseRequest();
    CountFromApuCycle();
    PushNext();
    return true;
}
