#pragma once

#include <cstdint>

// A cartridge's sound chip. Its output joins the console's after the
// console's mixer, as the cartridge's audio line adds to it, and reaches the
// same band-limited output: the chip hands each change of its level to the
// APU (CAPU::AddExpansionStep), on the CPU cycle it happens, in units of the
// console mixer's full scale, and knows nothing of the output rate.
class CExpansionSound {
public:
    virtual ~CExpansionSound() = default;
    // Runs the chip up to `cycle` of the APU's cycle count (CAPU::SoundCycle),
    // handing on every change of its level before that cycle. The APU calls
    // it before it hands samples on; the chip calls it itself before a write
    // to its registers changes what it plays.
    virtual void RunSoundTo(uint32_t cycle) = 0;
};
