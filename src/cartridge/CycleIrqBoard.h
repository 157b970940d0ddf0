#pragma once

#include <cstdint>

#include "cartridge/CpuCycleTally.h"
#include "cartridge/RegisterBoard.h"
#include "cpu/Cpu6502.h"
#include "system/System.h"

// A register board with a counter clocked by every CPU cycle that holds the
// CPU's interrupt line when it runs out, until a register acknowledges it.
// The tick-by-tick loop ticks it after each cycle (OnCpuCycle); while the
// CPU runs ahead it is run through the owed cycles at once, at its
// registers, at the polls its deadline calls for and at each slice's start.
// A board says how its counter runs and how far off its next request is.
template <int REGISTER_COUNT>
class CCycleIrqBoard : public CRegisterBoard<REGISTER_COUNT>, public CInterruptSource {
public:
    // The tick-by-tick loop's one cycle: what a slice left owed, then this one.
    void OnCpuCycle() override {
        if (m_cpu == nullptr) return;
        Run(m_tally.Take(*this->m_timeline));
        Run(1);
    }
    // At a slice's start: the last slice's rest, then the new deadline.
    void PushDeadline() override {
        Run(m_tally.StartSlice(*this->m_timeline));
        PushNext();
    }
    void CatchUpForPoll() override { CatchUp(); }

protected:
    using CRegisterBoard<REGISTER_COUNT>::CRegisterBoard;

    // Finds the CPU and joins the time line; false without a CPU.
    bool JoinCpu() {
        m_cpu = GetComponentAs<C6502>(this->m_system, SLOT_CPU);
        if (m_cpu == nullptr) return false;
        JoinTimeline(this->m_timeline);
        return true;
    }
    // Runs the counter through the cycles owed and pushes the next deadline:
    // call before a register changes the counter, and PushNext after.
    void CatchUp() {
        if (m_cpu == nullptr) return;
        Run(m_tally.Take(*this->m_timeline));
        PushNext();
    }
    void PushNext() {
        const int64_t ticks = TicksUntilRequest();
        PushDeadlineCycle(ticks == CTimeline::NEVER ? CTimeline::NEVER : m_tally.PollCycleAfterTicks(ticks));
    }
    // A request a loaded state brings along.
    void RaiseRequest() {
        if (m_cpu != nullptr) m_cpu->m_irqHeld = true;
    }
    void Acknowledge() {
        if (m_cpu != nullptr) m_cpu->m_irqHeld = false;
    }
    // Cycles a state saved between slices still owes the counter.
    int32_t CyclesLeft() const { return m_tally.Left(); }
    // A loaded state owes nothing.
    void ClearTally() { m_tally.Clear(); }

    // Runs the counter through `cycles` cycles; true when it requested.
    virtual bool RunCounter(int32_t cycles) = 0;
    // Ticks from now to the one that requests (NEVER: none can come).
    virtual int64_t TicksUntilRequest() const = 0;

    C6502* m_cpu = nullptr;

private:
    void Run(int32_t cycles) {
        if (cycles > 0 && RunCounter(cycles) && m_cpu != nullptr) m_cpu->m_irqHeld = true;
    }

    CCpuCycleTally m_tally;
};
