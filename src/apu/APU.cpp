#include "apu/APU.h"

#include "system/StateStream.h"

#include <algorithm>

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
}

CAPU::~CAPU() = default;

void CAPU::Reset() {
    m_cpu = GetComponentAs<C6502>(m_system, SLOT_CPU);
    m_timeline = &m_system->m_timeline;
    JoinTimeline(m_timeline);
    m_sampleTimeline.Join(m_timeline);
    m_soundRenderer = m_system->m_soundRenderer;
    m_expansion = nullptr;
    if (m_soundRenderer != nullptr) {
        m_soundRenderer->Initialize();
        m_soundRenderer->SetVolume(100);
    }
    const bool pal = m_system->m_tvSystem == TV_PAL;
    m_noise.SetPal(pal);
    RunChannelsTo(m_cycleCount);
    // Power-up writes $00 to $4017; the reset button writes its last value
    // again, and does not reach the triangle's control bit (its length
    // counter's halt).
    const bool resetPressed = m_system->m_resetPressed;
    const uint8_t frameMode = resetPressed ? (m_restartPending ? m_restartMode : m_frameMode) : 0;
    const bool frameIrqEnabled = resetPressed ? m_frameIrqEnabled : true;
    const bool triangleHalt = m_triangle.m_lengthHalt;
    for (CAPUChannel* channel : m_channels) channel->Reset();
    if (resetPressed) m_triangle.m_lengthHalt = triangleHalt;
    m_dmc.Reset(pal);
    ScheduleSampleFetch();
    if (m_system->m_tvSystem == TV_NTSC) {
        m_frameSequences = &NTSC_FRAME_SEQUENCES;
    } else if (pal) {
        m_frameSequences = &PAL_FRAME_SEQUENCES;
    }
    // The output starts at rest on the channels' levels after the reset, so
    // starting makes no thump.
    m_mixLevel = m_mixer.Mix(m_square1.m_output, m_square2.m_output, m_triangle.MixLevel(), m_noise.m_output,
                             m_dmc.GetOutput());
    m_synth.Configure(pal ? PAL_CPU_HZ : NTSC_CPU_HZ, CSoundRenderer::SAMPLE_RATE, m_cycleCount, m_mixLevel);
    m_blockCountdown = BLOCK_CYCLES;
    m_performanceCounter =
        m_system->m_performanceCounter != nullptr ? m_system->m_performanceCounter : &m_monotonicCounter;
    m_lastCounter = m_performanceCounter->Now();
    m_elapsedCounts = 0;
    m_samplesProduced = 0;
    m_samplesAtPass = 0;
    m_frameSampleFraction = 0;
    m_rateControl.Reset();
    m_synth.SetRateAdjustment(0);
    m_status = 0;
    m_frameIrqEnabled = frameIrqEnabled;
    m_frameMode = frameMode;
    m_restartPending = false;
    // At power-up and at the reset button the frame counter restarts as if
    // $4017 had been written POWER_WRITE_LEAD cycles before the reset
    // vector's first instruction, which starts C6502::RESET_CYCLES cycles
    // after Reset; the write's restart comes 3 or 4 cycles on by the cycle
    // it falls on. Until then nothing steps.
    const uint32_t writeCycle = m_cycleCount + static_cast<uint32_t>(C6502::RESET_CYCLES - 1 - POWER_WRITE_LEAD);
    StartSequence(RestartAfterWrite(writeCycle));
    ScheduleFrameCounter(m_cycleCount);
}

void CAPU::Remix(uint32_t cycle) {
    const float level = m_mixer.Mix(m_square1.m_output, m_square2.m_output, m_triangle.MixLevel(), m_noise.m_output,
                                    m_dmc.GetOutput());
    if (level == m_mixLevel) return;
    m_synth.AddStep(cycle, level - m_mixLevel);
    m_mixLevel = level;
}

