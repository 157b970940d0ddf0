/*
 * Decodes the CPU and PPU accesses of a board that does its own character and nametable windowing,
 * and runs a counter that interrupts the CPU. Register writes store bank numbers, and
 * UpdateWindows turns them into cell pointers and masks that PPU reads and writes then use
 * directly. The counter is brought up to date lazily: reads, writes and polls call CatchUpCounter
 * first, and PushDeadline tells the timeline when the next request is due. Internal RAM accesses
 * pass through the sound object, which shares the tail of the program RAM block.
 */
#include "cartridge/Namco163MemoryMapper.h"

#include "apu/APU.h"
#include "cartridge/Cartridge.h"
#include "cpu/Cpu6502.h"
#include "system/Memory.h"
#include "system/StateStream.h"
#include "system/System.h"

namespace {

constexpr uint16_t COUNTER_TOP = 0x7FFF;
constexpr uint8_t SOUND_DISABLED = 0x40;

}  // namespace

void CNamco163MemoryMapper::ConfigureCartridge() {
    ClaimMirroringAndProgramRam();
    m_system->m_cartridge->m_prgRamExtraBytes = CNamco163Sound::RAM_BYTES;
}

bool CNamco163MemoryMapper::Install() {
    auto* cpu = GetComponentAs<C6502>(m_system, SLOT_CPU);
    auto* apu = GetComponentAs<CAPU>(m_system, SLOT_APU);
    auto* nametables = GetComponentAs<CMemory>(m_system, SLOT_NAMETABLE_RAM);
    auto* ram = GetComponentAs<CMemory>(m_system, SLOT_PRG_RAM);
    // The size check covers later accesses: $6000-$7FFF is masked to 8 KB with no further test,
    // and InternalRam counts back from the end of the block.
    if (cpu == nullptr || apu == nullptr || nametables == nullptr || ram == nullptr ||
        ram->m_size < 8 * KB + CNamco163Sound::RAM_BYTES || !CBoard::Install()) {
        return false;
    }
    m_cpu = cpu;
    m_apu = apu;
    m_consoleNametables = nametables;
    // Without a character ROM component the character memory is RAM, and PointWindow then makes
    // its windows writable.
    m_chrRam = GetComponentAs<CMemory>(m_system, SLOT_CHR_ROM) == nullptr;
    // The whole address reaches the board, so that its ranges tell
    // themselves apart.
    m_cpuBus->MapRange(this, 0, 0xFFFF, MAP_READ | MAP_WRITE, 0x4800, 0xFFFF);
    m_ppuBus->MapRange(this, 0, 0x3FFF, MAP_READ | MAP_WRITE, 0x0000, 0x3FFF);
    UpdateWindows();
    JoinTimeline(m_timeline);
    return true;
}

void CNamco163MemoryMapper::Reset() {
    for (uint8_t& bank : m_chrBanks) bank = 0;
    // Bit 0 picks the console kilobyte, so $2000 and $2800 get the first and $2400 and $2C00 the
    // second.
    static constexpr uint8_t VERTICAL[4] = {0xE0, 0xE1, 0xE0, 0xE1};
    for (int i = 0; i < 4; ++i) m_nametableBanks[i] = VERTICAL[i];
    for (uint8_t& bank : m_prgBanks) bank = 0;
    m_soundControl = 0;
    m_chrControl = 0;
    m_ramAddress = 0;
    m_ramGuard = 0;
    m_counter = 0;
    m_irqEnabled = false;
    // Starting from the APU's present count keeps cycles before the reset out of the next
    // catch-up.
    if (m_apu != nullptr) m_counterCycle = m_apu->m_cycleCount;
    // Before Install has stored the console's RAM there is nothing to point windows at.
    if (m_consoleNametables != nullptr) {
        UpdateWindows();
        m_sound.Reset(m_apu, InternalRam());
    }
    PushDeadline();
}

