#pragma once

#include <cstdint>
#include <memory>

#include "system/Bus.h"

// Reads through a bus that take the byte straight from a page's cells when
// the page's component hands them out (stored bytes, reads without effect),
// kept per 16-byte page; other pages read through the bus as usual. Writes
// likewise store straight into the cells of pages whose writes only store.
// The kept cells belong to one map generation of the bus: Refresh drops them
// once the generation has moved on, and the owner calls it wherever the map
// may have changed since its last access.
class CPageCells {
public:
    // Reads `bus` from now on. Pages are asked for their cells as they are
    // first read, or all at once whenever the generation moves on when
    // `askEveryPage` (Cells then tells for every page).
    void Attach(CBus* bus, bool askEveryPage = false) {
        m_bus = bus;
        m_askEveryPage = askEveryPage;
        Forget();
    }

    // The plain bus read of `address`.
    [[gnu::always_inline]] uint8_t Read(uint16_t address) {
        const uint8_t* cells = m_cells[address >> CBus::PAGE_SHIFT];
        if (cells != nullptr) [[likely]] return cells[address & 15];
        return ReadComponent(address);
    }

    // The plain bus write of `value` to `address`. A write that went to a
    // component may have moved the map (a bank switch): the cells are
    // refreshed after it.
    [[gnu::always_inline]] void Write(uint16_t address, uint8_t value) {
        const unsigned page = address >> CBus::PAGE_SHIFT;
        uint8_t* cells = m_writeCells[page];
        if (cells != nullptr) [[likely]] {
            cells[address & 15] = value;
            return;
        }
        if (!m_writeAsked[page] && StoreIntoNewCells(address, value)) [[unlikely]] return;
        m_bus->Write(address, value);
        Refresh();
    }

    // The kept cells of the page of `address`, or null.
    const uint8_t* Cells(uint16_t address) const { return m_cells[address >> CBus::PAGE_SHIFT]; }
    // The same for writes.
    uint8_t* WriteCells(uint16_t address) const { return m_writeCells[address >> CBus::PAGE_SHIFT]; }
    // Read and Write for an address whose page has no kept cells.
    uint8_t ReadThroughBus(uint16_t address) { return ReadComponent(address); }
    void WriteThroughBus(uint16_t address, uint8_t value) {
        if (!m_writeAsked[address >> CBus::PAGE_SHIFT] && StoreIntoNewCells(address, value)) return;
        m_bus->Write(address, value);
        Refresh();
    }

    void Refresh() {
        if (m_bus->m_mapGeneration != m_generation) [[unlikely]] Forget();
    }

private:
    static constexpr int PAGES = 1 << (16 - CBus::PAGE_SHIFT);

    // The bus read, for a page without kept cells; asks the bus for the
    // page's cells the first time under each generation, and refreshes after
    // it, as a read with an effect may move the map. Out of line so that the
    // common path stays a few instructions.
    [[gnu::noinline]] uint8_t ReadComponent(uint16_t address);
    // The first write to a page under a generation asks for its cells and
    // stores through them if it gets them.
    [[gnu::noinline]] bool StoreIntoNewCells(uint16_t address, uint8_t value);
    [[gnu::noinline, gnu::cold]] void Forget();

    CBus* m_bus = nullptr;
    bool m_askEveryPage = false;
    // The kept cells of each bus page; null where there are none.
    std::unique_ptr<const uint8_t*[]> m_cells = std::make_unique<const uint8_t*[]>(PAGES);
    // Pages already asked for their cells under the current generation.
    std::unique_ptr<bool[]> m_asked = std::make_unique<bool[]>(PAGES);
    // The same for writes.
    std::unique_ptr<uint8_t*[]> m_writeCells = std::make_unique<uint8_t*[]>(PAGES);
    std::unique_ptr<bool[]> m_writeAsked = std::make_unique<bool[]>(PAGES);
    // Whether a page has been asked by a read or a write of its own since
    // the last Forget: until then its tables hold nothing to clear.
    bool m_askedOnItsOwn = false;
    bool m_writeAskedOnItsOwn = false;
    // The bus's map generation the kept cells belong to; 0 is never current.
    uint64_t m_generation = 0;
};
