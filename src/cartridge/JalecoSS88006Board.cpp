/*
 * Assembles bank numbers from nibble writes, maps them, and runs a down counter whose width can be
 * narrowed. Bank and nametable writes end in Apply, while counter writes return early, after
 * catching up and pushing the next request time. The counter wraps and goes on, so it can request
 * again without a reload.
 */
#include "cartridge/JalecoSS88006Board.h"

namespace {

// Puts `nibble` into the low (odd = false) or high half of `byte`.
uint8_t WithNibble(uint8_t byte, uint8_t nibble, bool high) {
    // The other half is kept: nibble $A turns $12 into $A2 when high and into $1A when low.
    return high ? static_cast<uint8_t>((byte & 0x0F) | (nibble << 4)) : static_cast<uint8_t>((byte & 0xF0) | (nibble & 0x0F));
}

}  // namespace

bool CJalecoSS88006Board::Install() {
    const bool installed = CBoard::Install();
    if (m_prgRom == nullptr || !JoinCpu()) return false;
    Apply();
    PushNext();
    return installed;
}

// Tested from the narrowest width up, so control $0A, with bits 3 and 1 set, counts in 4 bits.
uint16_t CJalecoSS88006Board::Counter::Mask() const {
    if (control & 0x08) return 0x000F;
    if (control & 0x04) return 0x00FF;
    if (control & 0x02) return 0x0FFF;
    return 0xFFFF;
}

bool CJalecoSS88006Board::Counter::Run(int32_t cycles) {
    if (!(control & 1)) return false;
    const uint16_t mask = Mask();
    const uint32_t low = value & mask;
    // Zero is a full step of the count, so a request takes one cycle more than the low bits hold.
    // With value $1203, a 4-bit mask and 5 cycles, 5 > 3 wraps and leaves $120E: the bits above
    // the mask never borrow. Several wraps in one run give a single true.
    const bool wraps = static_cast<uint32_t>(cycles) > low;
    value = static_cast<uint16_t>((value & ~mask) | ((low - static_cast<uint32_t>(cycles)) & mask));
    return wraps;
}

void CJalecoSS88006Board::WriteRegister(uint16_t address, uint8_t value) {
    const int range = (address >> 12) & 7;  // $8000 is range 0
    const int low = address & 3;
    const uint8_t nibble = value & 0x0F;
    if (range == 0 || (range == 1 && low < 2)) {
        // Address bit 1 picks the register and bit 0 its half; $9000 and $9001 fill the third
        // program bank.
        const int index = PRG + (range == 0 ? low >> 1 : 2);
        m_registers[index] = WithNibble(m_registers[index], nibble, low & 1);
    } else if (range >= 2 && range <= 5) {
        // $B002 is range 3, low 2: index 3 + 2 + 1 = 6, the low half of the fourth character bank.
        const int index = CHR + (range - 2) * 2 + (low >> 1);
        m_registers[index] = WithNibble(m_registers[index], nibble, low & 1);
    } else if (range == 6) {
        CatchUp();
        const int shift = 4 * low;
        // Replaces one nibble, at bits 8-11 for $E002. The running count does not change until
        // $F000 is written.
        m_counter.reload = static_cast<uint16_t>((m_counter.reload & ~(0xF << shift)) | (nibble << shift));
        PushNext();
        return;
    } else if (range == 7 && low < 2) {
        CatchUp();
        if (low == 0) {
            // All 16 bits are loaded, whatever the current width.
            m_counter.value = m_counter.reload;
        } else {
            m_counter.control = nibble;
        }
        Acknowledge();
        PushNext();
        return;
    } else if (range == 7 && low == 2) {
        m_registers[MIRRORING] = value;
    } else {
        return;
    }
    Apply();
}

void CJalecoSS88006Board::Apply() {
    const uint8_t* r = m_registers;
    MapProgram(0x8000, 8 * KB, r[PRG]);
    MapProgram(0xA000, 8 * KB, r[PRG + 1]);
    MapProgram(0xC000, 8 * KB, r[PRG + 2]);
    MapProgram(0xE000, 8 * KB, LastPrg8());
    for (int window = 0; window < 8; ++window) MapCharacter(static_cast<uint16_t>(window * KB), KB, r[CHR + window]);
    constexpr NametableArrangement arrangements[] = {NametableArrangement::HORIZONTAL, NametableArrangement::VERTICAL,
                                                     NametableArrangement::SINGLE_SCREEN,
                                                     NametableArrangement::SINGLE_SCREEN_UPPER};
    ArrangeNametables(arrangements[r[MIRRORING] & 3]);
}

void CJalecoSS88006Board::SaveMore(CStateWriter& state) const {
    // Saved between slices: the cycles the APU has run since the counter
    // last caught up are counted in.
    Counter counter = m_counter;
    const bool request = counter.Run(CyclesOwed());
    state.U16(counter.value);
    state.U16(counter.reload);
    state.U8(counter.control);
    state.Bool(request);
}

bool CJalecoSS88006Board::LoadMore(CStateReader& state) {
    Counter counter;
    counter.value = state.U16();
    counter.reload = state.U16();
    counter.control = state.U8();
    const bool request = state.Bool();
    // A request comes from an enabled count wrapping.
    if (counter.control > 0x0F || (request && (counter.control & 1) == 0)) state.Fail();
    if (!state.Ok()) return false;
    m_counter = counter;
    if (request) RaiseRequest();
    CountFromApuCycle();
    PushNext();
    return true;
}
