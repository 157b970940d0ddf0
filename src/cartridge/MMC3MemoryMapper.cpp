/*
 * Translates register writes into program, character and RAM mappings, and counts A12 rises to
 * raise the CPU's interrupt line. Bank writes land in m_chrBanks and m_prgBanks, and UpdateWindows
 * passes these to the virtual hooks that do the mapping. Rises reach ClockIrqCounter by three
 * paths (Read, AddressShown and PatternA12Clocked), which share the one m_filter. Changes to the
 * counter's registers are followed by PushDeadline, which tells the timeline the earliest cycle at
 * which a request could come.
 */
#include "cartridge/MMC3MemoryMapper.h"

#include "system/StateStream.h"

#include "cartridge/Cartridge.h"
#include "cpu/Cpu6502.h"
#include "system/Memory.h"
#include "system/System.h"

bool CMMC3MemoryMapper::Install() {
    // The CPU is looked up before the board is installed, so a system without one fails with
    // nothing mapped; ClockIrqCounter relies on m_cpu without a check.
    auto* cpu = GetComponentAs<C6502>(m_system, SLOT_CPU);
    if (cpu == nullptr || !CBoard::Install()) return false;
    m_cpu = cpu;
    m_prgRomBanks = static_cast<uint8_t>(ProgramBanks16k());
    const CCartridge* cartridge = m_system->m_cartridge;
    m_prgRamControlWired = cartridge->m_headerFormat == HeaderFormat::NES_2_0 && cartridge->m_submapper == 0;
    m_prgRamControl = PRG_RAM_ENABLED;
    // Matches no real access value, so the ApplyProgramRamControl call below cannot return early
    // and does map the RAM.
    m_prgRamAccess = NOT_MAPPED;
    SetMirroring(1);
    UpdateWindows();
    ApplyProgramRamControl();
    m_ppuBus->WatchAddressLines(this);
    // The bus is given the address of m_filter, so its pattern reads and the reads arriving
    // through Read advance the same filter.
    m_ppuBus->WatchPatternA12(this, &m_filter);
    JoinTimeline(m_timeline);
    return true;
}

void CMMC3MemoryMapper::Reset() {
    for (uint8_t& bank : m_chrBanks) bank = 0;
    m_prgBanks[0] = 0;
    m_prgBanks[1] = 1;
    // With sixteen 16 KB banks these are the 8 KB banks 30 and 31.
    m_prgBanks[2] = SecondLastPrgBank();
    m_prgBanks[3] = static_cast<uint8_t>(SecondLastPrgBank() + 1);
    // Assigned in place, because the PPU bus was given this object's address.
    m_filter = CA12Filter{};
    if (m_prgRom != nullptr) UpdateWindows();
}

uint8_t CMMC3MemoryMapper::Read(CBus* bus, uint16_t address) {
    if (bus == m_cpuBus) return ReadProgram(address);
    if (m_filter.Read(address)) ClockIrqCounter();
    return ReadCharacter(address);
}

void CMMC3MemoryMapper::WriteRegister(uint16_t address, uint8_t value) {
    const bool odd = address & 1;
    // Bits 13-14 pick the pair: $8000 gives 0, $A000 1, $C000 2 and $E000 3.
    switch ((address >> 13) & 3) {
    case 0:
        if (odd) {
            WriteBankData(value);
        } else {
            m_bankSelect = value;
        }
        break;
    case 1:
        if (odd) {
            m_prgRamControl = value & (PRG_RAM_ENABLED | PRG_RAM_WRITE_PROTECTED);
            ApplyProgramRamControl();
        } else {
            SetMirroring(value);
        }
        break;
    case 2:
        if (odd) {
            // The next clock reloads the counter from the latch.
            m_irqCounter = 0;
            m_irqReload = true;
        } else {
            m_irqLatch = value;
        }
        break;
    default:
        // Disabling also acknowledges a request: the line is let go.
        m_irqEnabled = odd;
        if (!odd) m_cpu->m_irqHeld = false;
        break;
    }
    // A write may have changed the enable or asked for a reload, and either one moves the earliest
    // possible request.
    PushDeadline();
}

