/*
 * Fills and drops the page tables behind the inline Read and Write: a page without cells is asked
 * for them once per map generation, the asked flags remember a null answer, and Forget starts over
 * when the generation moves.
 */
#include "system/PageCells.h"

#include <algorithm>

uint8_t CPageCells::ReadComponent(uint16_t address) {
    const unsigned page = address >> CBus::PAGE_SHIFT;
    if (!m_asked[page]) {
        m_asked[page] = true;
        m_askedOnItsOwn = true;
        m_cells[page] = m_bus->PageCells(address);
    }
    const uint8_t value = m_bus->Read(address);
    Refresh();
    return value;
}

bool CPageCells::StoreIntoNewCells(uint16_t address, uint8_t value) {
    const unsigned page = address >> CBus::PAGE_SHIFT;
    m_writeAsked[page] = true;
    m_writeAskedOnItsOwn = true;
    uint8_t* cells = m_bus->PageWriteCells(address);
    m_writeCells[page] = cells;
    // The asked flag stays set, so later writes to this page go straight to the bus until the next
    // Forget.
    if (cells == nullptr) return false;
    cells[address & 15] = value;
    return true;
}

void CPageCells::Forget() {
    // Asking every page sets each of the bus's own. The other entries hold
    // something only where a page was asked on its own since the last time.
    const int asked = m_askEveryPage && m_bus != nullptr ? m_bus->PageCount() : 0;
    if (m_askedOnItsOwn) {
        // The first `asked` entries are overwritten below, so clearing starts after them; with
        // `asked` at 0 it covers the whole table.
        std::fill_n(m_cells.get() + asked, PAGES - asked, nullptr);
        std::fill_n(m_asked.get() + asked, PAGES - asked, false);
        m_askedOnItsOwn = false;
    }
    if (m_writeAskedOnItsOwn) {
        // Write cells are not fetched ahead, even with m_askEveryPage, so the whole table is
        // cleared.
        std::fill_n(m_writeCells.get(), PAGES, nullptr);
        std::fill_n(m_writeAsked.get(), PAGES, false);
        m_writeAskedOnItsOwn = false;
    }
    m_generation = m_bus != nullptr ? m_bus->m_mapGeneration : 0;
    if (asked == 0) return;
    for (int page = 0; page < asked; ++page) {
        m_cells[static_cast<size_t>(page)] = m_bus->PageCells(static_cast<uint16_t>(page << CBus::PAGE_SHIFT));
    }
    std::fill_n(m_asked.get(), asked, true);
}
