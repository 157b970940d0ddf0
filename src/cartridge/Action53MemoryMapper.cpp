/*
 * Turns register writes into program, character and nametable windows. A write through the select
 * port only remembers which register comes next; a write to that register stores its value and
 * UpdateWindows derives each window again from all the fields. Install and LoadState end in the
 * same UpdateWindows, so the windows follow from the registers alone.
 */
#include "cartridge/Action53MemoryMapper.h"

#include "cartridge/Cartridge.h"
#include "system/StateStream.h"
#include "system/System.h"

void CAction53MemoryMapper::ConfigureCartridge() { m_system->m_cartridge->m_mirroring = MIRROR_MAPPER; }

bool CAction53MemoryMapper::Install() {
    if (!CBoard::Install()) return false;
    // Below the I/O map's end: writes reach the board with bit 15 set.
    m_cpuBus->MapRange(this, SELECT_PORT, 0x0FFF, MAP_WRITE, 0x5000, 0x5FFF);
    // CBoard::Install has to come first: it sets up the buses and window masks that UpdateWindows
    // relies on, and maps bank 0, which the values here then replace.
    m_select = 0;
    m_chrBank = 0;
    m_innerBank = 0;
    m_mode = 0;
    m_outerBank = 0xFF;
    UpdateWindows();
    return true;
}

void CAction53MemoryMapper::WriteRegister(uint16_t address, uint8_t value) {
    if (address & SELECT_PORT) {
        m_select = value & 0x81;
        return;
    }
    // Both bank registers carry the one-screen bit while the nametables are one-screen.
    const bool oneScreen = (m_mode & 2) == 0;
    switch (m_select) {
    case 0x00:
        m_chrBank = value & 3;
        // Bit 4 replaces mode bit 0 only while mode bit 1 is clear; otherwise a bank write could
        // turn vertical (2) into horizontal (3).
        if (oneScreen) m_mode = static_cast<uint8_t>((m_mode & ~1) | ((value >> 4) & 1));
        break;
    case 0x01:
        m_innerBank = value & 0x0F;
        if (oneScreen) m_mode = static_cast<uint8_t>((m_mode & ~1) | ((value >> 4) & 1));
        break;
    case 0x80:
        m_mode = value & 0x3F;
        break;
    default:
        // The mask 0x81 leaves four possible selections, so this case is $81.
        m_outerBank = value;
        break;
    }
    UpdateWindows();
}

void CAction53MemoryMapper::UpdateWindows() {
    // In 16 KB units: the outer bank's size sets how many low bits the
    // inner bank gives (1 for 32 KB ... 4 for 256 KB).
    const uint32_t innerMask = (2u << ((m_mode >> 4) & 3)) - 1;
    const uint32_t outer = static_cast<uint32_t>(m_outerBank) << 1;
    // Example: outer bank 4 gives outer 8; size 1 gives the mask 3, so inner 2 reaches 16 KB bank
    // 10.
    auto switched = [&](uint32_t inner) { return (outer & ~innerMask) | (inner & innerMask); };
    switch ((m_mode >> 2) & 3) {
    case 2:
        MapProgram(0x8000, 16 * KB, outer);
        MapProgram(0xC000, 16 * KB, switched(m_innerBank));
        break;
    case 3:
        MapProgram(0x8000, 16 * KB, switched(m_innerBank));
        MapProgram(0xC000, 16 * KB, outer | 1);
        break;
    default:
        // Shifted before masking, so the inner bank's top bits drop out when the outer size is
        // small.
        MapProgram(0x8000, 16 * KB, switched(static_cast<uint32_t>(m_innerBank) << 1));
        MapProgram(0xC000, 16 * KB, switched(static_cast<uint32_t>(m_innerBank) << 1 | 1));
        break;
    }
    MapCharacter(0x0000, 8 * KB, m_chrBank);
    static constexpr NametableArrangement arrangements[4] = {
        NametableArrangement::SINGLE_SCREEN, NametableArrangement::SINGLE_SCREEN_UPPER, NametableArrangement::VERTICAL,
        NametableArrangement::HORIZONTAL};
    ArrangeNametables(arrangements[m_mode & 3]);
}

void CAction53MemoryMapper::SaveState(CStateWriter& state) const {
    state.Tag("A53 ");
    for (uint8_t value : {m_select, m_chrBank, m_innerBank, m_mode, m_outerBank}) state.U8(value);
    SaveArrangement(state);
}

bool CAction53MemoryMapper::LoadState(CStateReader& state) {
    if (!state.Tag("A53 ")) return false;
    const uint8_t select = state.U8();
    const uint8_t chrBank = state.U8();
    const uint8_t innerBank = state.U8();
    const uint8_t mode = state.U8();
    const uint8_t outerBank = state.U8();
    if (!state.Ok()) return false;
    // Checked before any field changes, so a refused state leaves the registers as they were.
    if ((select & ~0x81) != 0 || chrBank > 3 || innerBank > 0x0F || mode > 0x3F) {
        state.Fail();
        return false;
    }
    m_select = select;
    m_chrBank = chrBank;
    m_innerBank = innerBank;
    m_mode = mode;
    m_outerBank = outerBank;
    UpdateWindows();
    LoadArrangement(state);
    return state.Ok();
}
