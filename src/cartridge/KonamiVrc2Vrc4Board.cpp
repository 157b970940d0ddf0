/*
 * Serves a family of boards that differ in which address lines select a register, in character
 * bank scaling and in whether a request counter exists. Install looks up the variant from the
 * header, and later writes and mappings depend on it. Writes are reduced to a 4 KB range and a
 * two-bit line number, then go to the bank registers and Apply, or to the counter. The counter
 * counts up, either per CPU cycle or through a prescaler, and is caught up before it is changed or
 * saved.
 */
#include "cartridge/KonamiVrc2Vrc4Board.h"

#include "cartridge/Cartridge.h"

namespace {

constexpr uint16_t A0 = 0x01, A1 = 0x02, A2 = 0x04, A3 = 0x08, A6 = 0x40, A7 = 0x80;

// The first match wins, so a row with submapper -1, which takes any submapper, has to follow the
// exact rows of its mapper. Where such a row joins two address lines, either wiring works: for
// mapper 21, $9002 and $9040 select the same register.
const Vrc2Vrc4Variant VARIANTS[] = {
    {21, 1, true, A1, A2, 0},            // VRC4a
    {21, 2, true, A6, A7, 0},            // VRC4c
    {21, -1, true, A1 | A6, A2 | A7, 0},
    {22, -1, false, A1, A0, 1},          // VRC2a
    {23, 1, true, A0, A1, 0},            // VRC4f
    {23, 2, true, A2, A3, 0},            // VRC4e
    {23, 3, false, A0, A1, 0},           // VRC2b
    {23, -1, true, A0 | A2, A1 | A3, 0},
    {25, 1, true, A1, A0, 0},            // VRC4b
    {25, 2, true, A3, A2, 0},            // VRC4d
    {25, 3, false, A1, A0, 0},           // VRC2c
    {25, -1, true, A1 | A3, A0 | A2, 0},
};

}  // namespace

// Null when no row has the mapper. The result points into the static table, so nobody frees it.
const Vrc2Vrc4Variant* FindVrc2Vrc4Variant(int mapper, int submapper) {
    for (const Vrc2Vrc4Variant& variant : VARIANTS) {
        if (variant.mapper == mapper && (variant.submapper == submapper || variant.submapper < 0)) return &variant;
    }
    return nullptr;
}

bool CKonamiVrc2Vrc4Board::Install() {
    const bool installed = CBoard::Install();
    if (m_prgRom == nullptr || !JoinCpu()) return false;
    const CCartridge* cartridge = m_system->m_cartridge;
    // Other header formats carry no submapper; 0 matches no exact row and so ends at the -1 row.
    const int submapper = cartridge->m_headerFormat == HeaderFormat::NES_2_0 ? cartridge->m_submapper : 0;
    // Must come before Apply, which reads the variant.
    m_variant = FindVrc2Vrc4Variant(cartridge->m_mapperNumber, submapper);
    if (m_variant == nullptr) return false;
    Apply();
    PushNext();
    return installed;
}

bool CKonamiVrc2Vrc4Board::Counter::Run(int32_t cycles) {
    if (!Enabled()) return false;
    int64_t clocks = cycles;
    if (!CountsCycles()) {
        // The prescaler passes zero once per 341 it falls.
        const int64_t fall = int64_t{PRESCALER_STEP} * cycles;
        // The prescaler stays within 1 to 341, since reaching zero already counts as a clock. From
        // 341, 113 cycles fall 339 and leave 2 with no clock; 114 fall 342, give one clock and
        // leave 340.
        clocks = fall < prescaler ? 0 : (fall - prescaler) / PRESCALER_PERIOD + 1;
        prescaler = static_cast<int16_t>(prescaler - fall + clocks * PRESCALER_PERIOD);
    }
    // The request comes on the step past 255, so a value of $FE needs two clocks.
    const int64_t toRequest = 256 - value;
    if (clocks < toRequest) {
        value = static_cast<uint8_t>(value + clocks);
        return false;
    }
    const int64_t period = 256 - latch;
    // After overflowing, the count restarts from the latch, and whole further rounds drop out in
    // the remainder. With value and latch at $FE, 5 clocks leave 3 after the first overflow; 3 % 2
    // = 1 gives $FF. The period is at least 1, as the latch is at most 255.
    value = static_cast<uint8_t>(latch + (clocks - toRequest) % period);
    return true;
}

int64_t CKonamiVrc2Vrc4Board::Counter::CyclesUntilRequest() const {
    if (!Enabled()) return CTimeline::NEVER;
    const int64_t clocks = 256 - value;
    if (CountsCycles()) return clocks;
    // The clocks-th pass through zero: 3 m >= prescaler + 341 (clocks - 1).
    return (prescaler + PRESCALER_PERIOD * (clocks - 1) + PRESCALER_STEP - 1) / PRESCALER_STEP;
}

