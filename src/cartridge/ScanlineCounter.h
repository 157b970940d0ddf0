#pragma once

#include <cstdint>

class CStateReader;
class CStateWriter;

// The MMC3's way of seeing lines, for the chips built after it: a rise of
// PPU address line 12 clocks the counter once a run of reads with A12 low
// has gone before it (the background's fetches between two lines' sprite
// fetches), so the eight sprite fetches of one line give one clock.
class CA12Filter {
public:
    // Reads with A12 low that end the filter (as the MMC3's).
    static constexpr uint8_t FILTER_READS = 20;
    // The fewest dots between two clocks: at most four reads fall on a dot.
    static constexpr int32_t MIN_DOTS_BETWEEN_CLOCKS = FILTER_READS / 4;

    // A pattern read: true when it clocks the counter.
    bool Read(uint16_t address) {
        if (!m_filtering) {
            if (!(address & 0x1000)) return false;
            m_filtering = true;
            m_countdown = FILTER_READS;
            return true;
        }
        if (!(address & 0x1000) && --m_countdown == 0) m_filtering = false;
        return false;
    }
    // The address the PPU holds on its lines outside rendering: it stays
    // there for cycles, far longer than the lull the filter waits for.
    bool AddressShown(uint16_t address) {
        if (!(address & 0x1000)) {
            m_filtering = false;
            return false;
        }
        if (m_filtering) return false;
        m_filtering = true;
        m_countdown = FILTER_READS;
        return true;
    }

    void SaveState(CStateWriter& state) const;
    // False for a countdown the filter never holds.
    bool LoadState(CStateReader& state);

private:
    bool m_filtering = false;
    uint8_t m_countdown = FILTER_READS;
};

// An 8-bit line counter of the MMC3's kind: a clock reloads a counter of
// zero (or one a reload was asked for) from the latch and decrements any
// other, and a clock that leaves it at zero requests while enabled. A chip
// whose reload after the reload register counts one more says so.
struct CLineCounter {
    uint8_t counter = 0;
    uint8_t latch = 0;
    bool reload = false;
    bool enabled = false;
    // What an asked-for reload adds to the latch (RAMBO-1: 1).
    uint8_t reloadExtra = 0;

    // One clock: true when it requests.
    bool Clock() {
        if (reload) {
            counter = static_cast<uint8_t>(latch + reloadExtra);
            reload = false;
        } else if (counter == 0) {
            counter = latch;
        } else {
            --counter;
        }
        return counter == 0 && enabled;
    }
    // Clocks to the one that requests; 0 while disabled (none can come).
    int32_t ClocksUntilRequest() const {
        if (!enabled) return 0;
        if (!reload && counter != 0) return counter;
        const auto start = static_cast<uint8_t>(reload ? latch + reloadExtra : latch);
        return start == 0 ? 1 : 1 + start;
    }

    void SaveState(CStateWriter& state) const;
    bool LoadState(CStateReader& state);
};
