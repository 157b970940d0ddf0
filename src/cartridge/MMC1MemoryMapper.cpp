#include "cartridge/MMC1MemoryMapper.h"

#include "system/StateStream.h"

#include "cpu/Cpu6502.h"
#include "system/Bus.h"
#include "system/Memory.h"
#include "system/System.h"

namespace {

constexpr uint8_t CONTROL_CHR_4KB = 0x10;
constexpr uint8_t CONTROL_PRG_16KB = 0x08;
constexpr uint8_t CONTROL_PRG_FIX_LAST = 0x04;
constexpr uint8_t CONTROL_PRG_MODE_3 = CONTROL_PRG_16KB | CONTROL_PRG_FIX_LAST;
// Bit 4 of the program bank register turns program RAM off (the MMC1B and
// later; SNROM boards rely on it to keep their battery RAM safe).
constexpr uint8_t PRG_RAM_DISABLE = 0x10;

}  // namespace

bool CMMC1MemoryMapper::Install() {
    if (!CBoard::Install()) return false;
    m_cpu = GetComponentAs<C6502>(m_system, SLOT_CPU);
    m_lastPrgBank = static_cast<uint8_t>(ProgramBanks16k() - 1);
    const bool chr8k = m_chrMemory->m_size <= 8 * KB;
    m_chrBitSelectsPrgHalf = chr8k && ProgramBanks16k() > 16;
    m_chrBitsSelectRamBank = chr8k && m_prgRam != nullptr && m_prgRam->m_size > 8 * KB;
    m_prgRamShown = -1;
    UpdateBanks();
    return true;
}

void CMMC1MemoryMapper::Reset() {
    m_chrBank0 = 0;
    m_chrBank1 = 0;
    m_prgBank = 0;
    m_control = 0x1E;
    // The CPU counts its cycles from its reset on again: no write so far.
    m_lastWriteCycle = 0;
    m_prgRamShown = -1;
    if (m_prgRom != nullptr) UpdateBanks();
}

void CMMC1MemoryMapper::WriteRegister(uint16_t address, uint8_t value) {
    // The port takes no write on the cycle right after another: of a
    // read-modify-write's two it sees the first, the unmodified value.
    if (m_cpu != nullptr) {
        const uint32_t cycle = m_cpu->BusWriteCycle();
        const bool followsWrite = cycle - m_lastWriteCycle == 1;
        m_lastWriteCycle = cycle;
        if (followsWrite) return;
    }
    if (value & 0x80) {
        m_writeCount = 0;
        m_shiftRegister = 0;
        WriteControlRegister(m_control | CONTROL_PRG_MODE_3);
        return;
    }
    ++m_writeCount;
    // Bits arrive least significant first and move down from bit 4.
    m_shiftRegister = static_cast<uint8_t>(((value & 1) << 4) | (m_shiftRegister >> 1));
    if (m_writeCount != 5) return;

    const uint8_t loaded = m_shiftRegister;
    switch ((address >> 13) & 3) {
    case 0:
        WriteControlRegister(loaded);
        break;
    case 1:
        m_chrBank0 = loaded;
        UpdateChrBanks();
        break;
    case 2:
        m_chrBank1 = loaded;
        UpdateChrBanks();
        break;
    default:
        m_prgBank = loaded;
        UpdatePrgBanks();
        break;
    }
    // The shift register keeps its bits; the next five writes push them out.
    m_writeCount = 0;
}

void CMMC1MemoryMapper::UpdateBanks() { WriteControlRegister(m_control | CONTROL_PRG_MODE_3); }

void CMMC1MemoryMapper::WriteControlRegister(uint8_t value) {
    m_control = value;
    switch (value & 3) {
    case 0:
        ArrangeNametables(NametableArrangement::SINGLE_SCREEN);
        break;
    case 1:
        // The MMC1 drives the nametable RAM's A10 high: the second kilobyte.
        ArrangeNametables(NametableArrangement::SINGLE_SCREEN_UPPER);
        break;
    case 2:
        ArrangeNametables(NametableArrangement::VERTICAL);
        break;
    default:
        ArrangeNametables(NametableArrangement::HORIZONTAL);
        break;
    }
    UpdateChrBanks();
    UpdatePrgBanks();
}

