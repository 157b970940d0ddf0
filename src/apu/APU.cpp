#include "apu/APU.h"

#include "system/StateStream.h"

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
    m_sampleTimeline.Join(m_timeline);
    m_soundRenderer = m_system->m_soundRenderer;
    if (m_soundRenderer != nullptr) {
        m_soundRenderer->Initialize();
        m_soundRenderer->SetVolume(100);
    }
    for (CAPUChannel* channel : m_channels) channel->Reset();
    m_dmc.Reset(m_system->m_tvSystem == TV_PAL);
    m_sampleCycleCount = m_cycleCount;
    ScheduleSampleFetch();
    m_bufferFill = 0;
    if (m_system->m_tvSystem == TV_NTSC) {
        m_samplePeriod = NTSC_SAMPLE_PERIOD;
        m_frameSequences = &NTSC_FRAME_SEQUENCES;
    } else if (m_system->m_tvSystem == TV_PAL) {
        m_samplePeriod = PAL_SAMPLE_PERIOD;
        m_frameSequences = &PAL_FRAME_SEQUENCES;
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
    m_sampleCountdown = m_samplePeriod;
    m_frameIrqEnabled = true;
    m_frameMode = 0;
    m_restartPending = false;
    // The first step comes on the 7457th cycle (PAL 8313) after Reset.
    StartSequence(m_cycleCount - 1);
    ScheduleFrameCounter(m_cycleCount);
}

uint8_t CAPU::Mix() {
    // Levels are 0-15 (the delta-modulation channel's 0-127) by construction;
    // the masks keep the look-ups inside the tables whatever a level holds.
    const unsigned square1 = m_square1.GetOutput() & 15u;
    const unsigned square2 = m_square2.GetOutput() & 15u;
    const unsigned triangle = m_triangle.GetOutput() & 15u;
    const unsigned noise = m_noise.GetOutput() & 15u;
    const unsigned samples = m_dmc.GetOutput() & 127u;
    const float pulse = m_pulseTable[square1 + square2];
    const unsigned toneNoise = 3 * triangle + 2 * noise;
    float tnd = m_tndTable[toneNoise];
    if (samples != 0) {
        // The same half of the mixer with the delta-modulation channel's
        // d / 22638 beside the triangle's and the noise's share (the table's
        // 24329 / n is the reciprocal of that share).
        const float share = static_cast<float>(toneNoise) / 24329.0f + static_cast<float>(samples) / 22638.0f;
        tnd = 163.67f / (1.0f / share + 100.0f);
    }
    // All channels near full level sum just past 1.
    const int sample = static_cast<int>((pulse + tnd) * 255.0f);
    return static_cast<uint8_t>(std::min(sample, 255));
}

void CAPU::CatchUpChannels() {
    m_square1.CatchUp();
    m_square2.CatchUp();
    m_triangle.CatchUp();
    m_noise.CatchUp();
    CatchUpSampleChannel();
}

void CAPU::FetchSample() {
    // The countdown ran out on the cycle whose work makes the fetch: the
    // channel's run up to it ends with the fetch.
    CatchUpSampleChannel();
    ScheduleSampleFetch();
}

void CAPU::ScheduleSampleFetch() {
    const int32_t cycles = m_dmc.CyclesBeforeFetch();
    // A fetch owed at once has been made already: the buffer is full while
    // bytes remain, except for a moment inside the channel.
    m_fetchCountdown = std::max(cycles, 1);
    m_fetchDue = cycles != CDeltaModulationChannel::NO_EVENT;
    m_sampleTimeline.PushDeadline();
}

void CSampleFetchTimeline::Join(CTimeline* timeline) {
    JoinTimeline(timeline);
    if (timeline != nullptr) timeline->SetBusUnit(this);
}

void CSampleFetchTimeline::PushDeadline() {
    CTimeline* timeline = m_apu.m_timeline;
    if (timeline == nullptr || !timeline->RunningAhead()) return;
    // The fetch is the countdown's last cycle of work from where the APU
    // stands; a poll after it could see the flag it raises.
    const int64_t afterFetch = timeline->CycleAfterApuCycles(m_apu.m_fetchCountdown);
    timeline->PushBusCycle(m_apu.m_fetchDue ? afterFetch - 1 : CTimeline::NEVER);
    if (m_apu.m_dmc.InterruptFlag() && m_apu.m_cpu != nullptr) {
        HoldRequest(&m_apu.m_cpu->m_irqRequest);
    } else if (m_apu.m_dmc.CyclesBeforeInterrupt() != CDeltaModulationChannel::NO_EVENT) {
        PushDeadlineCycle(afterFetch);
    } else {
        PushDeadlineCycle(CTimeline::NEVER);
    }
}