void CMMC3MemoryMapper::PushDeadline() {
    if (!m_irqEnabled || m_timeline == nullptr) {
        PushDeadlineCycle(CTimeline::NEVER);
        return;
    }
    // From a counter of n the request comes at the n-th clock; from 0, or
    // with a reload asked for, the next clock reloads and may request.
    const int32_t clocks = m_irqCounter != 0 && !m_irqReload ? m_irqCounter : 1;
    // The estimate must never be late. A counter of 3 with no reload pending needs three clocks:
    // one that may come on the next dot, and two more at least MIN_DOTS_BETWEEN_CLOCKS apart each.
    PushDeadlineCycle(m_timeline->CycleOwingDots(1 + (clocks - 1) * CA12Filter::MIN_DOTS_BETWEEN_CLOCKS));
}

void CMMC3MemoryMapper::CatchUpForPoll() {
    // The owed dots may clock the counter, so they run before the deadline is worked out from it.
    m_timeline->CatchUpVideo();
    PushDeadline();
}

void CMMC3MemoryMapper::WriteBankData(uint8_t value) {
    const int reg = m_bankSelect & 7;
    const bool chrInverted = m_bankSelect & 0x80;
    switch (reg) {
    case 0:
    case 1: {
        // 2 KB windows: PPU A10 drives the bank's lowest bit, so an odd
        // value shows the even 1 KB bank below it first.
        const int window = 2 * reg + (chrInverted ? 4 : 0);
        // A value of 5 puts banks 4 and 5 in the pair, just as a value of 4 does.
        m_chrBanks[window] = value & 0xFE;
        m_chrBanks[window + 1] = value | 1;
        break;
    }
    case 2:
    case 3:
    case 4:
    case 5:
        // Register 2 fills window 4 normally and window 0 when inverted; register 5 fills window 7
        // or 3.
        m_chrBanks[chrInverted ? reg - 2 : reg + 2] = value;
        break;
    case 6: {
        const int window = (m_bankSelect & 0x40) ? 2 : 0;
        m_prgBanks[window] = value;
        // The expression 2 - window names the other switchable slot: 2 for $8000 and 0 for $C000.
        m_prgBanks[2 - window] = SecondLastPrgBank();
        break;
    }
    default:
        m_prgBanks[1] = value;
        break;
    }
    UpdateWindows();
}

void CMMC3MemoryMapper::UpdateWindows() {
    for (int window = 0; window < 4; ++window) MapProgramWindow(window, m_prgBanks[window]);
    for (int window = 0; window < 8; ++window) MapCharacterWindow(window, m_chrBanks[window]);
    WindowsMapped();
}

void CMMC3MemoryMapper::MapProgramWindow(int window, uint8_t bank) {
    MapProgram(static_cast<uint16_t>(0x8000 + window * 8 * KB), 8 * KB, bank);
}

void CMMC3MemoryMapper::MapCharacterWindow(int window, uint8_t bank) {
    MapCharacter(static_cast<uint16_t>(window * KB), KB, bank);
}

void CMMC3MemoryMapper::SetMirroring(uint8_t value) {
    ArrangeNametables((value & 1) ? NametableArrangement::HORIZONTAL : NametableArrangement::VERTICAL);
}

void CMMC3MemoryMapper::ApplyProgramRamControl() {
    const bool enabled = !m_prgRamControlWired || (m_prgRamControl & PRG_RAM_ENABLED);
    const bool writable = enabled && (!m_prgRamControlWired || !(m_prgRamControl & PRG_RAM_WRITE_PROTECTED));
    const auto access = static_cast<uint8_t>((enabled ? 1 : 0) | (writable ? 2 : 0));
    // Skips the remapping when the outcome is the same, which includes every $A001 write on a
    // board where the control is not wired.
    if (access == m_prgRamAccess) return;
    m_prgRamAccess = access;
    MapProgramRam(enabled, writable);
}

