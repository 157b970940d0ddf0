#include "system/PageCells.h"

#include <algorithm>

uint8_t CPageCells::ReadComponent(uint16_t address) {
    const unsigned page = address >> CBus::PAGE_SHIFT;
    if (!m_asked[page]) {
        m_asked[page] = true;
        m_cells[page] = m_bus->PageCells(address);
    }
    const uint8_t value = m_bus->Read(address);
    Refresh();
    return value;
}

bool CPageCells::StoreIntoNewCells(uint16_t address, uint8_t value) {
    const unsigned page = address >> CBus::PAGE_SHIFT;
    m_writeAsked[page] = true;
    uint8_t* cells = m_bus->PageWriteCells(address);
    m_writeCells[page] = cells;
    if (cells == nullptr) return false;
    cells[address & 15] = value;
    return true;
}

void CPageCells::Forget() {
    std::fill_n(m_cells.get(), PAGES, nullptr);
    std::fill_n(m_asked.get(), PAGES, false);
    std::fill_n(m_writeCells.get(), PAGES, nullptr);
    std::fill_n(m_writeAsked.get(), PAGES, false);
    m_generation = m_bus != nullptr ? m_bus->m_mapGeneration : 0;
    if (!m_askEveryPage || m_bus == nullptr) return;
    for (int page = 0; page < m_bus->PageCount(); ++page) {
        m_cells[static_cast<size_t>(page)] = m_bus->PageCells(static_cast<uint16_t>(page << CBus::PAGE_SHIFT));
        m_asked[static_cast<size_t>(page)] = true;
    }
}
