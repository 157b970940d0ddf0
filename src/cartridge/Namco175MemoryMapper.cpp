/*
 * Serves two related chips with one register decoder, the choice between them being made from the
 * header in ConfigureCartridge before Install maps anything. Register writes store banks, and
 * UpdateWindows rebuilds the ROM windows and, for the 340, the nametables. Program RAM is switched
 * separately through MapProgramRam, so toggling it leaves the windows alone.
 */
#include "cartridge/Namco175MemoryMapper.h"

#include "cartridge/Cartridge.h"
#include "system/StateStream.h"
#include "system/Memory.h"
#include "system/System.h"

void CNamco175MemoryMapper::ConfigureCartridge() {
    CCartridge* cartridge = m_system->m_cartridge;
    const uint8_t submapper = cartridge->m_headerFormat == HeaderFormat::NES_2_0 ? cartridge->m_submapper : 0;
    // The RAM count must be read before it is cleared below. Submapper 1 gives the 175 even with
    // no RAM; submapper 0 leaves it to the count.
    m_is340 = submapper == 2 || (submapper == 0 && cartridge->m_prgRamBanks == 0);
    if (m_is340) {
        // No RAM on the 340's boards, whatever the header says.
        cartridge->m_mirroring = MIRROR_MAPPER;
        cartridge->m_prgRamBanks = 0;
    }
}

bool CNamco175MemoryMapper::Install() {
    if (!CBoard::Install()) return false;
    for (uint8_t& bank : m_chrBanks) bank = 0;
    for (uint8_t& bank : m_prgBanks) bank = 0;
    m_mirroring = 0;
    m_ramEnabled = false;
    // With the enable just cleared, this opens the range that the RAM would occupy.
    MapProgramRam();
    UpdateWindows();
    return true;
}

void CNamco175MemoryMapper::WriteRegister(uint16_t address, uint8_t value) {
    // Slots are 2 KB steps: $C000 is 8 and $E000 is 12. Slots 9-11 and 15 hold no register and are
    // ignored.
    const int slot = (address >> 11) & 15;
    if (slot < 8) {
        m_chrBanks[slot] = value;
    } else if (slot == 8) {
        if (m_is340) return;
        m_ramEnabled = value & 1;
        MapProgramRam();
        return;
    } else if (slot >= 12 && slot <= 14) {
        m_prgBanks[slot - 12] = value & 0x3F;
        // Writing $85 to $E000 selects bank 5 and arrangement 2, horizontal.
        if (slot == 12) m_mirroring = static_cast<uint8_t>(value >> 6);
    } else {
        return;
    }
    UpdateWindows();
}

void CNamco175MemoryMapper::UpdateWindows() {
    for (int window = 0; window < 3; ++window) {
        MapProgram(static_cast<uint16_t>(0x8000 + window * 8 * KB), 8 * KB, m_prgBanks[window]);
    }
    MapProgram(0xE000, 8 * KB, 2u * static_cast<uint32_t>(ProgramBanks16k()) - 1);
    for (int window = 0; window < 8; ++window) MapCharacter(static_cast<uint16_t>(window * KB), KB, m_chrBanks[window]);
    // The 175 stops here because its nametables are fixed by the board, though the two bits are
    // still stored.
    if (!m_is340) return;
    static constexpr NametableArrangement arrangements[4] = {
        NametableArrangement::SINGLE_SCREEN, NametableArrangement::VERTICAL, NametableArrangement::HORIZONTAL,
        NametableArrangement::SINGLE_SCREEN_UPPER};
    ArrangeNametables(arrangements[m_mirroring & 3]);
}

void CNamco175MemoryMapper::MapProgramRam() {
    if (m_prgRam == nullptr || m_is340) return;
    // Disabled, the range is left open: reads see no RAM, writes are lost.
    m_cpuBus->MapRange(m_ramEnabled ? m_prgRam : nullptr, 0, 0x1FFF, MAP_READ | MAP_WRITE, 0x6000, 0x7FFF);
}

void CNamco175MemoryMapper::SaveState(CStateWriter& state) const {
    state.Tag("N175");
    state.Bytes(m_chrBanks, sizeof m_chrBanks);
    state.Bytes(m_prgBanks, sizeof m_prgBanks);
    state.U8(m_mirroring);
    state.Bool(m_ramEnabled);
    SaveArrangement(state);
}

bool CNamco175MemoryMapper::LoadState(CStateReader& state) {
    if (!state.Tag("N175")) return false;
    uint8_t chrBanks[8] = {};
    uint8_t prgBanks[3] = {};
    state.Bytes(chrBanks, sizeof chrBanks);
    state.Bytes(prgBanks, sizeof prgBanks);
    const uint8_t mirroring = state.U8();
    // Read as a plain byte so that anything but 0 or 1 can be refused.
    const uint8_t ramEnabled = state.U8();
    if (!state.Ok()) return false;
    bool valid = mirroring <= 3 && ramEnabled <= 1;
    for (uint8_t bank : prgBanks) valid = valid && bank <= 0x3F;
    if (!valid) {
        state.Fail();
        return false;
    }
    // Members change only after all the register checks, so a refused value leaves the running
    // board alone.
    for (int i = 0; i < 8; ++i) m_chrBanks[i] = chrBanks[i];
    for (int i = 0; i < 3; ++i) m_prgBanks[i] = prgBanks[i];
    m_mirroring = mirroring;
    m_ramEnabled = ramEnabled != 0;
    MapProgramRam();
    UpdateWindows();
    // This follows the order of SaveState, and comes after UpdateWindows so that the saved
    // arrangement has the last word.
    LoadArrangement(state);
    return state.Ok();
}