uint8_t* CNamco163MemoryMapper::InternalRam() {
    return m_prgRam->Data() + m_prgRam->m_size - CNamco163Sound::RAM_BYTES;
}

uint8_t* CNamco163MemoryMapper::RamPort() {
    uint8_t* cell = InternalRam() + (m_ramAddress & 0x7F);
    // Only the low seven bits step, and bit 7 is kept so stepping goes on: $FF moves to $80, cell
    // 0. The cell was taken before the step.
    if (m_ramAddress & 0x80) m_ramAddress = static_cast<uint8_t>(0x80 | ((m_ramAddress + 1) & 0x7F));
    return cell;
}

uint8_t CNamco163MemoryMapper::Read(CBus* bus, uint16_t address) {
    if (bus != m_cpuBus) {
        // Windows 12-15 fold back by four: $3000 gives 12 and so uses window 8, the one for $2000.
        const int window = (address >> 10) & 15;
        return m_ppuCells[window < 12 ? window : window - 4][address & m_ppuMasks[window < 12 ? window : window - 4]];
    }
    if (address >= 0x8000) return ReadProgram(address);
    if (address >= 0x6000) return m_prgRam->Data()[address & 0x1FFF];
    if (address >= 0x5000) {
        CatchUpCounter();
        if (address >= 0x5800) return static_cast<uint8_t>((m_counter >> 8) | (m_irqEnabled ? 0x80 : 0));
        return static_cast<uint8_t>(m_counter);
    }
    // The address is copied first because RamPort may move it on; RamPort is called here only for
    // that step.
    const uint8_t ramAddress = m_ramAddress & 0x7F;
    RamPort();
    return m_sound.ReadRam(ramAddress);
}

void CNamco163MemoryMapper::Write(CBus* bus, uint16_t address, uint8_t value) {
    if (bus != m_cpuBus) {
        const int window = ((address >> 10) & 15) < 12 ? (address >> 10) & 15 : ((address >> 10) & 15) - 4;
        if (m_ppuWritable[window]) m_ppuCells[window][address & m_ppuMasks[window]] = value;
        return;
    }
    if (address >= 0x8000) {
        CBoard::Write(bus, address, value);
        return;
    }
    if (address >= 0x6000) {
        // A guard of $4E opens just $6000-$67FF: the upper nibble is 4 and, of the four 2 KB bits,
        // only bit 0 is clear.
        const bool open = (m_ramGuard & 0xF0) == 0x40 && !(m_ramGuard & (1 << ((address >> 11) & 3)));
        if (open) m_prgRam->Data()[address & 0x1FFF] = value;
        return;
    }
    if (address >= 0x5000) {
        WriteCounter(address, value);
        return;
    }
    const uint8_t ramAddress = m_ramAddress & 0x7F;
    RamPort();
    m_sound.WriteRam(ramAddress, value);
}

const uint8_t* CNamco163MemoryMapper::StoredBytes(CBus* bus, uint16_t address) {
    if (bus == m_cpuBus) return address >= 0x8000 ? CBoard::StoredBytes(bus, address) : nullptr;
    const int window = ((address >> 10) & 15) < 12 ? (address >> 10) & 15 : ((address >> 10) & 15) - 4;
    // A pointer is handed out only if the mask keeps the low four address bits, so that an aligned
    // run of 16 bytes is contiguous in memory.
    if ((m_ppuMasks[window] & 0xF) != 0xF) return nullptr;
    return &m_ppuCells[window][address & m_ppuMasks[window]];
}

void CNamco163MemoryMapper::WriteRegister(uint16_t address, uint8_t value) {
    const int slot = (address >> 11) & 0x0F;  // 2 KB steps from $8000
    if (slot < 8) {
        m_chrBanks[slot] = value;
    } else if (slot < 12) {
        m_nametableBanks[slot - 8] = value;
    } else if (slot == 12) {
        m_prgBanks[0] = value & 0x3F;
        m_soundControl = value;
        m_sound.SetEnabled(!(value & SOUND_DISABLED));
    } else if (slot == 13) {
        m_prgBanks[1] = value & 0x3F;
        m_chrControl = value;
    } else if (slot == 14) {
        m_prgBanks[2] = value & 0x3F;
    } else {
        // One write sets both address and guard; no window depends on them, so UpdateWindows is
        // skipped.
        m_ramAddress = value;
        m_ramGuard = value;
        return;
    }
    UpdateWindows();
}

