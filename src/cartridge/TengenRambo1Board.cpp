/*
 * Drives a cartridge board whose interrupt counter has two clocks: filtered rises of PPU A12, or
 * groups of four CPU cycles. Register writes land in one array from which Apply rebuilds the whole
 * bank map, while counter writes go straight to the counter state. In the line mode the PPU
 * callbacks clock the counter and raise the CPU's line directly; in the cycle mode the base class
 * calls RunCounter and TicksUntilRequest. Changes to the counter or its mode must be followed by a
 * new deadline, so the CPU is stopped in time for the next request.
 */
#include "cartridge/TengenRambo1Board.h"

#include "cartridge/Cartridge.h"

void CTengenRambo1Board::ConfigureCartridge() { m_system->m_cartridge->m_mirroring = MIRROR_MAPPER; }

bool CTengenRambo1Board::Install() {
    const bool installed = CBoard::Install();
    // Without program ROM or a CPU to join, it stops before any watcher is registered on the PPU
    // bus.
    if (m_prgRom == nullptr || !JoinCpu()) return false;
    m_counter.reloadExtra = 1;
    Apply();
    m_ppuBus->WatchAddressLines(this);
    m_ppuBus->WatchPatternA12(this, &m_filter);
    PushModeDeadline();
    return installed;
}

uint8_t CTengenRambo1Board::Read(CBus* bus, uint16_t address) {
    if (bus == m_cpuBus) return ReadProgram(address);
    // The filter is asked first so that it follows A12 in the cycle mode too; swapping the
    // operands would leave it stale at a mode change.
    if (m_filter.Read(address) && !m_cycleMode) ClockByLine();
    return ReadCharacter(address);
}

void CTengenRambo1Board::AddressShown(CBus*, uint16_t address) {
    if (m_filter.AddressShown(address) && !m_cycleMode) ClockByLine();
    if (!m_cycleMode) PushModeDeadline();
}

void CTengenRambo1Board::PatternA12Clocked(CBus*) { if (!m_cycleMode) ClockByLine(); }

void CTengenRambo1Board::ClockByLine() {
    if (m_counter.Clock()) m_cpu->m_irqHeld = true;
}

void CTengenRambo1Board::PushDeadline() {
    // The base keeps the cycle count in step in either mode.
    CCycleIrqBoard::PushDeadline();
    if (!m_cycleMode) PushModeDeadline();
}

void CTengenRambo1Board::CatchUpForPoll() {
    if (m_cycleMode) {
        CatchUp();
        return;
    }
    // Rises the PPU has not yet produced may hold a request, so the video is brought up to date
    // before the poll.
    m_timeline->CatchUpVideo();
    PushModeDeadline();
}

void CTengenRambo1Board::PushModeDeadline() {
    if (m_cycleMode) {
        PushNext();
        return;
    }
    const int32_t clocks = m_counter.ClocksUntilRequest();
    if (clocks == 0 || m_timeline == nullptr) {
        PushDeadlineCycle(CTimeline::NEVER);
        return;
    }
    // The earliest possible request: the first clock may be one dot away, the rest a minimum gap
    // apart. With 3 clocks to go that is 1 + 2 gaps.
    PushDeadlineCycle(m_timeline->CycleOwingDots(1 + (clocks - 1) * CA12Filter::MIN_DOTS_BETWEEN_CLOCKS));
}

bool CTengenRambo1Board::RunCounter(int32_t cycles) {
    return m_cycleMode && RunPrescaled(m_counter, m_prescaler, cycles);
}

bool CTengenRambo1Board::RunPrescaled(CLineCounter& counter, uint8_t& prescaler, int32_t cycles) {
    // With 3 cycles left over and 6 new ones, the total of 9 gives 2 clocks and leaves 1.
    const int32_t total = prescaler + cycles;
    prescaler = static_cast<uint8_t>(total % CYCLES_PER_CLOCK);
    bool request = false;
    for (int32_t clock = total / CYCLES_PER_CLOCK; clock > 0; --clock) request |= counter.Clock();
    return request;
}

int64_t CTengenRambo1Board::TicksUntilRequest() const {
    const int32_t clocks = m_counter.ClocksUntilRequest();
    if (!m_cycleMode || clocks == 0) return CTimeline::NEVER;
    // With 3 clocks to go and a prescaler of 1, this is 2 * 4 + 3 = 11 cycles.
    return int64_t{clocks - 1} * CYCLES_PER_CLOCK + (CYCLES_PER_CLOCK - m_prescaler);
}

