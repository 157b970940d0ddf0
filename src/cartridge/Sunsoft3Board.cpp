/*
 * Decodes register writes into bank and nametable mappings, and runs the interrupt counter in
 * batches of cycles instead of one at a time. WriteRegister stores a bank value and has Apply
 * rebuild the whole map from m_registers, or changes the counter and pushes a new deadline. The
 * counter must be caught up before it is changed, because the cycles already elapsed belong to its
 * old setting.
 */
#include "cartridge/Sunsoft3Board.h"

bool CSunsoft3Board::Install() {
    const bool installed = CBoard::Install();
    if (m_prgRom == nullptr || !JoinCpu()) return false;
    Apply();
    PushNext();
    return installed;
}

// Takes a whole batch at once. With value 5, 5 cycles leave 0 and return false, while 6 wrap it
// and return true. Cycles beyond the wrap are dropped, since the wrap stops the counter.
bool CSunsoft3Board::Counter::Run(int32_t cycles) {
    if (!enabled) return false;
    if (cycles <= value) {
        value = static_cast<uint16_t>(value - cycles);
        return false;
    }
    value = 0xFFFF;
    enabled = false;
    return true;
}

void CSunsoft3Board::WriteRegister(uint16_t address, uint8_t value) {
    if (!(address & 0x0800)) return;
    // $8800 gives 0 and $F800 gives 7.
    const int index = (address >> 12) & 7;
    if (index < 4) {
        m_registers[CHR + index] = value;
    } else if (index == 4 || index == 5) {
        CatchUp();
        if (index == 4) {
            // Writing $12 and then $34 gives $1234; each write keeps the other byte.
            m_counter.value = m_counter.lowByteNext ? static_cast<uint16_t>((m_counter.value & 0xFF00) | value)
                                                    : static_cast<uint16_t>((m_counter.value & 0x00FF) | (value << 8));
            m_counter.lowByteNext = !m_counter.lowByteNext;
        } else {
            m_counter.enabled = value & 0x10;
            m_counter.lowByteNext = false;
            Acknowledge();
        }
        // The banks are untouched, so only the deadline is renewed and Apply is skipped.
        PushNext();
        return;
    } else if (index == 6) {
        m_registers[MIRRORING] = value;
    } else {
        m_registers[PRG] = value;
    }
    Apply();
}

void CSunsoft3Board::Apply() {
    const uint8_t* r = m_registers;
    MapProgram(0x8000, 16 * KB, r[PRG]);
    MapProgram(0xC000, 16 * KB, ProgramBanks16k() - 1u);
    for (int window = 0; window < 4; ++window) MapCharacter(static_cast<uint16_t>(window * 2 * KB), 2 * KB, r[CHR + window]);
    constexpr NametableArrangement arrangements[] = {NametableArrangement::VERTICAL, NametableArrangement::HORIZONTAL,
                                                     NametableArrangement::SINGLE_SCREEN,
                                                     NametableArrangement::SINGLE_SCREEN_UPPER};
    ArrangeNametables(arrangements[r[MIRRORING] & 3]);
}

void CSunsoft3Board::SaveMore(CStateWriter& state) const {
    // Saved between slices: the cycles the APU has run since the counter
    // last caught up are counted in.
    Counter counter = m_counter;
    // Runs a copy, so saving leaves the live counter as it was.
    const bool request = counter.Run(CyclesOwed());
    state.U16(counter.value);
    state.Bool(counter.enabled);
    state.Bool(counter.lowByteNext);
    state.Bool(request);
}

bool CSunsoft3Board::LoadMore(CStateReader& state) {
    // Read into a local, so a failed load leaves m_counter unchanged.
    Counter counter;
    counter.value = state.U16();
    counter.enabled = state.Bool();
    counter.lowByteNext = state.Bool();
    const bool request = state.Bool();
    // A request comes from the count running out, which stops it at $FFFF.
    if (request && (counter.enabled || counter.value != 0xFFFF)) state.Fail();
    if (!state.Ok()) return false;
    m_counter = counter;
    if (request) RaiseRequest();
    // The saved value already includes the owed cycles, so counting resumes from the present and
    // none is taken twice.
    CountFromApuCycle();
    PushNext();
    return true;
}
