#include "cartridge/MMC1MemoryMapper.h"

#include "system/StateStream.h"

#include "cartridge/Cartridge.h"
#include "system/Memory.h"
#include "system/System.h"

namespace {

constexpr uint8_t CONTROL_CHR_4KB = 0x10;
constexpr uint8_t CONTROL_PRG_16KB = 0x08;
constexpr uint8_t CONTROL_PRG_FIX_LAST = 0x04;
constexpr uint8_t CONTROL_PRG_MODE_3 = CONTROL_PRG_16KB | CONTROL_PRG_FIX_LAST;

}  // namespace

bool CMMC1MemoryMapper::Install() {
    if (!FindMemory()) return false;
    const CCartridge* cartridge = m_system->m_cartridge;
    m_lastPrgBank = static_cast<uint8_t>(cartridge->m_prgRomBanks - 1);

    m_chrMemory->m_bankShift = 12;
    m_chrMemory->m_offsetMask = 0x0FFF;
    MapWindows();
    UpdateBanks();
    return true;
}

void CMMC1MemoryMapper::Reset() {
    m_chrBank0 = 0;
    m_chrBank1 = 0;
    m_prgBank = 0;
    m_control = 0x1E;
    if (m_prgRom != nullptr) UpdateBanks();
}

uint8_t CMMC1MemoryMapper::Read(CBus* bus, uint16_t address) {
    if (bus == m_cpuBus) return m_prgWindows[(address >> 14) & 1][address & m_prgWindowMask];
    return m_chrWindows[(address >> 12) & 1][address & m_chrWindowMask];
}

const uint8_t* CMMC1MemoryMapper::StoredBytes(CBus* bus, uint16_t address) {
    if (bus == m_cpuBus) {
        if ((m_prgWindowMask & 0xF) != 0xF) return nullptr;
        return &m_prgWindows[(address >> 14) & 1][address & m_prgWindowMask];
    }
    // Character reads have no effect on this chip either.
    if ((m_chrWindowMask & 0xF) != 0xF) return nullptr;
    return &m_chrWindows[(address >> 12) & 1][address & m_chrWindowMask];
}

void CMMC1MemoryMapper::Write(CBus* bus, uint16_t address, uint8_t value) {
    if (bus != m_cpuBus) {
        if (!m_chrWritable) return;
        m_chrWindows[(address >> 12) & 1][address & m_chrWindowMask] = value;
        return;
    }

    CatchUpPpu();
    if (value & 0x80) {
        m_writeCount = 0;
        m_shiftRegister = 0;
        WriteControlRegister(m_control | CONTROL_PRG_MODE_3);
        return;
    }
    ++m_writeCount;
    // Bits arrive least significant first and move down from bit 4.
    m_shiftRegister = static_cast<uint8_t>(((value & 1) << 4) | (m_shiftRegister >> 1));
    if (m_writeCount != 5) return;

    const uint8_t loaded = m_shiftRegister;
    switch ((address >> 13) & 3) {
    case 0:
        WriteControlRegister(loaded);
        break;
    case 1:
        m_chrBank0 = loaded;
        UpdateChrBanks();
        break;
    case 2:
        m_chrBank1 = loaded;
        UpdateChrBanks();
        break;
    default:
        m_prgBank = loaded;
        UpdatePrgBanks();
        break;
    }
    // The shift register keeps its bits; the next five writes push them out.
    m_writeCount = 0;
}

void CMMC1MemoryMapper::UpdateBanks() { WriteControlRegister(m_control | CONTROL_PRG_MODE_3); }

void CMMC1MemoryMapper::WriteControlRegister(uint8_t value) {
    m_control = value;
    switch (value & 3) {
    case 0:
    case 1:
        // Both single-screen values show the first kilobyte: the console has
        // only its own 2 KB and this mapping never selects the second.
        ArrangeNametables(NametableArrangement::SINGLE_SCREEN);
        break;
    case 2:
        ArrangeNametables(NametableArrangement::VERTICAL);
        break;
    default:
        ArrangeNametables(NametableArrangement::HORIZONTAL);
        break;
    }
    UpdateChrBanks();
    UpdatePrgBanks();
}

void CMMC1MemoryMapper::UpdateChrBanks() {
    if (m_control & CONTROL_CHR_4KB) {
        m_chrBank0000 = m_chrBank0 & 15;
        m_chrBank1000 = m_chrBank1 & 15;
    } else {
        // 8 KB mode: bank 0's register picks an even/odd pair; bank 1's is
        // kept for when 4 KB mode returns.
        m_chrBank0000 = m_chrBank0 & 0x0E;
        m_chrBank1000 = static_cast<uint8_t>((m_chrBank0 & 0x0E) | 1);
    }
    uint8_t* const cells0000 = m_chrMemory->Window(m_chrBank0000);
    uint8_t* const cells1000 = m_chrMemory->Window(m_chrBank1000);
    const uint16_t mask = m_chrMemory->WindowOffsetMask();
    // The PPU may hold on to character cells it read from (StoredBytes).
    if (cells0000 != m_chrWindows[0] || cells1000 != m_chrWindows[1] || mask != m_chrWindowMask) {
        m_ppuBus->NoteMapChange();
    }
    m_chrWindows[0] = cells0000;
    m_chrWindows[1] = cells1000;
    m_chrWindowMask = mask;
}

void CMMC1MemoryMapper::UpdatePrgBanks() {
    if (!(m_control & CONTROL_PRG_16KB)) {
        m_prgBank8000 = m_prgBank & 0x0E;
        m_prgBankC000 = static_cast<uint8_t>((m_prgBank & 0x0E) | 1);
    } else if (!(m_control & CONTROL_PRG_FIX_LAST)) {
        m_prgBank8000 = 0;
        m_prgBankC000 = m_prgBank & 15;
    } else {
        m_prgBank8000 = m_prgBank & 15;
        m_prgBankC000 = m_lastPrgBank;
    }
    uint8_t* const cells8000 = m_prgRom->Window(m_prgBank8000);
    uint8_t* const cellsC000 = m_prgRom->Window(m_prgBankC000);
    const uint16_t mask = m_prgRom->WindowOffsetMask();
    // The CPU may hold on to program cells it fetched from (StoredBytes).
    if (cells8000 != m_prgWindows[0] || cellsC000 != m_prgWindows[1] || mask != m_prgWindowMask) {
        m_cpuBus->NoteMapChange();
    }
    m_prgWindows[0] = cells8000;
    m_prgWindows[1] = cellsC000;
    m_prgWindowMask = mask;
}

void CMMC1MemoryMapper::SaveState(CStateWriter& state) const {
    state.Tag("MMC1");
    for (uint8_t value : {m_shiftRegister, m_writeCount, m_control, m_chrBank0, m_chrBank1, m_prgBank, m_prgBank8000,
                          m_prgBankC000, m_chrBank0000, m_chrBank1000})
        state.U8(value);
    SaveArrangement(state);
}

bool CMMC1MemoryMapper::LoadState(CStateReader& state) {
    if (!state.Tag("MMC1")) return false;
    for (uint8_t* value : {&m_shiftRegister, &m_writeCount, &m_control, &m_chrBank0, &m_chrBank1, &m_prgBank,
                           &m_prgBank8000, &m_prgBankC000, &m_chrBank0000, &m_chrBank1000})
        *value = state.U8();
    if (!state.Ok()) return false;
    // The windows follow from the registers.
    WriteControlRegister(m_control);
    UpdatePrgBanks();
    UpdateChrBanks();
    LoadArrangement(state);
    return state.Ok();
}
