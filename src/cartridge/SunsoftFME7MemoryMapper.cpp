#include "cartridge/SunsoftFME7MemoryMapper.h"

#include "apu/APU.h"
#include "cpu/Cpu6502.h"
#include "system/Memory.h"
#include "system/StateStream.h"
#include "system/System.h"

namespace {

constexpr uint8_t LOW_WINDOW_RAM_ENABLED = 0x80;
constexpr uint8_t LOW_WINDOW_RAM = 0x40;
constexpr uint8_t CONTROL_IRQ = 0x01;
constexpr uint8_t CONTROL_COUNTING = 0x80;

}  // namespace

bool CSunsoftFME7MemoryMapper::Install() {
    auto* cpu = GetComponentAs<C6502>(m_system, SLOT_CPU);
    auto* apu = GetComponentAs<CAPU>(m_system, SLOT_APU);
    if (cpu == nullptr || apu == nullptr || !CBoard::Install()) return false;
    m_cpu = cpu;
    m_apu = apu;
    // The whole CPU address reaches the board, so that $6000 and $8000 tell
    // themselves apart.
    m_cpuBus->MapRange(this, 0, 0xFFFF, MAP_READ | MAP_WRITE, 0x6000, 0xFFFF);
    UpdateWindows();
    JoinTimeline(m_timeline);
    return true;
}

void CSunsoftFME7MemoryMapper::Reset() {
    m_command = 0;
    for (uint8_t& bank : m_chrBanks) bank = 0;
    for (uint8_t& bank : m_prgBanks) bank = 0;
    m_lowWindow = 0;
    m_mirroring = 0;
    m_irqEnabled = false;
    m_counting = false;
    m_counter = 0;
    if (m_apu != nullptr) m_counterCycle = m_apu->m_cycleCount;
    if (m_prgRom != nullptr) UpdateWindows();
    m_sound.Reset(m_apu);
    PushDeadline();
}

uint8_t CSunsoftFME7MemoryMapper::Read(CBus* bus, uint16_t address) {
    if (bus != m_cpuBus) return ReadCharacter(address);
    if (address >= 0x8000) return ReadProgram(address);
    if (!(m_lowWindow & LOW_WINDOW_RAM)) {
        const uint32_t offset = static_cast<uint32_t>(m_lowWindow & 0x3F) * 8 * KB + (address & 0x1FFF);
        return m_prgRom->Data()[offset & m_prgRom->m_cellMask];
    }
    // RAM switched off, or none on the board (a NES 2.0 header may say so): open bus.
    if (!(m_lowWindow & LOW_WINDOW_RAM_ENABLED) || m_prgRam == nullptr) return static_cast<uint8_t>(address >> 8);
    const uint32_t offset = static_cast<uint32_t>(m_lowWindow & 0x3F) * 8 * KB + (address & 0x1FFF);
    return m_prgRam->Data()[offset & m_prgRam->m_cellMask];
}

void CSunsoftFME7MemoryMapper::Write(CBus* bus, uint16_t address, uint8_t value) {
    if (bus != m_cpuBus || address >= 0x8000) {
        CBoard::Write(bus, address, value);
        return;
    }
    if ((m_lowWindow & (LOW_WINDOW_RAM | LOW_WINDOW_RAM_ENABLED)) != (LOW_WINDOW_RAM | LOW_WINDOW_RAM_ENABLED) ||
        m_prgRam == nullptr)
        return;
    const uint32_t offset = static_cast<uint32_t>(m_lowWindow & 0x3F) * 8 * KB + (address & 0x1FFF);
    m_prgRam->Data()[offset & m_prgRam->m_cellMask] = value;
}

const uint8_t* CSunsoftFME7MemoryMapper::StoredBytes(CBus* bus, uint16_t address) {
    if (bus == m_cpuBus && address < 0x8000) return nullptr;
    return CBoard::StoredBytes(bus, address);
}

void CSunsoftFME7MemoryMapper::WriteRegister(uint16_t address, uint8_t value) {
    switch (address & 0xE000) {
    case 0x8000:
        m_command = value & 0x0F;
        break;
    case 0xA000:
        WriteParameter(value);
        break;
    case 0xC000:
        m_sound.WriteAddress(value);
        break;
    default:
        m_sound.WriteData(value);
        break;
    }
}

void CSunsoftFME7MemoryMapper::WriteParameter(uint8_t value) {
    switch (m_command) {
    case 0x8:
        m_lowWindow = value;
        break;
    case 0x9:
    case 0xA:
    case 0xB:
        m_prgBanks[m_command - 0x9] = value & 0x3F;
        break;
    case 0xC:
        m_mirroring = value & 3;
        break;
    case 0xD:
        CatchUpCounter();
        m_irqEnabled = value & CONTROL_IRQ;
        m_counting = value & CONTROL_COUNTING;
        // Any write here acknowledges a request.
        m_cpu->m_irqHeld = false;
        PushDeadline();
        return;
    case 0xE:
    case 0xF: {
        CatchUpCounter();
        const int shift = m_command == 0xE ? 0 : 8;
        m_counter = static_cast<uint16_t>((m_counter & ~(0xFF << shift)) | (value << shift));
        PushDeadline();
        return;
    }
    default:
        m_chrBanks[m_command] = value;
        break;
    }
    UpdateWindows();
}

