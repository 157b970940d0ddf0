#pragma once

#include <array>
#include <cstdint>

#include "system/A12Filter.h"
#include "system/SystemComponent.h"

class CBus;

// What the PPU's reads are for from a moment on: its background fetches
// (nametable, attribute, pattern), its sprite fetches, or none while it does
// not render.
enum class VideoReads : uint8_t { NONE, BACKGROUND, SPRITES };

// A component that answers bus accesses. Addresses arrive already translated
// by the page's mask and base; `bus` tells which bus the access came through.
class CBusComponent : public CSystemComponent {
public:
    virtual uint8_t Read(CBus* bus, uint16_t address) = 0;
    virtual void Write(CBus* bus, uint16_t address, uint8_t value) = 0;

    // For a component whose reads through `bus` do nothing but return stored
    // bytes: the cells those reads give for the 16 addresses from `address`
    // (a multiple of 16) on, in order. Null when a read does anything else
    // (registers, the MMC3's counter) or the cells are not in a row. The
    // pointer holds until the bus's map generation moves on; a component
    // that moves its cells (a bank switch) calls the bus's NoteMapChange.
    virtual const uint8_t* StoredBytes(CBus*, uint16_t) { return nullptr; }
    // The same for writes: the cells that writes through `bus` to the 16
    // addresses from `address` on do nothing but store to. Null when a write
    // does anything else (a register, a bank switch) or is dropped.
    virtual uint8_t* WritableBytes(CBus*, uint16_t) { return nullptr; }

    // For a component that watches the address lines themselves (the MMC3's
    // A12), not only the accesses routed to it: the bus's owner now holds
    // `address` on the lines without an access (the PPU's VRAM address
    // between its accesses).
    virtual void AddressShown(CBus*, uint16_t) {}
    // For a component that banks sprite and background patterns apart (the
    // MMC5) and watches what the reads are for: they are now `reads`.
    virtual void VideoReadsShown(CBus*, VideoReads) {}
    // And the sprites are now 8x16 (`tall`) or 8x8, as $2000 says.
    virtual void SpriteHeightShown(CBus*, bool) {}
    // For a component that counts the pattern reads' A12 through a filter
    // it handed to the bus (WatchPatternA12): the filter clocked on reads
    // the owner took from kept cells.
    virtual void PatternA12Clocked(CBus*) {}
};

constexpr uint8_t MAP_READ = 1;
constexpr uint8_t MAP_WRITE = 2;

// An address space of 16-byte pages. Each page routes reads and writes to its
// own component after masking the address and adding a base. An unmapped read
// yields the low byte of the address; an unmapped write is dropped.
class CBus : public CSystemComponent {
public:
    static constexpr int PAGE_SHIFT = 4;

    // At most 16 address bits.
    explicit CBus(int addressBits) : m_addressBits(addressBits) {}

    // Fills the entries of every page from first >> 4 to last >> 4 inclusive;
    // the low four bits of both ends are ignored. A null component unmaps.
    void MapRange(CBusComponent* component, uint16_t base, uint16_t mask, uint8_t flags,
                  uint16_t first, uint16_t last);

    uint8_t Read(uint16_t address) {
        const unsigned page = address >> PAGE_SHIFT;
        CBusComponent* component = m_readComponent[page];
        if (component == nullptr) return static_cast<uint8_t>(address);
        return component->Read(this, static_cast<uint16_t>((address & m_readMask[page]) + m_readBase[page]));
    }

    void Write(uint16_t address, uint8_t value) {
        const unsigned page = address >> PAGE_SHIFT;
        CBusComponent* component = m_writeComponent[page];
        if (component == nullptr) return;
        component->Write(this, static_cast<uint16_t>((address & m_writeMask[page]) + m_writeBase[page]), value);
    }

    // Unmaps every read or write entry that points at `component`, so that no
    // page outlives the component it routes to; it stops watching, too.
    void UnmapComponent(const CBusComponent* component);

    // --- The address lines between accesses ---

    // `watcher` (null for none) sees every address the owner shows.
    void WatchAddressLines(CBusComponent* watcher) { m_addressWatcher = watcher; }
    // Whether anything watches them: an owner with no watcher skips the work.
    bool LinesWatched() const { return m_addressWatcher != nullptr; }
    // The owner leaves `address` on the lines without reading or writing it.
    void ShowAddress(uint16_t address) {
        if (m_addressWatcher != nullptr) m_addressWatcher->AddressShown(this, address);
    }

