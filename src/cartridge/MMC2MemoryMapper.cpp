/*
 * Turns CPU register writes and PPU pattern reads into window mappings. WriteRegister stores the
 * masked value and has UpdateWindows derive every mapping again, while a PPU Read may flip a latch
 * and then redoes the character windows alone. The registers and latches are the whole state, and
 * the windows follow from them, so LoadState only has to restore the registers and call
 * UpdateWindows.
 */
#include "cartridge/MMC2MemoryMapper.h"

#include "cartridge/Cartridge.h"
#include "system/StateStream.h"
#include "system/System.h"

void CMMC2MemoryMapper::ConfigureCartridge() {
    if (m_variant == Variant::MMC4) {
        ClaimMirroringAndProgramRam();
    } else {
        m_system->m_cartridge->m_mirroring = MIRROR_MAPPER;
    }
}

bool CMMC2MemoryMapper::Install() {
    if (!CBoard::Install()) return false;
    m_prgBank = 0;
    for (auto& half : m_chrBanks) half[0] = half[1] = 0;
    m_latches[0] = m_latches[1] = LATCH_FE;
    m_mirroring = 0;
    UpdateWindows();
    return true;
}

uint8_t CMMC2MemoryMapper::Read(CBus* bus, uint16_t address) {
    if (bus == m_cpuBus) return ReadProgram(address);
    // The byte is fetched before the latch can move; the other way round, the tile that trips the
    // latch would already come from the new bank.
    const uint8_t value = ReadCharacter(address);
    // Only the second plane of tiles $FD and $FE: $xFD8-$xFDF, $xFE8-$xFEF.
    const unsigned tileRow = address & 0x0FF8u;
    // The mask drops bit 12 and the row within the plane, so $1FDB gives $0FD8 and one comparison
    // serves both halves.
    if (tileRow != 0x0FD8 && tileRow != 0x0FE8) [[likely]] return value;
    const int half = (address >> 12) & 1;
    // The MMC2's left half watches row 0 alone.
    if (half == 0 && m_variant == Variant::MMC2 && (address & 7) != 0) return value;
    const uint8_t latch = tileRow == 0x0FD8 ? LATCH_FD : LATCH_FE;
    // Tiles $FD and $FE are often read in runs, and remapping is needed only when the latch really
    // changes.
    if (m_latches[half] != latch) {
        m_latches[half] = latch;
        UpdateCharacterWindows();
    }
    return value;
}

void CMMC2MemoryMapper::WriteRegister(uint16_t address, uint8_t value) {
    switch ((address >> 12) & 7) {
    case 2: m_prgBank = value & 0x0F; break;
    case 3: m_chrBanks[0][0] = value & 0x1F; break;
    case 4: m_chrBanks[0][1] = value & 0x1F; break;
    case 5: m_chrBanks[1][0] = value & 0x1F; break;
    case 6: m_chrBanks[1][1] = value & 0x1F; break;
    case 7: m_mirroring = value & 1; break;
    default: return;
    }
    UpdateWindows();
}

void CMMC2MemoryMapper::UpdateWindows() {
    if (m_variant == Variant::MMC2) {
        // With eight 16 KB banks last8k is 15, so $A000, $C000 and $E000 hold banks 13, 14 and 15.
        const uint32_t last8k = 2u * static_cast<uint32_t>(ProgramBanks16k()) - 1;
        MapProgram(0x8000, 8 * KB, m_prgBank);
        MapProgram(0xA000, 8 * KB, last8k - 2);
        MapProgram(0xC000, 8 * KB, last8k - 1);
        MapProgram(0xE000, 8 * KB, last8k);
    } else {
        MapProgram(0x8000, 16 * KB, m_prgBank);
        MapProgram(0xC000, 16 * KB, static_cast<uint32_t>(ProgramBanks16k()) - 1);
    }
    UpdateCharacterWindows();
    ArrangeNametables(m_mirroring ? NametableArrangement::HORIZONTAL : NametableArrangement::VERTICAL);
}

void CMMC2MemoryMapper::UpdateCharacterWindows() {
    for (int half = 0; half < 2; ++half) {
        const int which = m_latches[half] == LATCH_FE ? 1 : 0;
        MapCharacter(static_cast<uint16_t>(half * 0x1000), 4 * KB, m_chrBanks[half][which]);
    }
}

void CMMC2MemoryMapper::SaveState(CStateWriter& state) const {
    state.Tag("MMC2");
    state.U8(m_prgBank);
    for (const auto& half : m_chrBanks) state.Bytes(half, 2);
    state.Bytes(m_latches, 2);
    state.U8(m_mirroring);
    SaveArrangement(state);
}

bool CMMC2MemoryMapper::LoadState(CStateReader& state) {
    if (!state.Tag("MMC2")) return false;
    uint8_t prgBank = state.U8();
    uint8_t chrBanks[2][2] = {};
    for (auto& half : chrBanks) state.Bytes(half, 2);
    uint8_t latches[2] = {};
    state.Bytes(latches, 2);
    const uint8_t mirroring = state.U8();
    if (!state.Ok()) return false;
    // The limits match the masks in WriteRegister. Everything is read into locals first, so a
    // rejected state leaves the registers as they were.
    bool valid = prgBank <= 0x0F && mirroring <= 1;
    for (int half = 0; half < 2; ++half) {
        valid = valid && chrBanks[half][0] <= 0x1F && chrBanks[half][1] <= 0x1F;
        valid = valid && (latches[half] == LATCH_FD || latches[half] == LATCH_FE);
    }
    if (!valid) {
        state.Fail();
        return false;
    }
    m_prgBank = prgBank;
    for (int half = 0; half < 2; ++half) {
        m_chrBanks[half][0] = chrBanks[half][0];
        m_chrBanks[half][1] = chrBanks[half][1];
        m_latches[half] = latches[half];
    }
    m_mirroring = mirroring;
    UpdateWindows();
    // Comes after UpdateWindows, which arranges the nametables from m_mirroring, so the saved
    // arrangement has the last word.
    LoadArrangement(state);
    return state.Ok();
}