void CAPU::RunChannelsTo(uint32_t cycle) {
    const uint32_t start = m_channelCycle;
    const uint32_t span = cycle - start;
    // A cycle behind where the channels stand (only ever asked for by a
    // reset's order of calls) leaves them there.
    if (span == 0 || span > 0x80000000u) return;
    // Where each channel's output may next change, as cycles from `start`;
    // NO_CHANGE for never. Every channel stands at `start`, and its output
    // holds until the cycle given.
    auto due = [start](uint32_t standing, uint32_t cycles) -> uint64_t {
        return cycles == CAPUChannel::NO_CHANGE ? UINT64_MAX : uint64_t{standing - start} + cycles;
    };
    auto dueSamples = [&]() -> uint64_t {
        const int32_t cycles = m_dmc.CyclesBeforeLevelChange();
        return cycles == CDeltaModulationChannel::NO_EVENT ? UINT64_MAX
                                                           : uint64_t{m_sampleCycleCount - start} + static_cast<uint32_t>(cycles);
    };
    uint64_t dueSquare1 = due(m_square1.m_timerCycleCount, m_square1.CyclesBeforeChange());
    uint64_t dueSquare2 = due(m_square2.m_timerCycleCount, m_square2.CyclesBeforeChange());
    uint64_t dueTriangle = due(m_triangle.m_timerCycleCount, m_triangle.CyclesBeforeChange());
    uint64_t dueNoise = due(m_noise.m_timerCycleCount, m_noise.CyclesBeforeChange());
    uint64_t dueDmc = dueSamples();
    for (;;) {
        const uint64_t next = std::min({dueSquare1, dueSquare2, dueTriangle, dueNoise, dueDmc});
        if (next > span) break;
        const uint32_t now = start + static_cast<uint32_t>(next);
        // Each channel due now moves there; the others' outputs hold. The
        // lambda is generic so that every channel's calls bind when compiled.
        auto runIfDue = [&](auto& channel, uint64_t& dueCycle) {
            if (dueCycle != next) return;
            channel.RunTo(now);
            dueCycle = due(now, channel.CyclesBeforeChange());
        };
        runIfDue(m_square1, dueSquare1);
        runIfDue(m_square2, dueSquare2);
        runIfDue(m_triangle, dueTriangle);
        runIfDue(m_noise, dueNoise);
        if (dueDmc == next) {
            m_dmc.Run(now - m_sampleCycleCount);
            m_sampleCycleCount = now;
            dueDmc = dueSamples();
        }
        Remix(now);
    }
    m_square1.RunTo(cycle);
    m_square2.RunTo(cycle);
    m_triangle.RunTo(cycle);
    m_noise.RunTo(cycle);
    m_dmc.Run(cycle - m_sampleCycleCount);
    m_sampleCycleCount = cycle;
    m_channelCycle = cycle;
}

