#pragma once

#include <cstdint>

#include "system/A12Filter.h"

class CStateReader;
class CStateWriter;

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
