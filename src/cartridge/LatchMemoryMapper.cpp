#include "cartridge/LatchMemoryMapper.h"

#include "cartridge/Cartridge.h"
#include "system/Memory.h"
#include "system/System.h"

namespace {

// The cells of window `bank` of `windowBytes` (a power of two) in `block`.
uint8_t* WindowCells(CMemory* block, uint32_t bank, uint32_t windowBytes) {
    return block->Data() + ((bank * windowBytes) & block->m_cellMask);
}

}  // namespace

bool CLatchMemoryMapper::Install() {
    if (!FindMemory()) return false;
    const CCartridge* cartridge = m_system->m_cartridge;
    m_lastPrg16 = cartridge->m_prgRomBanks - 1u;
    const uint8_t submapper = cartridge->m_headerFormat == HeaderFormat::NES_2_0 ? cartridge->m_submapper : 0;
    switch (m_busConflictRule) {
    case BusConflicts::NONE: m_busConflicts = false; break;
    case BusConflicts::ALWAYS: m_busConflicts = true; break;
    case BusConflicts::UNLESS_SUBMAPPER_1: m_busConflicts = submapper != 1; break;
    case BusConflicts::ONLY_SUBMAPPER_2: m_busConflicts = submapper == 2; break;
    }
    // A window's offsets reach no further than the block: a ROM smaller
    // than the window repeats in it.
    m_prgWindowMask = static_cast<uint16_t>(0x3FFF & m_prgRom->m_cellMask);
    m_chrWindowMask = static_cast<uint16_t>(0x1FFF & m_chrMemory->m_cellMask);
    MapWindows();
    switch (cartridge->m_mirroring) {
    case MIRROR_HORIZONTAL: ArrangeNametables(NametableArrangement::HORIZONTAL); break;
    case MIRROR_VERTICAL: ArrangeNametables(NametableArrangement::VERTICAL); break;
    case MIRROR_FOUR_SCREEN: ArrangeNametables(NametableArrangement::FOUR_SCREEN); break;
    default: break;  // the board arranges them in Latch
    }
    Latch(0);
    return true;
}

uint8_t CLatchMemoryMapper::Read(CBus* bus, uint16_t address) {
    if (bus == m_cpuBus) return m_prgWindows[(address >> 14) & 1][address & m_prgWindowMask];
    return m_chrWindow[address & m_chrWindowMask];
}

const uint8_t* CLatchMemoryMapper::StoredBytes(CBus* bus, uint16_t address) {
    if (bus == m_cpuBus) {
        if ((m_prgWindowMask & 0xF) != 0xF) return nullptr;
        return &m_prgWindows[(address >> 14) & 1][address & m_prgWindowMask];
    }
    if ((m_chrWindowMask & 0xF) != 0xF) return nullptr;
    return &m_chrWindow[address & m_chrWindowMask];
}

void CLatchMemoryMapper::Write(CBus* bus, uint16_t address, uint8_t value) {
    if (bus != m_cpuBus) {
        if (m_chrWritable) m_chrWindow[address & m_chrWindowMask] = value;
        return;
    }
    // Both drivers pull a line low; a 0 from either wins.
    if (m_busConflicts) value &= Read(bus, address);
    CatchUpPpu();
    Latch(value);
}

void CLatchMemoryMapper::SelectPrg16(int half, uint32_t bank) {
    uint8_t* const cells = WindowCells(m_prgRom, bank, 0x4000);
    if (cells == m_prgWindows[half]) return;
    // The CPU may hold on to program cells it fetched from (StoredBytes).
    m_cpuBus->NoteMapChange();
    m_prgWindows[half] = cells;
}

void CLatchMemoryMapper::SelectPrg32(uint32_t bank) {
    SelectPrg16(0, 2 * bank);
    SelectPrg16(1, 2 * bank + 1);
}

void CLatchMemoryMapper::SelectChr8(uint32_t bank) {
    uint8_t* const cells = WindowCells(m_chrMemory, bank, 0x2000);
    if (cells == m_chrWindow) return;
    // The PPU may hold on to character cells it read from (StoredBytes).
    m_ppuBus->NoteMapChange();
    m_chrWindow = cells;
}