void CAPU::FetchSample() {
    // The countdown ran out on the cycle whose work makes the fetch: the
    // channel's run up to it ends with the fetch.
    RunChannelsTo(m_cycleCount);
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

void CAPU::RunCpuCyclesWithEvents(int32_t cycles, int32_t firstTicks, int32_t ticksPerCycle) {
    ClockSamples(firstTicks);
    ClockCpuCycle();
    // The other cycles: the stretch before the next sample or step at once,
    // then the cycle with the event the ordinary way.
    const int32_t ticks = std::max(ticksPerCycle, 0);
    for (int32_t left = cycles - 1; left > 0; --left) {
        const int32_t quiet = std::min({left, m_frameCountdown - 1, m_fetchCountdown - 1, m_blockCountdown - 1});
        if (quiet > 0) {
            m_blockCountdown -= quiet;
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

void CAPU::ProduceBlock() {
    m_blockCountdown = BLOCK_CYCLES;
    RunChannelsTo(m_cycleCount);
    if (m_expansion != nullptr) m_expansion->RunSoundTo(m_cycleCount);
    const uint32_t count = m_synth.ReadSamples(m_cycleCount, m_sampleBuffer.data(), SAMPLE_BUFFER_SIZE);
    if (count == 0) return;
    if (m_soundRenderer != nullptr) m_soundRenderer->Write(m_sampleBuffer.data(), count);
    m_samplesProduced = AddWrapping(m_samplesProduced, static_cast<int32_t>(count));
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
    if ((step.clocks & (STEP_HALF_FRAME | STEP_QUARTER_FRAME)) != 0) Remix(m_cycleCount);
    // With the interrupt masked the flag is not raised at all.
    if ((step.clocks & STEP_FRAME_IRQ) != 0 && m_frameIrqEnabled && (m_status & STATUS_FRAME_IRQ) == 0) {
        m_status |= STATUS_FRAME_IRQ;
        m_frameIrqRiseCycle = m_cycleCount;
    }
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
    RefreshOutputs();
}

void CAPU::ClockQuarterFrame() {
    m_square1.ClockEnvelope();
    m_square2.ClockEnvelope();
    m_triangle.ClockLinearCounter();
    m_noise.ClockEnvelope();
    RefreshOutputs();
}

void CAPU::RefreshOutputs() {
    m_square1.RefreshOutput();
    m_square2.RefreshOutput();
    m_noise.RefreshOutput();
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
        if (FrameIrqLineUp()) {
            HoldRequest(&m_cpu->m_irqRequest);
        } else {
            // Raised, but the line follows with the next cycle of work.
            PushDeadlineCycle(m_timeline->CycleAfterApuCycles(
                static_cast<int32_t>(m_frameIrqRiseCycle + FRAME_IRQ_LINE_CYCLES - m_cycleCount)));
        }
    } else if (m_frameMode == 1 && !m_restartPending) {
        // The five-step sequence sets no flag; leaving it takes a register write.
        PushDeadlineCycle(CTimeline::NEVER);
    } else {
        // The flag rises with the countdown's last cycle of work, the line
        // with the one after.
        PushDeadlineCycle(m_timeline->CycleAfterApuCycles(m_frameCountdown + 1));
    }
}

void CAPU::WriteChannelRegister(uint16_t address, uint8_t value) {
    CatchUp();
    // The changes before the write go out on their own cycles.
    CatchUpChannels();
    CAPUChannel* channel = m_channels[(address >> 2) & 3];
    switch (address & 3) {
    case 0: channel->WriteRegister0(value); break;
    case 1: channel->WriteRegister1(value); break;
    case 2: channel->WriteRegister2(value); break;
    default: channel->WriteRegister3(value); break;
    }
    Remix(m_cycleCount);
}

void CAPU::WriteSampleRegister(uint16_t address, uint8_t value) {
    CatchUp();
    CatchUpChannels();
    switch (address & 3) {
    case 0: m_dmc.WriteControl(value); break;
    case 1: m_dmc.WriteLevel(value); break;
    case 2: m_dmc.WriteSampleAddress(value); break;
    default: m_dmc.WriteSampleLength(value); break;
    }
    Remix(m_cycleCount);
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
    // A channel silenced here gives its silent level at once.
    RefreshOutputs();
    m_dmc.WriteEnable((value & STATUS_SAMPLE_BYTES) != 0);
    Remix(m_cycleCount);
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
        Remix(m_cycleCount);
    }
    // The sequence restarts 3 or 4 cycles after the write, the write's own
    // cycle counted as the first; m_cycleCount counts the cycles before it.
    // The APU's clock runs at half the CPU's, and its edge falls on the DMA
    // unit's put cycles (odd, counted as m_cycleCount, which is the CPU's
    // count less one): a write there is seen one cycle sooner than one on
    // a get cycle. The frame interrupt's place against the DMA's cycles
    // shows where an interrupt rising at the end of a sprite copy is taken.
    const uint32_t writeCycle = m_cycleCount;
    m_restartMode = static_cast<uint8_t>(value >> 7);
    m_restartCycle = RestartAfterWrite(writeCycle);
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

void CAPU::PaceByQueue(int32_t frames) {
    // One video frame in half CPU cycles: 29780.5 on NTSC, 33247.5 on PAL.
    constexpr uint64_t NTSC_FRAME_HALF_CYCLES = 59561;
    constexpr uint64_t PAL_FRAME_HALF_CYCLES = 66495;
    const uint64_t position = m_synth.SamplePositionOf(
        m_frameSequences == &PAL_FRAME_SEQUENCES ? PAL_FRAME_HALF_CYCLES : NTSC_FRAME_HALF_CYCLES);
    const uint64_t withFraction = position + m_frameSampleFraction;
    const auto frameSamples = static_cast<int32_t>(withFraction >> 32);
    const int32_t made = AddWrapping(m_samplesProduced, -m_samplesAtPass);
    if (frames <= 0) {
        // Standing still: the stream goes on as the player expects it.
        m_frameSampleFraction = static_cast<uint32_t>(withFraction);
        const int32_t count = std::min(std::max(frameSamples - made, 0), MAX_FILL_SAMPLES);
        if (count > 0) {
            m_synth.ReadIdle(m_fillBuffer.data(), static_cast<uint32_t>(count));
            if (m_soundRenderer != nullptr) m_soundRenderer->Write(m_fillBuffer.data(), static_cast<uint32_t>(count));
            m_samplesProduced = AddWrapping(m_samplesProduced, count);
        }
    } else if (frames > 1 && made > frameSamples) {
        // Run fast: one frame's sound is kept, in step with the passes.
        if (m_soundRenderer != nullptr) m_soundRenderer->Rewind(static_cast<uint32_t>(made - frameSamples));
        m_samplesProduced = AddWrapping(m_samplesProduced, frameSamples - made);
    }
    m_samplesAtPass = m_samplesProduced;
    CSoundRenderer::Queue queue;
    if (m_soundRenderer != nullptr && m_soundRenderer->ReadQueue(queue))
        m_synth.SetRateAdjustment(m_rateControl.Update(queue.queued, queue.target));
}

void CAPU::SyncAudio(int32_t frames) {
    // Before the first Reset there is no clock to pace against.
    if (m_performanceCounter == nullptr) return;
    // Everything made so far goes out first, so the count is exact.
    ProduceBlock();
    const int64_t now = m_performanceCounter->Now();
    m_elapsedCounts += now - m_lastCounter;
    m_lastCounter = now;
    CSoundRenderer::Queue queue;
    if (m_soundRenderer != nullptr && m_soundRenderer->ReadQueue(queue)) {
        PaceByQueue(frames);
        return;
    }
    // Exactly the samples of the time elapsed: a count per sample rounded to
    // whole counts (10 MHz / 48 kHz is 208.33) would run the due count ahead
    // by 160 ppm, 48 samples of filler every 6 seconds. Split so that a long
    // run on a nanosecond clock cannot overflow the product.
    const int64_t frequency = std::max<int64_t>(1, m_performanceCounter->Frequency());
    const int64_t dueSamples = m_elapsedCounts / frequency * CSoundRenderer::SAMPLE_RATE +
                               m_elapsedCounts % frequency * CSoundRenderer::SAMPLE_RATE / frequency;
    const auto due = static_cast<uint32_t>(dueSamples);
    const auto behind = static_cast<int32_t>(due - static_cast<uint32_t>(m_samplesProduced));
    if (behind > -SYNC_TOLERANCE_SAMPLES && behind < SYNC_TOLERANCE_SAMPLES) return;
    if (behind > 0) {
        // The emulation fell behind the clock: the output goes on as if the
        // channels held their levels, settling towards silence, so the gap
        // makes no click.
        const int32_t count = std::min(behind, MAX_FILL_SAMPLES);
        m_synth.ReadIdle(m_fillBuffer.data(), static_cast<uint32_t>(count));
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
    for (uint8_t value : {m_status, m_frameMode, m_frameStep}) state.U8(value);
    for (int32_t value : {m_blockCountdown, m_frameCountdown, m_samplesProduced}) state.I32(value);
    for (uint32_t value : {m_cycleCount, m_sequenceStartCycle, m_nextStepCycle, m_restartCycle}) state.U32(value);
    state.Bool(m_restartPending);
    state.U8(m_restartMode);
    // Cycles since the frame-interrupt flag rose, as far as the line cares.
    state.U8(static_cast<uint8_t>(std::min(m_cycleCount - m_frameIrqRiseCycle, FRAME_IRQ_LINE_CYCLES)));
    state.I32(m_fetchCountdown);
    state.Bool(m_fetchDue);
    state.U32(m_sampleCycleCount);
    state.U32(m_channelCycle);
    state.F64(m_mixLevel);
    m_synth.SaveState(state, m_channelCycle);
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
    for (uint8_t* value : {&m_status, &m_frameMode, &m_frameStep}) *value = state.U8();
    for (int32_t* value : {&m_blockCountdown, &m_frameCountdown, &m_samplesProduced}) *value = state.I32();
    for (uint32_t* value : {&m_cycleCount, &m_sequenceStartCycle, &m_nextStepCycle, &m_restartCycle})
        *value = state.U32();
    m_restartPending = state.Bool();
    m_restartMode = state.U8();
    const uint8_t sinceRise = state.U8();
    if (sinceRise > FRAME_IRQ_LINE_CYCLES) state.Fail();
    m_frameIrqRiseCycle = m_cycleCount - std::min<uint32_t>(sinceRise, FRAME_IRQ_LINE_CYCLES);
    m_fetchCountdown = state.I32();
    m_fetchDue = state.Bool();
    m_sampleCycleCount = state.U32();
    m_channelCycle = state.U32();
    const double mixLevel = state.F64();
    // A countdown that has run out would wait 2^32 cycles for its event.
    if (m_fetchCountdown < 1 || m_blockCountdown < 1 || m_blockCountdown > BLOCK_CYCLES || m_frameCountdown < 1) {
        state.Fail();
        m_fetchCountdown = 1;
        m_blockCountdown = BLOCK_CYCLES;
        m_frameCountdown = 1;
    }
    // Within what the running machine reaches: the frame counter's next
    // event less than a sequence away, a restart at most 4 cycles after its
    // write, the next fetch within eight of the slowest rate's periods.
    constexpr int32_t LONGEST_FETCH_WAIT = 8 * 428 + 1;
    if (m_frameCountdown > 42000 || (m_restartPending && m_restartCycle - m_cycleCount > 4u) ||
        (m_fetchDue && m_fetchCountdown > LONGEST_FETCH_WAIT)) {
        state.Fail();
        m_frameCountdown = 1;
        m_restartPending = false;
        m_fetchCountdown = 1;
    }
    // The mode and step index the frame sequences; the channels stand
    // together, at most a block's cycles behind the APU.
    if (m_frameMode > 1 || m_restartMode > 1 || m_frameStep >= static_cast<uint8_t>(FrameSequence().size()) ||
        m_cycleCount - m_channelCycle > static_cast<uint32_t>(BLOCK_CYCLES) || m_sampleCycleCount != m_channelCycle ||
        !(mixLevel >= 0.0 && mixLevel < 2.0)) {
        state.Fail();
        m_frameMode = 0;
        m_frameStep = 0;
        m_restartMode = 0;
        m_channelCycle = m_cycleCount;
        m_sampleCycleCount = m_cycleCount;
    }
    // The next step lies where the sequence puts it, and the countdown runs
    // to it (or to a restart before it) from the APU's cycle.
    if (m_nextStepCycle - m_sequenceStartCycle !=
        static_cast<uint32_t>((*m_frameSequences)[m_frameMode][m_frameStep].cycle)) {
        state.Fail();
    }
    uint32_t untilEvent = m_nextStepCycle - m_cycleCount + 1;
    if (m_restartPending) untilEvent = std::min(untilEvent, m_restartCycle - m_cycleCount + 1);
    if (untilEvent != static_cast<uint32_t>(m_frameCountdown)) state.Fail();
    // $4015's sample bits are worked out when it is read, never kept; the
    // frame interrupt's flag rises only while it is enabled.
    if ((m_status & 0xB0) != 0 || ((m_status & STATUS_FRAME_IRQ) != 0 && !m_frameIrqEnabled)) state.Fail();
    m_mixLevel = static_cast<float>(mixLevel);
    if (!m_synth.LoadState(state, m_channelCycle)) state.Fail();
    // The time run since power-up: never negative, and under 2^62 ns (146
    // years), so the pacing's sums of counts cannot overflow.
    const int64_t nanoseconds = state.I64();
    if (nanoseconds < 0 || nanoseconds > (int64_t{1} << 62)) state.Fail();
    if (m_performanceCounter != nullptr) {
        const int64_t frequency = m_performanceCounter->Frequency();
        m_elapsedCounts = nanoseconds / 1000000000 * frequency + nanoseconds % 1000000000 * frequency / 1000000000;
        m_lastCounter = m_performanceCounter->Now();
    }
    // The pass under way counts its sound from the state's count.
    m_samplesAtPass = m_samplesProduced;
    m_square1.LoadState(state);
    m_square2.LoadState(state);
    m_triangle.LoadState(state);
    m_noise.LoadState(state);
    m_dmc.LoadState(state);
    for (const CAPUChannel* channel : m_channels) {
        if (channel->m_timerCycleCount != m_channelCycle) state.Fail();
    }
    return state.Ok();
}
