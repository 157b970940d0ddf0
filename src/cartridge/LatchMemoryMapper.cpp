/*
 * Runs boards with a single latch: a CPU write, ANDed with the ROM byte where the two conflict,
 * goes to LoadLatch, which keeps it and has the derived board's Latch decode it.
 */
#include "cartridge/LatchMemoryMapper.h"

#include "cartridge/Cartridge.h"
#include "system/StateStream.h"
#include "system/System.h"

bool CLatchMemoryMapper::Install() {
    const bool installed = CBoard::Install();
    if (m_prgRom == nullptr) return false;
    const CCartridge* cartridge = m_system->m_cartridge;
    m_lastPrg16 = cartridge->m_prgRomBanks - 1u;
    const uint8_t submapper = cartridge->m_headerFormat == HeaderFormat::NES_2_0 ? cartridge->m_submapper : 0;
    switch (m_busConflictRule) {
    case BusConflicts::NONE: m_busConflicts = false; break;
    case BusConflicts::ALWAYS: m_busConflicts = true; break;
    case BusConflicts::UNLESS_SUBMAPPER_1: m_busConflicts = submapper != 1; break;
    case BusConflicts::ONLY_SUBMAPPER_2: m_busConflicts = submapper == 2; break;
    }
    // Latch may ask for LastPrg16, so m_lastPrg16 has to be set before this first decoding.
    LoadLatch(0);
    return installed;
}

// Example: with conflicts, $03 written where the ROM holds $01 latches $01.
void CLatchMemoryMapper::WriteRegister(uint16_t address, uint8_t value) {
    // Both drivers pull a line low; a 0 from either wins.
    if (m_busConflicts) value &= ReadProgram(address);
    LoadLatch(value);
}

void CLatchMemoryMapper::LoadLatch(uint8_t value) {
    m_latch = value;
    Latch(value);
}

void CLatchMemoryMapper::SaveState(CStateWriter& state) const {
    state.Tag("LTCH");
    state.U8(m_latch);
    SaveArrangement(state);
}

bool CLatchMemoryMapper::LoadState(CStateReader& state) {
    if (!state.Tag("LTCH")) return false;
    const uint8_t latch = state.U8();
    if (!state.Ok()) return false;
    // The latch goes first: a board's decoding may arrange the nametables too, and the saved
    // arrangement must have the last word.
    LoadLatch(latch);
    LoadArrangement(state);
    return state.Ok();
}