void CMMC1MemoryMapper::UpdateChrBanks() {
    if (m_control & CONTROL_CHR_4KB) {
        m_chrBank0000 = m_chrBank0 & 15;
        m_chrBank1000 = m_chrBank1 & 15;
    } else {
        // 8 KB mode: bank 0's register picks an even/odd pair; bank 1's is
        // kept for when 4 KB mode returns.
        m_chrBank0000 = m_chrBank0 & 0x0E;
        m_chrBank1000 = static_cast<uint8_t>((m_chrBank0 & 0x0E) | 1);
    }
    MapCharacter(0x0000, 4 * KB, m_chrBank0000);
    MapCharacter(0x1000, 4 * KB, m_chrBank1000);
    if (m_chrBitsSelectRamBank) {
        const auto ramBank = static_cast<uint8_t>((m_chrBank0 >> 2) & 3);
        if (m_prgRam->m_bank != ramBank) {
            m_prgRam->m_bank = ramBank;
            m_cpuBus->NoteMapChange();
        }
    }
    // The program half follows at once.
    if (m_chrBitSelectsPrgHalf) UpdatePrgBanks();
}

void CMMC1MemoryMapper::UpdatePrgBanks() {
    // Bit 4 of the first character bank register, as the 8 KB mode uses it:
    // the board's program line 18, which the fixed banks follow too.
    const auto half = static_cast<uint8_t>(m_chrBitSelectsPrgHalf ? m_chrBank0 & 0x10 : 0);
    const auto lastBank = static_cast<uint8_t>(m_chrBitSelectsPrgHalf ? half | 15 : m_lastPrgBank);
    if (!(m_control & CONTROL_PRG_16KB)) {
        m_prgBank8000 = static_cast<uint8_t>(half | (m_prgBank & 0x0E));
        m_prgBankC000 = static_cast<uint8_t>(half | (m_prgBank & 0x0E) | 1);
    } else if (!(m_control & CONTROL_PRG_FIX_LAST)) {
        m_prgBank8000 = half;
        m_prgBankC000 = static_cast<uint8_t>(half | (m_prgBank & 15));
    } else {
        m_prgBank8000 = static_cast<uint8_t>(half | (m_prgBank & 15));
        m_prgBankC000 = lastBank;
    }
    MapProgram(0x8000, 16 * KB, m_prgBank8000);
    MapProgram(0xC000, 16 * KB, m_prgBankC000);
    // Turned off, $6000-$7FFF is left undriven: reads give what nothing
    // answers, writes are lost.
    // A change of the map makes every kept cell be looked up again: only a
    // change of the bit remaps.
    const int shown = (m_prgBank & PRG_RAM_DISABLE) != 0 ? 0 : 1;
    if (m_prgRam != nullptr && m_cpuBus != nullptr && shown != m_prgRamShown) {
        m_cpuBus->MapRange(shown == 0 ? nullptr : m_prgRam, 0, 0x1FFF, MAP_READ | MAP_WRITE, 0x6000, 0x7FFF);
        m_prgRamShown = shown;
    }
}

void CMMC1MemoryMapper::SaveState(CStateWriter& state) const {
    state.Tag("MMC1");
    for (uint8_t value : {m_shiftRegister, m_writeCount, m_control, m_chrBank0, m_chrBank1, m_prgBank, m_prgBank8000,
                          m_prgBankC000, m_chrBank0000, m_chrBank1000})
        state.U8(value);
    state.U32(m_lastWriteCycle);
    SaveArrangement(state);
}

bool CMMC1MemoryMapper::LoadState(CStateReader& state) {
    if (!state.Tag("MMC1")) return false;
    for (uint8_t* value : {&m_shiftRegister, &m_writeCount, &m_control, &m_chrBank0, &m_chrBank1, &m_prgBank,
                           &m_prgBank8000, &m_prgBankC000, &m_chrBank0000, &m_chrBank1000})
        *value = state.U8();
    m_lastWriteCycle = state.U32();
    if (!state.Ok()) return false;
    // The port shifts five-bit values in and loads on the fifth write.
    for (uint8_t value : {m_shiftRegister, m_control, m_chrBank0, m_chrBank1, m_prgBank}) {
        if (value > 0x1F) return false;
    }
    if (m_writeCount > 4) return false;
    // The windows follow from the registers, and must be the ones saved.
    const uint8_t saved[4] = {m_prgBank8000, m_prgBankC000, m_chrBank0000, m_chrBank1000};
    m_prgRamShown = -1;
    WriteControlRegister(m_control);
    UpdatePrgBanks();
    UpdateChrBanks();
    if (saved[0] != m_prgBank8000 || saved[1] != m_prgBankC000 || saved[2] != m_chrBank0000 ||
        saved[3] != m_chrBank1000)
        return false;
    LoadArrangement(state);
    return state.Ok();
}
