#include "apu/APU.h"

#include <algorithm>
#include <cstring>

#include "app/Renderer.h"
#include "system/System.h"

namespace {

// Two's-complement addition: the sample count wraps after about 27 hours and
// the pacing compares counts modulo 2^32.
int32_t AddWrapping(int32_t value, int32_t delta) {
    return static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(delta));
}

}  // namespace

CAPU::CAPU() {
    m_channels[0] = &m_square1;
    m_channels[1] = &m_square2;
    m_channels[2] = &m_triangle;
    m_channels[3] = &m_noise;
    m_square1.AttachCycleCount(&m_cycleCount);
    m_square2.AttachCycleCount(&m_cycleCount);
    m_triangle.AttachCycleCount(&m_cycleCount);
    m_noise.AttachCycleCount(&m_cycleCount);
    // The non-linear mixer, paid for once here. Single precision throughout,
    // as the constants are given.
    m_pulseTable[0] = 0.0f;
    for (size_t n = 1; n < m_pulseTable.size(); ++n) {
        m_pulseTable[n] = 95.52f / (8128.0f / static_cast<float>(n) + 100.0f);
    }
    m_tndTable[0] = 0.0f;
    for (size_t n = 1; n < m_tndTable.size(); ++n) {
        m_tndTable[n] = 163.67f / (24329.0f / static_cast<float>(n) + 100.0f);
    }
}

CAPU::~CAPU() = default;

void CAPU::Reset() {
    m_cpu = GetComponentAs<C6502>(m_system, SLOT_CPU);
    m_timeline = &m_system->m_timeline;
    JoinTimeline(m_timeline);
    m_soundRenderer = m_system->m_soundRenderer;
    if (m_soundRenderer != nullptr) {
        m_soundRenderer->Initialize();
        m_soundRenderer->SetVolume(100);
    }
    for (CAPUChannel* channel : m_channels) channel->Reset();
    m_bufferFill = 0;
    if (m_system->m_tvSystem == TV_NTSC) {
        m_samplePeriod = NTSC_SAMPLE_PERIOD;
        m_framePeriod = FRAME_PERIOD;
    } else if (m_system->m_tvSystem == TV_PAL) {
        m_samplePeriod = PAL_SAMPLE_PERIOD;
        m_framePeriod = FRAME_PERIOD;
    }
    m_performanceCounter =
        m_system->m_performanceCounter != nullptr ? m_system->m_performanceCounter : &m_monotonicCounter;
    m_lastCounter = m_performanceCounter->Now();
    // A clock slower than 2205 counts a second would leave nothing to divide by.
    m_countsPerTenSamples = static_cast<int32_t>(
        std::max<int64_t>(1, m_performanceCounter->Frequency() / TEN_SAMPLE_UNITS_PER_SECOND));
    m_elapsedCounts = 0;
    m_samplesProduced = 0;
    m_status = 0;
    m_frameStep = 0;
    m_sampleCountdown = m_samplePeriod;
    m_frameIrqEnabled = true;
    m_frameMode = 1;
    m_frameCountdown = m_framePeriod;
}

uint8_t CAPU::Mix() {
    // Levels are 0-15 by construction; the mask keeps the look-ups inside the
    // tables whatever a level holds.
    const unsigned square1 = m_square1.GetOutput() & 15u;
    const unsigned square2 = m_square2.GetOutput() & 15u;
    const unsigned triangle = m_triangle.GetOutput() & 15u;
    const unsigned noise = m_noise.GetOutput() & 15u;
    const float pulse = m_pulseTable[square1 + square2];
    const float tnd = m_tndTable[3 * triangle + 2 * noise];
    return static_cast<uint8_t>(static_cast<int>((pulse + tnd) * 255.0f));
}

void CAPU::CatchUpChannels() {
    m_square1.CatchUp();
    m_square2.CatchUp();
    m_triangle.CatchUp();
    m_noise.CatchUp();
}

void CAPU::ProduceDueSamples() {
    do {
        ProduceSample();
        m_sampleCountdown += m_samplePeriod;
    } while (m_sampleCountdown <= 0);
}

void CAPU::RunCpuCyclesWithEvents(int32_t cycles, int32_t firstTicks, int32_t ticksPerCycle) {
    ClockSamples(firstTicks);
    ClockCpuCycle();
    // The other cycles: the stretch before the next sample or step at once,
    // then the cycle with the event the ordinary way.
    const int32_t ticks = std::max(ticksPerCycle, 0);
    for (int32_t left = cycles - 1; left > 0; --left) {
        int32_t quiet = std::min(left, m_frameCountdown - 1);
        if (ticks > 0) quiet = std::min(quiet, (m_sampleCountdown - 1) / ticks);
        if (quiet > 0) {
            m_sampleCountdown -= quiet * ticks;
            m_frameCountdown -= quiet;
            m_cycleCount += static_cast<uint32_t>(quiet);
            if (ticks > 0) RenewInterrupt();
            left -= quiet;
            if (left == 0) break;
        }
        ClockSamples(ticksPerCycle);
        ClockCpuCycle();
    }
}

void CAPU::ProduceSample() {
    CatchUpChannels();
    const uint8_t sample = Mix();
    m_lastSample = sample;
    m_sampleBuffer[static_cast<size_t>(m_bufferFill)] = sample;
    ++m_bufferFill;
    m_samplesProduced = AddWrapping(m_samplesProduced, 1);
    if (m_bufferFill >= SAMPLE_BLOCK) {
        if (m_soundRenderer != nullptr) {
            m_soundRenderer->Write(m_sampleBuffer.data(), static_cast<uint32_t>(m_bufferFill));
        }
        m_bufferFill = 0;
    }
}

