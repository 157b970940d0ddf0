#pragma once

#include <cstdint>

// The clock that audio pacing compares the samples written against: counts
// since some fixed start and the counts per second.
class CPerformanceCounter {
public:
    virtual ~CPerformanceCounter() = default;
    virtual int64_t Now() = 0;
    virtual int64_t Frequency() = 0;
};

// Wall-clock time from the system's monotonic clock, in nanoseconds.
class CMonotonicCounter : public CPerformanceCounter {
public:
    int64_t Now() override;
    int64_t Frequency() override { return 1000000000; }
};

// Time that moves only when told to: headless runs advance it by the emulated
// time of each main-loop pass, so their output is the same on every machine.
class CVirtualCounter : public CPerformanceCounter {
public:
    static constexpr int64_t FREQUENCY = 10000000;

    int64_t Now() override { return m_now; }
    int64_t Frequency() override { return FREQUENCY; }
    void Advance(int64_t counts) { m_now += counts; }
    // Advances by numerator / denominator seconds. The fraction of a count
    // left over is carried, so 60 calls of (1, 60) make exactly one second.
    void AdvanceSeconds(int64_t numerator, int64_t denominator) {
        const int64_t scaled = numerator * FREQUENCY + m_remainder;
        m_now += scaled / denominator;
        m_remainder = scaled % denominator;
    }

    int64_t m_now = 0;
    int64_t m_remainder = 0;
};
