/*
 * Reads the steady clock as whole nanoseconds, matching the rate Frequency reports.
 */
#include "apu/PerformanceCounter.h"

#include <chrono>

int64_t CMonotonicCounter::Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
