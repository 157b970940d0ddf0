#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The recent past for playing a game backwards: save states (the machine
// without its ROM), one every INTERVAL_FRAMES frames, the newest taken out
// first. They lie one after another in one block of MEMORY_BYTES, allocated
// once, wrapping round at its end; a new state takes the place of the
// oldest ones it needs room from, and no more than SLOTS are kept. A state
// of the window's machine is some 8-16 KB (the RAM, the units' registers
// and the sound steps not yet played), so the block holds the whole
// SLOTS, 60 seconds; at least 30 seconds for states up to 72 KB.
class CRewindRing {
public:
    static constexpr int INTERVAL_FRAMES = 4;
    static constexpr size_t SLOTS = 60 * 60 / INTERVAL_FRAMES;
    static constexpr size_t MEMORY_BYTES = size_t{32} << 20;

    // Makes the block and the table on first use; empties the ring.
    void Prepare();
    // Forgets every state (a new cartridge, a loaded state, a power cycle).
    void Clear();
    // Keeps a copy of the state, over the oldest as needed; false, with
    // nothing kept, before Prepare or for a state larger than the block.
    bool Push(const std::vector<uint8_t>& state);
    // The newest state, taken out of the ring; false when it is empty.
    bool PopNewest(std::vector<uint8_t>& state);

    size_t Count() const { return m_count; }
    // The bytes the states kept take up.
    size_t BytesKept() const;

private:
    struct Entry {
        size_t offset = 0;
        size_t length = 0;
    };
    // The entry `age` places after the oldest.
    Entry& At(size_t age) { return m_entries[(m_oldest + age) % SLOTS]; }
    void DropOldest();

    std::unique_ptr<uint8_t[]> m_block;
    std::vector<Entry> m_entries;  // SLOTS of them, a ring from m_oldest
    size_t m_oldest = 0;
    size_t m_count = 0;
};