void CNamco163MemoryMapper::PointWindow(int window, uint8_t value, bool nametableRam) {
    uint8_t* cells;
    uint16_t mask;
    bool writable;
    // $E0 and up means console RAM only where the caller allows it; otherwise the value is an
    // ordinary character bank.
    if (value >= 0xE0 && nametableRam) {
        cells = m_consoleNametables->Data() + (value & 1) * KB;
        mask = 0x3FF;
        writable = true;
    } else {
        // The mask wraps bank numbers beyond the memory: with a cell mask of $1FFFF, bank $85
        // starts at $21400 and lands at $1400, bank 5.
        cells = m_chrMemory->Data() + ((uint32_t{value} * KB) & m_chrMemory->m_cellMask);
        mask = static_cast<uint16_t>(0x3FF & m_chrMemory->m_cellMask);
        writable = m_chrRam;
    }
    // Pointers given out by StoredBytes would show the old cells after a move, so the bus is told
    // when the cells or the mask change.
    if (cells != m_ppuCells[window] || mask != m_ppuMasks[window]) m_ppuBus->NoteMapChange();
    m_ppuCells[window] = cells;
    m_ppuMasks[window] = mask;
    m_ppuWritable[window] = writable;
}

void CNamco163MemoryMapper::UpdateWindows() {
    for (int window = 0; window < 3; ++window) {
        MapProgram(static_cast<uint16_t>(0x8000 + window * 8 * KB), 8 * KB, m_prgBanks[window]);
    }
    MapProgram(0xE000, 8 * KB, 2u * static_cast<uint32_t>(ProgramBanks16k()) - 1);
    for (int window = 0; window < 8; ++window) {
        // Bit 6 governs windows 0-3 and bit 7 windows 4-7: $40 forces character memory in the
        // lower half only.
        const uint8_t romOnly = window < 4 ? 0x40 : 0x80;
        PointWindow(window, m_chrBanks[window], !(m_chrControl & romOnly));
    }
    for (int window = 0; window < 4; ++window) PointWindow(8 + window, m_nametableBanks[window], true);
}

void CNamco163MemoryMapper::WriteCounter(uint16_t address, uint8_t value) {
    // Elapsed cycles must be counted under the old value and enable bit before either changes.
    CatchUpCounter();
    if (address >= 0x5800) {
        // With the count at $1234, writing $FF here gives $7F34 and enables counting.
        m_counter = static_cast<uint16_t>((m_counter & 0x00FF) | (value & 0x7F) << 8);
        m_irqEnabled = value & 0x80;
    } else {
        m_counter = static_cast<uint16_t>((m_counter & 0x7F00) | value);
    }
    // A write that leaves the count at $7FFF raises no new request, since both counting paths
    // return early at the top.
    m_cpu->m_irqHeld = false;
    PushDeadline();
}

void CNamco163MemoryMapper::OnCpuCycle() {
    // The cycle mark moves even while the counter is stopped, so idle time is not counted once it
    // is enabled.
    ++m_counterCycle;
    if (!m_irqEnabled || m_counter == COUNTER_TOP) return;
    if (++m_counter == COUNTER_TOP) m_cpu->m_irqHeld = true;
}

