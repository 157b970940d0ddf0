#pragma once

#include <cstdint>

#include "system/SystemComponent.h"

class CAPUChannel;

// The audio processing unit. Placeholder: frame counter, mixer and pacing
// land with the APU work.
class CAPU : public CSystemComponent {
public:
    CAPU();
    ~CAPU() override;
    void Reset() override {}

    void ClockSample() {}
    void ClockSamples(int32_t) {}
    void ClockCpuCycle() {}
    void SyncAudio() {}
    void WriteStatus(uint8_t) {}
    void WriteFrameCounter(uint8_t) {}
    uint8_t ReadStatus() { return 0; }

    CAPUChannel* m_channels[4] = {};
};