void CSampleFetchTimeline::CatchUpForPoll() {
    m_apu.CatchUp();
    PushDeadline();
}

void CSampleFetchTimeline::CatchUp() { m_apu.CatchUp(); }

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
        int32_t quiet = std::min({left, m_frameCountdown - 1, m_fetchCountdown - 1});
        if (ticks > 0) quiet = std::min(quiet, (m_sampleCountdown - 1) / ticks);
        if (quiet > 0) {
            m_sampleCountdown -= quiet * ticks;
            m_frameCountdown -= quiet;
            m_fetchCountdown -= quiet;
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
    const uint32_t now = m_cycleCount;
    if (now == m_nextStepCycle) RunFrameStep();
    if (m_restartPending && now == m_restartCycle) {
        m_restartPending = false;
        m_frameMode = m_restartMode;
        StartSequence(now);
    }
    ScheduleFrameCounter(now + 1);
}

void CAPU::RunFrameStep() {
    const FrameStep& step = (*m_frameSequences)[m_frameMode][m_frameStep];
    // The clocks change what the timers' expiries do from this cycle on.
    if ((step.clocks & (STEP_HALF_FRAME | STEP_QUARTER_FRAME)) != 0) CatchUpChannels();
    if ((step.clocks & STEP_HALF_FRAME) != 0) ClockHalfFrame();
    if ((step.clocks & STEP_QUARTER_FRAME) != 0) ClockQuarterFrame();
    // With the interrupt masked the flag is not raised at all.
    if ((step.clocks & STEP_FRAME_IRQ) != 0 && m_frameIrqEnabled) m_status |= STATUS_FRAME_IRQ;
    if ((step.clocks & STEP_WRAP) != 0) {
        StartSequence(m_nextStepCycle);
        return;
    }
    ++m_frameStep;
    m_nextStepCycle = m_sequenceStartCycle + static_cast<uint32_t>((*m_frameSequences)[m_frameMode][m_frameStep].cycle);
}

void CAPU::StartSequence(uint32_t start) {
    m_sequenceStartCycle = start;
    m_frameStep = 0;
    m_nextStepCycle = start + static_cast<uint32_t>((*m_frameSequences)[m_frameMode][0].cycle);
}