void CMMC3MemoryMapper::MapProgramRam(bool readable, bool writable) {
    if (m_prgRam == nullptr) return;
    // A disabled RAM leaves the data bus open.
    m_cpuBus->MapRange(readable ? m_prgRam : nullptr, 0, 0x1FFF, MAP_READ, 0x6000, 0x7FFF);
    m_cpuBus->MapRange(writable ? m_prgRam : nullptr, 0, 0x1FFF, MAP_WRITE, 0x6000, 0x7FFF);
}

void CMMC3MemoryMapper::AddressShown(CBus*, uint16_t address) {
    // A held address goes through the filter too, so a rise that follows too short a low period is
    // not counted.
    if (m_filter.AddressShown(address)) ClockIrqCounter();
    // Either may bring the next request closer.
    PushDeadline();
}

// The bus has already run the read through the shared filter, so the clock is counted directly;
// filtering again would advance the filter twice.
void CMMC3MemoryMapper::PatternA12Clocked(CBus*) { ClockIrqCounter(); }

void CMMC3MemoryMapper::ClockIrqCounter() {
    // With a latch of 3 the counter goes 3, 2, 1, 0 and reloads, which makes a request every
    // fourth clock.
    if (m_irqCounter == 0 || m_irqReload) {
        m_irqCounter = m_irqLatch;
        m_irqReload = false;
    } else {
        --m_irqCounter;
    }
    // Tested after the reload as well as the decrement, so loading a latch of 0 also requests. The
    // line stays held until a write to an even $E000 address.
    if (m_irqCounter == 0 && m_irqEnabled) m_cpu->m_irqHeld = true;
}

void CMMC3MemoryMapper::SaveState(CStateWriter& state) const {
    state.Tag("MMC3");
    state.U8(m_bankSelect);
    state.Bytes(m_chrBanks, sizeof m_chrBanks);
    state.Bytes(m_prgBanks, sizeof m_prgBanks);
    for (bool value : {m_filter.Filtering(), m_irqEnabled, m_irqReload}) state.Bool(value);
    for (uint8_t value : {m_filter.Countdown(), m_irqCounter, m_irqLatch, m_prgRamControl}) state.U8(value);
    SaveArrangement(state);
}

bool CMMC3MemoryMapper::LoadState(CStateReader& state) {
    if (!state.Tag("MMC3")) return false;
    m_bankSelect = state.U8();
    state.Bytes(m_chrBanks, sizeof m_chrBanks);
    state.Bytes(m_prgBanks, sizeof m_prgBanks);
    const bool filtering = state.Bool();
    for (bool* value : {&m_irqEnabled, &m_irqReload}) *value = state.Bool();
    const uint8_t countdown = state.U8();
    for (uint8_t* value : {&m_irqCounter, &m_irqLatch, &m_prgRamControl}) *value = state.U8();
    // Only the two bits a $A001 write can store may be set.
    if (!state.Ok() || (m_prgRamControl & ~(PRG_RAM_ENABLED | PRG_RAM_WRITE_PROTECTED)) != 0) return false;
    // The filter takes only what it can hold. $E000 is fixed on the last
    // bank, and register 6's other window ($8000 or $C000) on the
    // second-last. Only an enabled counter holds the interrupt line
    // (disabling lets it go); the CPU's part is in.
    if (!m_filter.Set(filtering, countdown)) return false;
    if (m_prgBanks[3] != static_cast<uint8_t>(SecondLastPrgBank() + 1) ||
        (m_prgBanks[0] != SecondLastPrgBank() && m_prgBanks[2] != SecondLastPrgBank()))
        return false;
    if (m_cpu != nullptr && m_cpu->m_irqHeld && !m_irqEnabled) return false;
    UpdateWindows();
    // The RAM may be mapped for the control value from before the load, so the remembered access
    // is forgotten to force a fresh mapping.
    m_prgRamAccess = NOT_MAPPED;
    ApplyProgramRamControl();
    // Follows UpdateWindows and reads what SaveArrangement wrote last, so the order of the stream
    // is kept.
    LoadArrangement(state);
    return state.Ok();
}
