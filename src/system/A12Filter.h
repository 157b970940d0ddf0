#pragma once

#include <cstdint>

class CStateReader;
class CStateWriter;

// The MMC3's way of seeing lines, and that of the chips built after it: a
// rise of PPU address line 12 clocks a counter once a run of reads with A12
// low has gone before it (the background's fetches between two lines'
// sprite fetches), so the eight sprite fetches of one line give one clock.
// Its board hands it to the PPU's bus (CBus::WatchPatternA12), so that the
// pattern reads the PPU takes from kept cells pass through it as well.
class CA12Filter {
public:
    // Reads with A12 low that end the filter: enough to span the background
    // fetches between two lines' sprite fetches, too many to fit between
    // the reads of one sprite fetch block.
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
    // The two reads of each of `rows` pattern rows whose planes all have
    // the A12 of `address`, as Read for each: true when they clock it.
    bool ReadRows(uint16_t address, int rows) {
        if (address & 0x1000) return Read(address);
        if (m_filtering) {
            const int left = m_countdown - 2 * rows;
            m_countdown = static_cast<uint8_t>(left > 0 ? left : 0);
            m_filtering = m_countdown != 0;
        }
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

    bool Filtering() const { return m_filtering; }
    uint8_t Countdown() const { return m_countdown; }
    // False, leaving the filter as it was, for a pair it never holds: the
    // countdown runs from FILTER_READS down, and reaching 0 ends the filter.
    bool Set(bool filtering, uint8_t countdown) {
        if (countdown > FILTER_READS || (filtering && countdown == 0)) return false;
        m_filtering = filtering;
        m_countdown = countdown;
        return true;
    }

    void SaveState(CStateWriter& state) const;
    bool LoadState(CStateReader& state);

private:
    bool m_filtering = false;
    uint8_t m_countdown = FILTER_READS;
};