void CKonamiVrc2Vrc4Board::WriteRegister(uint16_t address, uint8_t value) {
    // From here on, only this wiring-independent number from 0 to 3 matters.
    const int line = ((address & m_variant->line0) ? 1 : 0) | ((address & m_variant->line1) ? 2 : 0);
    const int range = (address >> 12) & 7;  // $8000 is range 0
    switch (range) {
    case 0: m_registers[PRG0] = value; break;
    case 1:
        if (m_variant->vrc4 && line >= 2) {
            if (line == 2) m_registers[SWAP] = value;
        } else {
            m_registers[MIRRORING] = value;
        }
        break;
    case 2: m_registers[PRG1] = value; break;
    case 7:
        if (m_variant->vrc4) WriteCounter(line, value);
        return;
    default: {
        const int index = CHR + (range - 3) * 2 + (line >> 1);
        const bool high = line & 1;
        m_registers[index] = high ? static_cast<uint8_t>((m_registers[index] & 0x0F) | (value << 4))
                                  : static_cast<uint8_t>((m_registers[index] & 0xF0) | (value & 0x0F));
        break;
    }
    }
    Apply();
}

void CKonamiVrc2Vrc4Board::WriteCounter(int line, uint8_t value) {
    // Passed cycles belong to the old latch and control, so they are counted before the write
    // takes effect.
    CatchUp();
    switch (line) {
    case 0: m_counter.latch = static_cast<uint8_t>((m_counter.latch & 0xF0) | (value & 0x0F)); break;
    case 1: m_counter.latch = static_cast<uint8_t>((m_counter.latch & 0x0F) | (value << 4)); break;
    case 2:
        m_counter.control = value & 7;
        // Only a write that leaves the counter enabled restarts it, with a full prescaler period;
        // otherwise value and prescaler keep their place.
        if (m_counter.Enabled()) {
            m_counter.value = m_counter.latch;
            m_counter.prescaler = PRESCALER_PERIOD;
        }
        Acknowledge();
        break;
    default:
        // Copies control bit 0 over bit 1, so 5 becomes 7 and 6 becomes 4. The count is not
        // reloaded.
        m_counter.control = static_cast<uint8_t>((m_counter.control & ~2) | ((m_counter.control & 1) << 1));
        Acknowledge();
        break;
    }
    PushNext();
}

void CKonamiVrc2Vrc4Board::Apply() {
    const uint8_t* r = m_registers;
    const bool swapped = m_variant->vrc4 && (r[SWAP] & 2);
    // The swap exchanges $8000 and $C000 between the switched bank and the second-last one; $A000
    // and $E000 are unaffected.
    MapProgram(swapped ? 0xC000 : 0x8000, 8 * KB, r[PRG0] & 0x1F);
    MapProgram(0xA000, 8 * KB, r[PRG1] & 0x1F);
    MapProgram(swapped ? 0x8000 : 0xC000, 8 * KB, SecondLastPrg8());
    MapProgram(0xE000, 8 * KB, LastPrg8());
    for (int window = 0; window < 8; ++window) {
        // With a shift of 1 the register's lowest bit is ignored: $0A and $0B both map bank 5.
        MapCharacter(static_cast<uint16_t>(window * KB), KB, r[CHR + window] >> m_variant->chrShift);
    }
    constexpr NametableArrangement arrangements[] = {NametableArrangement::VERTICAL, NametableArrangement::HORIZONTAL,
                                                     NametableArrangement::SINGLE_SCREEN,
                                                     NametableArrangement::SINGLE_SCREEN_UPPER};
    // Without VRC4 only bit 0 counts, which rules out the one-screen entries.
    ArrangeNametables(arrangements[r[MIRRORING] & (m_variant->vrc4 ? 3 : 1)]);
}

void CKonamiVrc2Vrc4Board::SaveMore(CStateWriter& state) const {
    // Saved between slices: the cycles the APU has run since the counter
    // last caught up are counted in.
    Counter counter = m_counter;
    const bool request = counter.Run(CyclesOwed());
    state.U8(counter.value);
    state.U8(counter.latch);
    state.U8(counter.control);
    state.U16(static_cast<uint16_t>(counter.prescaler));
    state.Bool(request);
}

bool CKonamiVrc2Vrc4Board::LoadMore(CStateReader& state) {
    Counter counter;
    counter.value = state.U8();
    counter.latch = state.U8();
    counter.control = state.U8();
    const uint16_t prescaler = state.U16();
    const bool request = state.Bool();
    // A request comes from an enabled count wrapping.
    if (counter.control > 7 || prescaler < 1 || prescaler > PRESCALER_PERIOD || (request && !counter.Enabled()))
        state.Fail();
    if (!state.Ok()) return false;
    counter.prescaler = static_cast<int16_t>(prescaler);
    m_counter = counter;
    if (request) RaiseRequest();
    CountFromApuCycle();
    PushNext();
    return true;
}