void CSunsoftFME7MemoryMapper::UpdateWindows() {
    for (int window = 0; window < 3; ++window) {
        MapProgram(static_cast<uint16_t>(0x8000 + window * 8 * KB), 8 * KB, m_prgBanks[window]);
    }
    MapProgram(0xE000, 8 * KB, 2u * static_cast<uint32_t>(ProgramBanks16k()) - 1);
    for (int window = 0; window < 8; ++window) {
        MapCharacter(static_cast<uint16_t>(window * KB), KB, m_chrBanks[window]);
    }
    static constexpr NametableArrangement ARRANGEMENTS[4] = {
        NametableArrangement::VERTICAL, NametableArrangement::HORIZONTAL, NametableArrangement::SINGLE_SCREEN,
        NametableArrangement::SINGLE_SCREEN_UPPER};
    ArrangeNametables(ARRANGEMENTS[m_mirroring & 3]);
}

void CSunsoftFME7MemoryMapper::OnCpuCycle() {
    ++m_counterCycle;
    if (!m_counting) return;
    if (m_counter-- == 0 && m_irqEnabled) m_cpu->m_irqHeld = true;
}

void CSunsoftFME7MemoryMapper::CatchUpCounter() {
    const uint32_t now = m_apu->SoundCycle();
    const uint32_t cycles = now - m_counterCycle;
    m_counterCycle = now;
    if (!m_counting || cycles == 0) return;
    // A counter of n wraps with its (n + 1)-th decrement. Counts 2^32 apart
    // are whole turns of the counter, so the value stays right whatever the
    // gap; only a request could be missed, and with the interrupt enabled
    // the deadlines bring the counter up at least once a turn.
    if (cycles > m_counter && m_irqEnabled) m_cpu->m_irqHeld = true;
    m_counter = static_cast<uint16_t>(m_counter - cycles);
}

void CSunsoftFME7MemoryMapper::PushDeadline() {
    if (!m_counting || !m_irqEnabled || m_apu == nullptr || m_timeline == nullptr) {
        PushDeadlineCycle(CTimeline::NEVER);
        return;
    }
    // The cycle whose decrement wraps, counted from the cycle the APU's
    // work comes to next; the request shows at the poll after it.
    const auto ahead = static_cast<int32_t>(m_counterCycle + m_counter - m_apu->m_cycleCount);
    PushDeadlineCycle(m_timeline->CycleAfterApuCycles(ahead < 0 ? 0 : int64_t{ahead} + 1));
}

void CSunsoftFME7MemoryMapper::CatchUpForPoll() {
    CatchUpCounter();
    PushDeadline();
}

void CSunsoftFME7MemoryMapper::SaveState(CStateWriter& state) const {
    state.Tag("FME7");
    state.U8(m_command);
    state.Bytes(m_chrBanks, sizeof m_chrBanks);
    state.Bytes(m_prgBanks, sizeof m_prgBanks);
    for (uint8_t value : {m_lowWindow, m_mirroring}) state.U8(value);
    for (bool value : {m_irqEnabled, m_counting}) state.Bool(value);
    state.U16(m_counter);
    state.U32(m_counterCycle);
    m_sound.SaveState(state);
}

bool CSunsoftFME7MemoryMapper::LoadState(CStateReader& state) {
    if (!state.Tag("FME7")) return false;
    m_command = state.U8();
    state.Bytes(m_chrBanks, sizeof m_chrBanks);
    state.Bytes(m_prgBanks, sizeof m_prgBanks);
    for (uint8_t* value : {&m_lowWindow, &m_mirroring}) *value = state.U8();
    for (bool* value : {&m_irqEnabled, &m_counting}) *value = state.Bool();
    m_counter = state.U16();
    // Any count is a state the counter can be in (see CatchUpCounter).
    m_counterCycle = state.U32();
    if (m_command > 0x0F || m_mirroring > 3) state.Fail();
    // The line is held only from a wrap with the interrupt enabled, and any
    // $D write lets it go (the CPU's part is in).
    if (m_cpu != nullptr && m_cpu->m_irqHeld && !m_irqEnabled) state.Fail();
    for (uint8_t bank : m_prgBanks) {
        if (bank > 0x3F) state.Fail();
    }
    if (!state.Ok() || !m_sound.LoadState(state)) return false;
    UpdateWindows();
    PushDeadline();
    return true;
}
