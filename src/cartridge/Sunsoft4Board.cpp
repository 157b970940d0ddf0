/*
 * Keeps eight registers, one for each 4 KB of address space from $8000, and rebuilds the mappings
 * from them after every write. Nametables come either from the console's RAM, mapped directly, or
 * from character memory, in which case the board itself answers PPU addresses from $2000 through
 * NametableCell.
 */
#include "cartridge/Sunsoft4Board.h"

#include "system/Memory.h"
#include "system/System.h"

namespace {

constexpr int FROM_CHARACTER_ROM = 4;
constexpr NametableArrangement ARRANGEMENTS[] = {NametableArrangement::VERTICAL, NametableArrangement::HORIZONTAL,
                                                 NametableArrangement::SINGLE_SCREEN,
                                                 NametableArrangement::SINGLE_SCREEN_UPPER};
// Which of the two banks each of $2000, $2400, $2800, $2C00 shows, by arrangement.
constexpr int BANK_OF_QUADRANT[4][4] = {{0, 1, 0, 1}, {0, 0, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}};

}  // namespace

bool CSunsoft4Board::Install() {
    const bool installed = CBoard::Install();
    m_nametableRam = GetComponentAs<CMemory>(m_system, SLOT_NAMETABLE_RAM);
    if (m_prgRom == nullptr || m_nametableRam == nullptr) return false;
    // Matches no arrangement, so the Apply below is sure to map the nametables.
    m_mappedNametables = -1;
    Apply();
    return installed;
}

void CSunsoft4Board::WriteRegister(uint16_t address, uint8_t value) {
    // Address bits 12-14 choose the register: $C000 gives 4 and $E000 gives 6.
    m_registers[(address >> 12) & 7] = value;
    Apply();
}

void CSunsoft4Board::Apply() {
    const uint8_t* r = m_registers;
    MapProgram(0x8000, 16 * KB, r[PRG] & 0x0F);
    MapProgram(0xC000, 16 * KB, ProgramBanks16k() - 1u);
    for (int window = 0; window < 4; ++window) MapCharacter(static_cast<uint16_t>(window * 2 * KB), 2 * KB, r[CHR + window]);
    const int nametables = (r[CONTROL] & 0x10) ? FROM_CHARACTER_ROM : r[CONTROL] & 3;
    if (nametables == FROM_CHARACTER_ROM) {
        // The cells handed out move with the banks, so the map moves on each time.
        m_ppuBus->MapRange(this, 0x2000, 0x0FFF, MAP_READ | MAP_WRITE, 0x2000, 0x3FFF);
    } else if (nametables != m_mappedNametables) {
        // Reached only on a change, which includes coming back from character ROM, as 4 differs
        // from every arrangement.
        MapNametables(m_ppuBus, m_nametableRam, ARRANGEMENTS[nametables]);
    }
    m_mappedNametables = nametables;
}

uint8_t* CSunsoft4Board::NametableCell(uint16_t address) {
    const int arrangement = m_registers[CONTROL] & 3;
    // Under the vertical arrangement $2400 is quadrant 1 and uses the second bank register; a
    // value of $05 there becomes bank $85. Bits 10-11 alone pick the quadrant, so $3000 reads as
    // $2000 does.
    const uint32_t bank = m_registers[NAMETABLE + BANK_OF_QUADRANT[arrangement][(address >> 10) & 3]] | 0x80u;
    // Bank $85 starts at offset $21400; the mask wraps it into smaller memories.
    return m_chrMemory->Data() + ((bank * KB + (address & 0x3FF)) & m_chrMemory->m_cellMask);
}

uint8_t CSunsoft4Board::Read(CBus* bus, uint16_t address) {
    if (bus != m_cpuBus && address >= 0x2000) return *NametableCell(address);
    return CBoard::Read(bus, address);
}

void CSunsoft4Board::Write(CBus* bus, uint16_t address, uint8_t value) {
    // Dropped here, or the write would reach the base class as an ordinary one.
    if (bus != m_cpuBus && address >= 0x2000) return;
    CBoard::Write(bus, address, value);
}

const uint8_t* CSunsoft4Board::StoredBytes(CBus* bus, uint16_t address) {
    if (bus != m_cpuBus && address >= 0x2000) return NametableCell(address);
    return CBoard::StoredBytes(bus, address);
}
