/*
 * Decodes CPU writes into banks, nametables, program RAM, sound and the interrupt counter. One
 * register line, driven by the address bits in m_lineBits, splits a 4 KB range into two registers.
 * Bank and control writes go through m_registers to Apply, which rebuilds the maps; sound port and
 * counter writes return early, as no map depends on them.
 */
#include "cartridge/KonamiVrc7Board.h"

#include "cartridge/Cartridge.h"
#include "system/Bus.h"
#include "system/Memory.h"
#include "system/System.h"

namespace {

constexpr uint16_t A3 = 0x08, A4 = 0x10, A5 = 0x20;

}  // namespace

bool CKonamiVrc7Board::Install() {
    const bool installed = CBoard::Install();
    if (m_prgRom == nullptr || !JoinCpu()) return false;
    const CCartridge* cartridge = m_system->m_cartridge;
    const int submapper = cartridge->m_headerFormat == HeaderFormat::NES_2_0 ? cartridge->m_submapper : 0;
    // One set bit of the mask is enough to drive the line: with both decoded, $8008 and $8010 each
    // reach PRG1.
    m_lineBits = submapper == 1 ? A3 : submapper == 2 ? A4 : A3 | A4;
    // The base mapped the RAM; the chip starts with it disabled.
    m_ramMapped = true;
    // The sound starts with no APU to play into; Reset joins it later through Rejoin.
    m_sound.Reset(nullptr);
    Apply();
    PushNext();
    return installed;
}

void CKonamiVrc7Board::WriteRegister(uint16_t address, uint8_t value) {
    const bool line = address & m_lineBits;
    const int range = (address >> 12) & 7;  // $8000 is range 0
    switch (range) {
    case 0: m_registers[line ? PRG1 : PRG0] = value; break;
    case 1:
        // A5 matters only with the line set: $9010 selects a sound register and $9030 writes its
        // data, while $9020 still lands in PRG2 because A3 and A4 are clear.
        if (!line) {
            m_registers[PRG2] = value;
        } else if (address & A5) {
            m_sound.WriteData(value);
            return;
        } else {
            m_sound.WriteAddress(value);
            return;
        }
        break;
    case 6:
        if (line) {
            WriteCounter(false, false, value);
            return;
        }
        m_registers[CONTROL] = value;
        m_sound.HoldInReset(value & 0x40);
        break;
    case 7: WriteCounter(true, line, value); return;
    // Ranges 2-5 hold two banks each: $D010 with A4 decoded gives (5 - 2) * 2 + 1, character
    // register 7.
    default: m_registers[CHR + (range - 2) * 2 + (line ? 1 : 0)] = value; break;
    }
    Apply();
}

void CKonamiVrc7Board::WriteCounter(bool control, bool acknowledge, uint8_t value) {
    // Passed cycles are counted under the old latch and control before either changes.
    CatchUp();
    if (!control) {
        m_counter.latch = value;
    } else if (!acknowledge) {
        m_counter.WriteControl(value);
        Acknowledge();
    } else {
        m_counter.Acknowledge();
        Acknowledge();
    }
    PushNext();
}

void CKonamiVrc7Board::Apply() {
    const uint8_t* r = m_registers;
    MapProgram(0x8000, 8 * KB, r[PRG0] & 0x3F);
    MapProgram(0xA000, 8 * KB, r[PRG1] & 0x3F);
    MapProgram(0xC000, 8 * KB, r[PRG2] & 0x3F);
    MapProgram(0xE000, 8 * KB, LastPrg8());
    for (int window = 0; window < 8; ++window) MapCharacter(static_cast<uint16_t>(window * KB), KB, r[CHR + window]);
    // Indexed by control bits 0-1, so the order must stay as it is: $81 means horizontal, with the
    // RAM enabled.
    constexpr NametableArrangement arrangements[] = {NametableArrangement::VERTICAL, NametableArrangement::HORIZONTAL,
                                                     NametableArrangement::SINGLE_SCREEN,
                                                     NametableArrangement::SINGLE_SCREEN_UPPER};
    ArrangeNametables(arrangements[r[CONTROL] & 3]);
    const bool ram = (r[CONTROL] & 0x80) && m_prgRam != nullptr && m_system->m_cartridge->m_prgRamBanks > 0;
    if (ram != m_ramMapped) {
        // Disabled, the range is left open: reads see no RAM, writes are lost.
        m_cpuBus->MapRange(ram ? m_prgRam : nullptr, 0, 0x1FFF, MAP_READ | MAP_WRITE, 0x6000, 0x7FFF);
        m_ramMapped = ram;
    }
}

void CKonamiVrc7Board::SaveMore(CStateWriter& state) const {
    // Saved between slices: the cycles the APU has run since the counter
    // last caught up are counted in.
    m_counter.Save(state, CyclesOwed());
    m_sound.SaveState(state);
}

bool CKonamiVrc7Board::LoadMore(CStateReader& state) {
    bool request = false;
    CKonamiVrcCounter counter;
    if (!counter.Load(state, request)) return false;
    // Counter and sound both load into locals, so a state refused here leaves the running ones as
    // they were.
    CVrc7Sound sound = m_sound;
    if (!sound.LoadState(state)) return false;
    // The chip is held in reset exactly while the control register says so.
    if (sound.HeldInReset() != ((m_registers[CONTROL] & 0x40) != 0)) {
        state.Fail();
        return false;
    }
    m_counter = counter;
    m_sound = sound;
    if (request) RaiseRequest();
    CountFromApuCycle();
    PushNext();
    return true;
}
