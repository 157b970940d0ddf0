#include "apu/APU.h"

#include "apu/Channel.h"

CAPU::CAPU() {
    for (auto& channel : m_channels) channel = new CAPUChannel();
}

CAPU::~CAPU() {
    for (int i = 3; i >= 0; --i) delete m_channels[i];
}