void CTengenRambo1Board::WriteRegister(uint16_t address, uint8_t value) {
    const bool odd = address & 1;
    switch ((address >> 13) & 3) {
    case 0:
        if (!odd) {
            m_registers[BANK_SELECT] = value;
        } else {
            // The mask keeps the index within 0-15, so this write cannot reach the select or
            // mirroring entries at 16 and 17.
            m_registers[m_registers[BANK_SELECT] & 0x0F] = value;
        }
        break;
    case 1:
        if (odd) return;
        m_registers[MIRRORING] = value;
        break;
    case 2:
        // The cycles before this one count in the mode they ran in.
        CatchUp();
        if (!odd) {
            m_counter.latch = value;
        } else {
            m_cycleMode = value & 1;
            m_prescaler = 0;
            m_counter.counter = 0;
            m_counter.reload = true;
        }
        PushModeDeadline();
        return;
    default:
        // Cycles already run must count under the old enable state before it changes.
        CatchUp();
        m_counter.enabled = odd;
        if (!odd) Acknowledge();
        PushModeDeadline();
        return;
    }
    Apply();
}

void CTengenRambo1Board::Apply() {
    const uint8_t* r = m_registers;
    const uint8_t select = r[BANK_SELECT];
    // Bit 7 swaps the character halves: window w shows what w ^ 4 would.
    const int swap = (select & 0x80) ? 4 : 0;
    int banks[8];
    if (select & 0x20) {
        banks[0] = r[0];
        banks[1] = r[8];
        banks[2] = r[1];
        banks[3] = r[9];
    } else {
        // A 2 KB bank is an even and odd pair: R0 = 5 shows banks 4 and 5.
        banks[0] = r[0] & 0xFE;
        banks[1] = r[0] | 1;
        banks[2] = r[1] & 0xFE;
        banks[3] = r[1] | 1;
    }
    for (int i = 0; i < 4; ++i) banks[4 + i] = r[2 + i];
    for (int window = 0; window < 8; ++window) {
        MapCharacter(static_cast<uint16_t>((window ^ swap) * KB), KB, static_cast<uint32_t>(banks[window]));
    }
    const bool layout1 = select & 0x40;
    MapProgram(0x8000, 8 * KB, layout1 ? r[PROGRAM_RF] : r[6]);
    MapProgram(0xA000, 8 * KB, layout1 ? r[6] : r[7]);
    MapProgram(0xC000, 8 * KB, layout1 ? r[7] : r[PROGRAM_RF]);
    MapProgram(0xE000, 8 * KB, LastPrg8());
    ArrangeNametables((r[MIRRORING] & 1) ? NametableArrangement::HORIZONTAL : NametableArrangement::VERTICAL);
}

void CTengenRambo1Board::SaveMore(CStateWriter& state) const {
    // The cycles the APU has run since the counter last caught up count in
    // (in the cycle mode), a request they make kept with it.
    CLineCounter counter = m_counter;
    uint8_t prescaler = m_prescaler;
    const bool request = m_cycleMode && RunPrescaled(counter, prescaler, CyclesOwed());
    m_filter.SaveState(state);
    counter.SaveState(state);
    state.Bool(m_cycleMode);
    state.U8(prescaler);
    state.Bool(request);
}

bool CTengenRambo1Board::LoadMore(CStateReader& state) {
    CA12Filter filter;
    CLineCounter counter;
    if (!filter.LoadState(state) || !counter.LoadState(state)) return false;
    const uint8_t cycleMode = state.U8();
    const uint8_t prescaler = state.U8();
    const uint8_t request = state.U8();
    // Everything is read into locals and checked first, so a rejected state leaves this class's
    // own fields unchanged.
    if (!state.Ok() || cycleMode > 1 || prescaler >= CYCLES_PER_CLOCK || request > 1) return false;
    m_filter = filter;
    counter.reloadExtra = 1;
    m_counter = counter;
    m_cycleMode = cycleMode != 0;
    m_prescaler = prescaler;
    if (request) RaiseRequest();
    CountFromApuCycle();
    PushModeDeadline();
    return true;
}
