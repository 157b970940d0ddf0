#pragma once

#include <cstdint>

// A tone generator as the APU drives it. Placeholder: the channels land with
// the APU work.
class CChannel {
public:
    virtual void OnMasterTick() {}
    virtual void ClockTimer() {}
    virtual void Reset() {}
    virtual uint8_t GetOutput() = 0;
    virtual ~CChannel() = default;
};

class CAPUChannel : public CChannel {
public:
    uint8_t GetOutput() override { return m_output; }
    virtual void WriteRegister0(uint8_t) {}
    virtual void WriteRegister1(uint8_t) {}
    virtual void WriteRegister2(uint8_t) {}
    virtual void WriteRegister3(uint8_t) {}

    uint8_t m_output = 0;
};