void CAPU::ScheduleFrameCounter(uint32_t nextCycle) {
    // Both targets lie ahead of nextCycle - 1, so the wrapping differences are small.
    uint32_t cycles = m_nextStepCycle - nextCycle + 1;
    if (m_restartPending) cycles = std::min(cycles, m_restartCycle - nextCycle + 1);
    m_frameCountdown = static_cast<int32_t>(cycles);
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
    } else if (m_frameMode == 1 && !m_restartPending) {
        // The five-step sequence sets no flag; leaving it takes a register write.
        PushDeadlineCycle(CTimeline::NEVER);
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

void CAPU::WriteSampleRegister(uint16_t address, uint8_t value) {
    CatchUp();
    CatchUpSampleChannel();
    switch (address & 3) {
    case 0: m_dmc.WriteControl(value); break;
    case 1: m_dmc.WriteLevel(value); break;
    case 2: m_dmc.WriteSampleAddress(value); break;
    default: m_dmc.WriteSampleLength(value); break;
    }
    ScheduleSampleFetch();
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
    m_dmc.WriteEnable((value & STATUS_SAMPLE_BYTES) != 0);
    ScheduleSampleFetch();
}

void CAPU::WriteFrameCounter(uint8_t value) {
    CatchUp();
    m_frameIrqEnabled = (value & 0x40) == 0;
    if (!m_frameIrqEnabled) m_status &= static_cast<uint8_t>(~STATUS_FRAME_IRQ);
    if ((value & 0x80) != 0) {
        CatchUpChannels();
        ClockHalfFrame();
        ClockQuarterFrame();
    }
    // The sequence restarts 3 or 4 cycles after the write, the write's own
    // cycle counted as the first; m_cycleCount counts the cycles before it.
    // The APU's clock runs at half the CPU's: a write on a cycle with its
    // edge (even, counted as m_cycleCount) is seen one cycle sooner.
    const uint32_t writeCycle = m_cycleCount;
    m_restartMode = static_cast<uint8_t>(value >> 7);
    m_restartCycle = writeCycle + ((writeCycle & 1) == 0 ? 2u : 3u);
    m_restartPending = true;
    ScheduleFrameCounter(writeCycle);
    PushDeadline();
}

uint8_t CAPU::ReadStatus() {
    CatchUp();
    m_status &= 0xC0;
    for (int i = 0; i < 4; ++i) {
        if (m_channels[i]->m_lengthCounter != 0) m_status |= static_cast<uint8_t>(1 << i);
    }
    uint8_t result = m_status;
    if (m_dmc.BytesRemain()) result |= STATUS_SAMPLE_BYTES;
    if (m_dmc.InterruptFlag()) result |= STATUS_SAMPLE_IRQ;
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

void CAPU::SaveState(CStateWriter& state) const {
    state.Tag("APU ");
    state.Bool(m_frameIrqEnabled);
    for (uint8_t value : {m_status, m_frameMode, m_frameStep, m_lastSample}) state.U8(value);
    for (int32_t value : {m_sampleCountdown, m_frameCountdown, m_bufferFill, m_samplesProduced}) state.I32(value);
    for (uint32_t value : {m_cycleCount, m_sequenceStartCycle, m_nextStepCycle, m_restartCycle}) state.U32(value);
    state.Bool(m_restartPending);
    state.U8(m_restartMode);
    state.I32(m_fetchCountdown);
    state.Bool(m_fetchDue);
    state.U32(m_sampleCycleCount);
    state.Bytes(m_sampleBuffer.data(), static_cast<size_t>(m_bufferFill));
    // In nanoseconds, so a state moves between clocks of any frequency.
    const int64_t frequency = m_performanceCounter != nullptr ? m_performanceCounter->Frequency() : 1000000000;
    state.I64(m_elapsedCounts / frequency * 1000000000 + m_elapsedCounts % frequency * 1000000000 / frequency);
    m_square1.SaveState(state);
    m_square2.SaveState(state);
    m_triangle.SaveState(state);
    m_noise.SaveState(state);
    m_dmc.SaveState(state);
}

bool CAPU::LoadState(CStateReader& state) {
    if (!state.Tag("APU ")) return false;
    m_frameIrqEnabled = state.Bool();
    for (uint8_t* value : {&m_status, &m_frameMode, &m_frameStep, &m_lastSample}) *value = state.U8();
    for (int32_t* value : {&m_sampleCountdown, &m_frameCountdown, &m_bufferFill, &m_samplesProduced})
        *value = state.I32();
    for (uint32_t* value : {&m_cycleCount, &m_sequenceStartCycle, &m_nextStepCycle, &m_restartCycle})
        *value = state.U32();
    m_restartPending = state.Bool();
    m_restartMode = state.U8();
    m_fetchCountdown = state.I32();
    m_fetchDue = state.Bool();
    m_sampleCycleCount = state.U32();
    // A countdown that has run out would wait 2^32 cycles for its fetch.
    if (m_fetchCountdown < 1) {
        state.Fail();
        m_fetchCountdown = 1;
    }
    // The mode and step index the frame sequences.
    if (m_bufferFill < 0 || m_bufferFill >= SAMPLE_BLOCK || m_frameMode > 1 || m_restartMode > 1 ||
        m_frameStep >= static_cast<uint8_t>(FrameSequence().size())) {
        state.Fail();
        m_bufferFill = 0;
        m_frameMode = 0;
        m_frameStep = 0;
        m_restartMode = 0;
    }
    state.Bytes(m_sampleBuffer.data(), static_cast<size_t>(m_bufferFill));
    const int64_t nanoseconds = state.I64();
    if (m_performanceCounter != nullptr) {
        const int64_t frequency = m_performanceCounter->Frequency();
        m_elapsedCounts = nanoseconds / 1000000000 * frequency + nanoseconds % 1000000000 * frequency / 1000000000;
        m_lastCounter = m_performanceCounter->Now();
    }
    m_square1.LoadState(state);
    m_square2.LoadState(state);
    m_triangle.LoadState(state);
    m_noise.LoadState(state);
    m_dmc.LoadState(state);
    return state.Ok();
}