void CAPU::StepFrameCounter() {
    m_frameCountdown = m_framePeriod;
    const uint8_t step = FRAME_STEPS[static_cast<size_t>(m_frameStep + m_frameMode * 5)];
    ++m_frameStep;
    // The clocks change what the timers' expiries do from this cycle on.
    if ((step & (STEP_HALF_FRAME | STEP_QUARTER_FRAME)) != 0) CatchUpChannels();
    if ((step & STEP_HALF_FRAME) != 0) ClockHalfFrame();
    if ((step & STEP_QUARTER_FRAME) != 0) ClockQuarterFrame();
    if ((step & STEP_FRAME_IRQ) != 0) m_status |= STATUS_FRAME_IRQ;
    if ((step & STEP_WRAP) != 0) m_frameStep = 0;
}

void CAPU::ClockHalfFrame() {
    // Every length counter steps once per half-frame clock, as on the console.
    m_square1.ClockLengthCounter();
    m_square1.ClockSweep();
    m_square2.ClockLengthCounter();
    m_square2.ClockSweep();
    m_triangle.ClockLengthCounter();
    m_noise.ClockLengthCounter();
}

void CAPU::ClockQuarterFrame() {
    m_square1.ClockEnvelope();
    m_square2.ClockEnvelope();
    m_triangle.ClockLinearCounter();
    m_noise.ClockEnvelope();
}

void CAPU::CatchUp() {
    if (m_timeline == nullptr) return;
    const CTimeline::ApuWork work = m_timeline->TakeOwedApuWork();
    if (work.cycles > 0) RunCpuCycles(work.cycles, work.firstTicks, work.ticksPerCycle);
    ClockSamples(work.ticksAfter);
    // Only a frame-counter step moves the deadline, and the deadline comes
    // right after it; register writes push themselves.
    if (work.cycles > 0 && DeadlinePassed()) PushDeadline();
}

void CAPU::PushDeadline() {
    if (m_timeline == nullptr) return;
    if (!m_frameIrqEnabled) {
        PushDeadlineCycle(CTimeline::NEVER);
    } else if ((m_status & STATUS_FRAME_IRQ) != 0 && m_cpu != nullptr) {
        HoldRequest(&m_cpu->m_irqRequest);
    } else {
        PushDeadlineCycle(m_timeline->CycleAfterApuCycles(m_frameCountdown));
    }
}

void CAPU::WriteChannelRegister(uint16_t address, uint8_t value) {
    CatchUp();
    CAPUChannel* channel = m_channels[(address >> 2) & 3];
    switch (address & 3) {
    case 0: channel->WriteRegister0(value); break;
    case 1: channel->WriteRegister1(value); break;
    case 2: channel->WriteRegister2(value); break;
    default: channel->WriteRegister3(value); break;
    }
}

void CAPU::WriteStatus(uint8_t value) {
    CatchUp();
    // A zeroed length counter freezes a waveform from here on.
    CatchUpChannels();
    for (int i = 0; i < 4; ++i) {
        CAPUChannel* channel = m_channels[i];
        channel->m_enabled = ((value >> i) & 1) != 0;
        if (!channel->m_enabled) channel->m_lengthCounter = 0;
    }
}

void CAPU::WriteFrameCounter(uint8_t value) {
    CatchUp();
    m_frameMode = static_cast<uint8_t>(value >> 7);
    m_frameIrqEnabled = (value & 0x40) == 0;
    m_frameCountdown = m_framePeriod;
    m_frameStep = 0;
    PushDeadline();
}

uint8_t CAPU::ReadStatus() {
    CatchUp();
    m_status &= 0xC0;
    for (int i = 0; i < 4; ++i) {
        if (m_channels[i]->m_lengthCounter != 0) m_status |= static_cast<uint8_t>(1 << i);
    }
    const uint8_t result = m_status;
    m_status &= static_cast<uint8_t>(~STATUS_FRAME_IRQ);
    PushDeadline();
    return result;
}

void CAPU::SyncAudio() {
    // Before the first Reset there is no clock to pace against.
    if (m_performanceCounter == nullptr) return;
    const int64_t now = m_performanceCounter->Now();
    m_elapsedCounts += now - m_lastCounter;
    m_lastCounter = now;
    const auto due = static_cast<uint32_t>(10 * (m_elapsedCounts / m_countsPerTenSamples));
    const auto behind = static_cast<int32_t>(due - static_cast<uint32_t>(m_samplesProduced));
    if (behind > -SYNC_TOLERANCE_SAMPLES && behind < SYNC_TOLERANCE_SAMPLES) return;
    if (behind > 0) {
        // Filler goes straight out, ahead of the samples still in m_sampleBuffer
        // (those are already counted).
        const int32_t count = std::min(behind, MAX_FILL_SAMPLES);
        std::memset(m_fillBuffer.data(), m_lastSample, static_cast<size_t>(count));
        if (m_soundRenderer != nullptr) m_soundRenderer->Write(m_fillBuffer.data(), static_cast<uint32_t>(count));
        m_samplesProduced = AddWrapping(m_samplesProduced, count);
    } else {
        const auto ahead = static_cast<uint32_t>(-static_cast<int64_t>(behind));
        if (m_soundRenderer != nullptr) m_soundRenderer->Rewind(ahead);
        m_samplesProduced = AddWrapping(m_samplesProduced, behind);
    }
}