    // --- A12 of the pattern reads ---

    // `watcher` (null for none) counts the pattern reads' A12 through
    // `filter` and hands out all of its pattern cells: the owner passes
    // every pattern row it takes from them through the filter
    // (SeePatternRow, SeePatternRows). Reads through the bus reach the
    // watcher as usual.
    void WatchPatternA12(CBusComponent* watcher, CA12Filter* filter) {
        m_a12Watcher = watcher;
        m_a12Filter = watcher != nullptr ? filter : nullptr;
    }
    // The two reads of the pattern row at `address`, taken from kept cells;
    // and those of `rows` rows with the A12 of `address`, one after another.
    void SeePatternRow(uint16_t address) { SeePatternRows(address, 1); }
    void SeePatternRows(uint16_t address, int rows) {
        if (m_a12Filter != nullptr && m_a12Filter->ReadRows(address, rows)) [[unlikely]]
            m_a12Watcher->PatternA12Clocked(this);
    }

    // --- What the owner's reads are for ---

    // `watcher` (null for none) is told what the reads are for and the
    // sprite height, and sees the reads the owner makes only for it.
    void WatchVideoReads(CBusComponent* watcher) { m_readsWatcher = watcher; }
    // Whether anything watches them: an owner with no watcher skips the work.
    bool VideoReadsWatched() const { return m_readsWatcher != nullptr; }
    // The owner tells what its reads are for, and its sprite height.
    void ShowVideoReads(VideoReads reads) {
        if (m_readsWatcher != nullptr) m_readsWatcher->VideoReadsShown(this, reads);
    }
    void ShowSpriteHeight(bool tall) {
        if (m_readsWatcher != nullptr) m_readsWatcher->SpriteHeightShown(this, tall);
    }

    // The cells behind the read page of `address` when its component hands
    // them out (StoredBytes) and the page's addresses reach them in a row:
    // Read(a) is then cells[a & 15] for every a in the page. Null otherwise.
    const uint8_t* PageCells(uint16_t address) {
        const unsigned page = address >> PAGE_SHIFT;
        CBusComponent* component = m_readComponent[page];
        const int32_t first = FirstOfRow(address, m_readMask[page], m_readBase[page]);
        return component != nullptr && first >= 0 ? component->StoredBytes(this, static_cast<uint16_t>(first))
                                                  : nullptr;
    }
    // The same for the write page of `address` (WritableBytes): Write(a, v)
    // is then cells[a & 15] = v for every a in the page.
    uint8_t* PageWriteCells(uint16_t address);

    // Moves the map generation on: whatever a page reaches may have changed.
    // Mapping, unmapping and a mapper's bank switch of stored bytes call it.
    void NoteMapChange() { ++m_mapGeneration; }

    int PageCount() const { return 1 << (m_addressBits - PAGE_SHIFT); }

    // With all four low bits in the mask and none in the base, a page's 16
    // addresses translate to 16 consecutive addresses from a multiple of 16:
    // the first of them, or -1 when they do not.
    static int32_t FirstOfRow(uint16_t address, uint16_t mask, uint16_t base) {
        if ((mask & 0xF) != 0xF || (base & 0xF) != 0) return -1;
        return static_cast<uint16_t>((address & 0xFFF0 & mask) + base);
    }

    // Room for the pages of a 16-bit bus; a narrower bus uses the first
    // PageCount(). The tables sit in the bus itself, so that an access finds
    // its entry without first loading where the table is.
    static constexpr int MAX_PAGES = 1 << (16 - PAGE_SHIFT);

    int m_addressBits;
    std::array<CBusComponent*, MAX_PAGES> m_readComponent{};
    std::array<CBusComponent*, MAX_PAGES> m_writeComponent{};
    std::array<uint16_t, MAX_PAGES> m_readBase{};
    std::array<uint16_t, MAX_PAGES> m_writeBase{};
    std::array<uint16_t, MAX_PAGES> m_readMask{};
    std::array<uint16_t, MAX_PAGES> m_writeMask{};
    // Starts above 0, so that a record made under generation 0 never holds.
    uint64_t m_mapGeneration = 1;
    CBusComponent* m_addressWatcher = nullptr;
    CBusComponent* m_readsWatcher = nullptr;
    CBusComponent* m_a12Watcher = nullptr;
    CA12Filter* m_a12Filter = nullptr;
};