void CNamco163MemoryMapper::CatchUpCounter() {
    const uint32_t now = m_apu->SoundCycle();
    // Unsigned subtraction gives the right distance even when the cycle count wraps past 32 bits.
    const uint32_t cycles = now - m_counterCycle;
    m_counterCycle = now;
    if (!m_irqEnabled || m_counter == COUNTER_TOP) return;
    // From $7FF0 the top is 15 cycles away: 14 leave $7FFE, 15 or more stop at $7FFF and hold the
    // line.
    if (cycles >= static_cast<uint32_t>(COUNTER_TOP - m_counter)) {
        m_counter = COUNTER_TOP;
        m_cpu->m_irqHeld = true;
    } else {
        m_counter = static_cast<uint16_t>(m_counter + cycles);
    }
}

void CNamco163MemoryMapper::PushDeadline() {
    if (!m_irqEnabled || m_counter == COUNTER_TOP || m_apu == nullptr || m_timeline == nullptr) {
        PushDeadlineCycle(CTimeline::NEVER);
        return;
    }
    // The cycle whose count reaches the top, counted from the cycle the
    // APU's work comes to next; the request shows at the poll after it.
    const auto ahead = static_cast<int32_t>(m_counterCycle + (COUNTER_TOP - m_counter) - 1u - m_apu->m_cycleCount);
    // With one count left and both cycle marks equal, ahead is 0 and the deadline is 1 cycle on. A
    // negative distance means the moment has passed, so it is due at once.
    PushDeadlineCycle(m_timeline->CycleAfterApuCycles(ahead < 0 ? 0 : int64_t{ahead} + 1));
}

void CNamco163MemoryMapper::CatchUpForPoll() {
    CatchUpCounter();
    PushDeadline();
}

void CNamco163MemoryMapper::SaveState(CStateWriter& state) const {
    state.Tag("N163");
    state.Bytes(m_chrBanks, sizeof m_chrBanks);
    state.Bytes(m_nametableBanks, sizeof m_nametableBanks);
    state.Bytes(m_prgBanks, sizeof m_prgBanks);
    for (uint8_t value : {m_soundControl, m_chrControl, m_ramAddress, m_ramGuard}) state.U8(value);
    state.U16(m_counter);
    state.Bool(m_irqEnabled);
    // The count may lag behind the APU here; saving the cycle it belongs to lets the next catch-up
    // make up the difference.
    state.U32(m_counterCycle);
    m_sound.SaveState(state);
}

bool CNamco163MemoryMapper::LoadState(CStateReader& state) {
    if (!state.Tag("N163")) return false;
    state.Bytes(m_chrBanks, sizeof m_chrBanks);
    state.Bytes(m_nametableBanks, sizeof m_nametableBanks);
    state.Bytes(m_prgBanks, sizeof m_prgBanks);
    for (uint8_t* value : {&m_soundControl, &m_chrControl, &m_ramAddress, &m_ramGuard}) *value = state.U8();
    m_counter = state.U16();
    m_irqEnabled = state.Bool();
    // Any count is a state the counter can be in: it stops at the top.
    m_counterCycle = state.U32();
    if (m_counter > COUNTER_TOP) state.Fail();
    // $E000 and $E800 hold their program banks in bits 0-5; $F800 sets the
    // RAM address and its guard together, and only an address with bit 7
    // (auto-increment) moves on alone, keeping bit 7.
    if (m_prgBanks[0] != (m_soundControl & 0x3F) || m_prgBanks[1] != (m_chrControl & 0x3F)) state.Fail();
    // Guard $85 with address $90 passes, as stepping explains it; guard $05 with address $06 does
    // not.
    if (m_ramAddress != m_ramGuard && (m_ramAddress & m_ramGuard & 0x80) == 0) state.Fail();
    // The line is held only by an enabled count that reached the top, and
    // any counter write lets it go (the CPU's part is in).
    if (m_cpu != nullptr && m_cpu->m_irqHeld && (!m_irqEnabled || m_counter != COUNTER_TOP)) state.Fail();
    for (uint8_t bank : m_prgBanks) {
        if (bank > 0x3F) state.Fail();
    }
    if (!state.Ok() || !m_sound.LoadState(state)) return false;
    UpdateWindows();
    // The deadline is not saved, so it is worked out again from the loaded counter.
    PushDeadline();
    return true;
}
