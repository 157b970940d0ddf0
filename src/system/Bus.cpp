/*
 * Fills and clears the page tables that the header's Read and Write route through, and looks up
 * the cells behind a write page. Mapping and unmapping both move the map generation on, which ends
 * the validity of cell pointers handed out earlier.
 */
#include "system/Bus.h"

#include <algorithm>

void CBus::MapRange(CBusComponent* component, uint16_t base, uint16_t mask, uint8_t flags,
                    uint16_t first, uint16_t last) {
    NoteMapChange();
    // Pages past the end of a narrower bus (the PPU bus has 2048) are not
    // there to map; the range is clipped instead of writing past the tables.
    const int lastPage = last >> PAGE_SHIFT;
    // With 2048 pages, a last address of $FFFF gives page 4095, clipped to 2047.
    const int endPage = lastPage < PageCount() ? lastPage : PageCount() - 1;
    const int firstPage = first >> PAGE_SHIFT;
    if (firstPage > endPage) return;
    const int pages = endPage - firstPage + 1;
    if (flags & MAP_READ) {
        std::fill_n(&m_readComponent[firstPage], pages, component);
        std::fill_n(&m_readBase[firstPage], pages, base);
        std::fill_n(&m_readMask[firstPage], pages, mask);
    }
    if (flags & MAP_WRITE) {
        std::fill_n(&m_writeComponent[firstPage], pages, component);
        std::fill_n(&m_writeBase[firstPage], pages, base);
        std::fill_n(&m_writeMask[firstPage], pages, mask);
    }
}

void CBus::UnmapComponent(const CBusComponent* component) {
    NoteMapChange();
    if (m_addressWatcher == component) m_addressWatcher = nullptr;
    if (m_readsWatcher == component) m_readsWatcher = nullptr;
    // Drops the filter as well: SeePatternRows tests only the filter before it calls the watcher.
    if (m_a12Watcher == component) WatchPatternA12(nullptr, nullptr);
    for (int page = 0; page < PageCount(); ++page) {
        if (m_readComponent[page] == component) m_readComponent[page] = nullptr;
        if (m_writeComponent[page] == component) m_writeComponent[page] = nullptr;
    }
}

uint8_t* CBus::PageWriteCells(uint16_t address) {
    const unsigned page = address >> PAGE_SHIFT;
    CBusComponent* component = m_writeComponent[page];
    // Mask $07FF with base 0 turns $0812 into $0010; a mask lacking a low bit gives -1, hence
    // null.
    const int32_t first = FirstOfRow(address, m_writeMask[page], m_writeBase[page]);
    return component != nullptr && first >= 0 ? component->WritableBytes(this, static_cast<uint16_t>(first)) : nullptr;
}
