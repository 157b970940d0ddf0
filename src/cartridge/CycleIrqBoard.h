#pragma once

#include <cstdint>

#include "apu/APU.h"
#include "cartridge/RegisterBoard.h"
#include "cpu/Cpu6502.h"
#include "system/System.h"

// A register board with a counter clocked by every CPU cycle that holds the
// CPU's interrupt line when it runs out, until a register acknowledges it.
// The counter's time base is the APU's cycle count with the cycles the time
// line still owes the APU (CTimeline::OwedApuCycles) added: every
// CPU cycle's work ends with the APU's cycle, in the tick-by-tick loop and
// while the CPU runs ahead alike, and the time line keeps the APU's count
// exact even where the last instruction of a slice acts past the slice's
// end. The tick-by-tick loop ticks the counter after each cycle
// (OnCpuCycle); while the CPU runs ahead it is run through the cycles before
// the CPU's at once, at its registers, at the polls its deadline calls
// for and at each slice's start. A board says how its counter runs and how
// far off its next request is.
template <int REGISTER_COUNT>
class CCycleIrqBoard : public CRegisterBoard<REGISTER_COUNT>, public CInterruptSource {
public:
    // The tick-by-tick loop's one cycle, after the APU's: the cycles before
    // it the counter has not had (a frame of the fast loop ends with the APU
    // ahead of it), then this one.
    void OnCpuCycle() override {
        if (m_apu == nullptr) return;
        RunTo(m_apu->m_cycleCount - 1);
        ++m_counterCycle;
        if (RunCounter(1)) m_cpu->m_irqHeld = true;
    }
    // At a slice's start: the cycles the last slice's end ran, then the new
    // deadline.
    void PushDeadline() override {
        if (m_apu == nullptr) return;
        RunTo(m_apu->m_cycleCount);
        PushNext();
    }
    void CatchUpForPoll() override { CatchUp(); }

protected:
    using CRegisterBoard<REGISTER_COUNT>::CRegisterBoard;

    // Finds the CPU and the APU, counts from the APU's cycle now and joins
    // the time line; false without either.
    bool JoinCpu() {
        m_cpu = GetComponentAs<C6502>(this->m_system, SLOT_CPU);
        m_apu = GetComponentAs<CAPU>(this->m_system, SLOT_APU);
        if (m_cpu == nullptr || m_apu == nullptr) {
            m_cpu = nullptr;
            m_apu = nullptr;
            return false;
        }
        m_counterCycle = m_apu->m_cycleCount;
        JoinTimeline(this->m_timeline);
        return true;
    }
    // Runs the counter through every cycle before the CPU's current one and
    // pushes the next deadline: call before a register changes the counter,
    // and PushNext after.
    void CatchUp() {
        if (m_apu == nullptr) return;
        RunTo(m_apu->m_cycleCount + static_cast<uint32_t>(this->m_timeline->OwedApuCycles()));
        PushNext();
    }
    // The request shows at the first poll after the cycle whose tick makes
    // it, counted from where the APU's work has come to.
    void PushNext() {
        const int64_t ticks = m_apu != nullptr ? TicksUntilRequest() : CTimeline::NEVER;
        if (ticks == CTimeline::NEVER) {
            PushDeadlineCycle(CTimeline::NEVER);
            return;
        }
        // The counter may stand past the APU's work, at the CPU's cycle.
        const int64_t ahead = ticks + static_cast<int32_t>(m_counterCycle - m_apu->m_cycleCount);
        PushDeadlineCycle(this->m_timeline->CycleAfterApuCycles(ahead < 0 ? 0 : ahead));
    }
    // A request a loaded state brings along.
    void RaiseRequest() {
        if (m_cpu != nullptr) m_cpu->m_irqHeld = true;
    }
    void Acknowledge() {
        if (m_cpu != nullptr) m_cpu->m_irqHeld = false;
    }
    // The cycles the APU has run that the counter has not: a state saved
    // between slices counts them in.
    int32_t CyclesOwed() const {
        const auto owed = m_apu != nullptr ? static_cast<int32_t>(m_apu->m_cycleCount - m_counterCycle) : 0;
        return owed > 0 ? owed : 0;
    }
    // A loaded state's counter stands at the loaded APU's cycle (the APU's
    // slot loads before the mapper's).
    void CountFromApuCycle() {
        if (m_apu != nullptr) m_counterCycle = m_apu->m_cycleCount;
    }

    // Runs the counter through `cycles` cycles; true when it requested.
    virtual bool RunCounter(int32_t cycles) = 0;
    // Ticks from now to the one that requests (NEVER: none can come).
    virtual int64_t TicksUntilRequest() const = 0;

    C6502* m_cpu = nullptr;
    CAPU* m_apu = nullptr;

private:
    // Every cycle before the APU's `cycle` has had its tick. The gap is at
    // most a slice: every slice's start brings the counter up. A counter
    // ticked ahead of the APU by hand (no console's loop does) waits for it.
    void RunTo(uint32_t cycle) {
        const auto cycles = static_cast<int32_t>(cycle - m_counterCycle);
        if (cycles <= 0) return;
        m_counterCycle = cycle;
        if (RunCounter(cycles)) m_cpu->m_irqHeld = true;
    }

    // The APU's cycle count up to which the counter has ticked.
    uint32_t m_counterCycle = 0;
};
