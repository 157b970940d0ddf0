/*
 * Feeds three sources of PPU address activity into one line counter and turns its requests into a
 * held CPU interrupt line. Read and AddressShown pass addresses through the shared A12 filter,
 * while PatternA12Clocked arrives as a clock already. The timeline is given the earliest cycle at
 * which a request could come, and the poll then runs the video and works the deadline out again.
 */
#include "cartridge/TaitoTC0690Board.h"

#include "cartridge/Cartridge.h"
#include "cpu/Cpu6502.h"
#include "system/StateStream.h"
#include "system/System.h"

void CTaitoTC0690Board::ConfigureCartridge() { m_system->m_cartridge->m_mirroring = MIRROR_MAPPER; }

bool CTaitoTC0690Board::Install() {
    auto* cpu = GetComponentAs<C6502>(m_system, SLOT_CPU);
    const bool installed = CBoard::Install();
    // Clock and the $C003 write use m_cpu unchecked, so the install fails without a CPU.
    if (m_prgRom == nullptr || cpu == nullptr) return false;
    m_cpu = cpu;
    Apply();
    m_ppuBus->WatchAddressLines(this);
    m_ppuBus->WatchPatternA12(this, &m_filter);
    JoinTimeline(m_timeline);
    PushDeadline();
    return installed;
}

uint8_t CTaitoTC0690Board::Read(CBus* bus, uint16_t address) {
    if (bus == m_cpuBus) return ReadProgram(address);
    if (m_filter.Read(address)) Clock();
    return ReadCharacter(address);
}

void CTaitoTC0690Board::AddressShown(CBus*, uint16_t address) {
    if (m_filter.AddressShown(address)) Clock();
    PushDeadline();
}

// No deadline is pushed here or in Read; CatchUpForPoll does it once the owed dots have run.
void CTaitoTC0690Board::PatternA12Clocked(CBus*) { Clock(); }

void CTaitoTC0690Board::Clock() {
    if (m_counter.Clock()) m_cpu->m_irqHeld = true;
}

void CTaitoTC0690Board::PushDeadline() {
    const int32_t clocks = m_counter.ClocksUntilRequest();
    if (clocks == 0 || m_timeline == nullptr) {
        PushDeadlineCycle(CTimeline::NEVER);
        return;
    }
    // A lower bound: the first clock may come after one dot, and each later one needs the minimum
    // gap. Three clocks give 1 + 2 * MIN_DOTS_BETWEEN_CLOCKS.
    PushDeadlineCycle(m_timeline->CycleOwingDots(1 + (clocks - 1) * CA12Filter::MIN_DOTS_BETWEEN_CLOCKS));
}

void CTaitoTC0690Board::CatchUpForPoll() {
    // Must come first, since these reads may clock the counter that the deadline is computed from.
    m_timeline->CatchUpVideo();
    PushDeadline();
}

void CTaitoTC0690Board::WriteRegister(uint16_t address, uint8_t value) {
    if (WriteBank(address, value)) {
        Apply();
        return;
    }
    // WriteBank has taken $8000-$BFFF, so this is $E000-$FFFF and what falls through is
    // $C000-$DFFF.
    if ((address & 0x6000) == 0x6000) {
        if ((address & 3) != 0) return;
        m_registers[MIRRORING] = value;
        Apply();
        return;
    }
    switch (address & 3) {
    case 0: m_counter.latch = value; break;
    case 1:
        m_counter.counter = 0;
        m_counter.reload = true;
        break;
    case 2: m_counter.enabled = true; break;
    default:
        m_counter.enabled = false;
        m_cpu->m_irqHeld = false;
        break;
    }
    PushDeadline();
}

void CTaitoTC0690Board::Apply() {
    MapBanks();
    ArrangeNametables((m_registers[MIRRORING] & 0x40) ? NametableArrangement::HORIZONTAL
                                                       : NametableArrangement::VERTICAL);
}

void CTaitoTC0690Board::SaveMore(CStateWriter& state) const {
    m_filter.SaveState(state);
    m_counter.SaveState(state);
}

bool CTaitoTC0690Board::LoadMore(CStateReader& state) {
    if (!m_filter.LoadState(state) || !m_counter.LoadState(state)) return false;
    // The deadline is not in the state; it follows from the loaded counter.
    PushDeadline();
    return true;
}
