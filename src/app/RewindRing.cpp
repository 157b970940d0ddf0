#include "app/RewindRing.h"

#include <cstring>

void CRewindRing::Prepare() {
    if (m_block == nullptr) {
        // Left unwritten: only the pages states reach become resident.
        m_block = std::make_unique_for_overwrite<uint8_t[]>(MEMORY_BYTES);
        m_entries.assign(SLOTS, Entry{});
    }
    Clear();
}

void CRewindRing::Clear() {
    m_oldest = 0;
    m_count = 0;
}

void CRewindRing::DropOldest() {
    m_oldest = (m_oldest + 1) % SLOTS;
    --m_count;
}

size_t CRewindRing::BytesKept() const {
    size_t bytes = 0;
    for (size_t age = 0; age < m_count; ++age) bytes += m_entries[(m_oldest + age) % SLOTS].length;
    return bytes;
}

bool CRewindRing::Push(const std::vector<uint8_t>& state) {
    if (m_block == nullptr || state.empty() || state.size() > MEMORY_BYTES) return false;
    if (m_count == SLOTS) DropOldest();
    size_t start = 0;
    if (m_count > 0) {
        const Entry& newest = At(m_count - 1);
        start = newest.offset + newest.length;
        if (start + state.size() > MEMORY_BYTES) {
            // Round to the block's start: what lies past the newest is left
            // from the lap before, the oldest of all, and goes.
            const size_t end = start;
            while (m_count > 0 && At(0).offset >= end) DropOldest();
            start = 0;
        }
    }
    // The oldest states in the way make room.
    while (m_count > 0) {
        const Entry& oldest = At(0);
        const bool overlaps = oldest.offset < start + state.size() && oldest.offset + oldest.length > start;
        if (!overlaps) break;
        DropOldest();
    }
    std::memcpy(m_block.get() + start, state.data(), state.size());
    At(m_count) = Entry{start, state.size()};
    ++m_count;
    return true;
}

bool CRewindRing::PopNewest(std::vector<uint8_t>& state) {
    if (m_count == 0) return false;
    const Entry& newest = At(m_count - 1);
    state.assign(m_block.get() + newest.offset, m_block.get() + newest.offset + newest.length);
    --m_count;
    return true;
}
