/*
 * Turns CPU writes into bank maps, sound writes and interrupt counter changes. WriteRegister
 * stores bank and control bytes in m_registers, from which Apply rebuilds the maps; sound and
 * counter writes return before Apply. Nametables come from console RAM mapped straight onto the
 * PPU bus, or from character ROM, which the PPU bus reaches through this board's Read and
 * StoredBytes. m_mappedNametables and m_mappedRam remember what is mapped, so an unchanged RAM map
 * is left alone.
 */
#include "cartridge/KonamiVrc6Board.h"

#include "cartridge/Cartridge.h"
#include "system/Memory.h"
#include "system/StateStream.h"
#include "system/System.h"

namespace {

constexpr uint8_t LAYOUT = 0x03;
constexpr uint8_t A10_FROM_LINES = 0x20;
constexpr uint8_t NAMETABLES_FROM_ROM = 0x10;
constexpr uint8_t RAM_OPEN = 0x80;
// Which of R6 (0) and R7 (1) each of $2000, $2400, $2800, $2C00 takes, by $B003 bits 2-3.
constexpr int REGISTER_OF_QUADRANT[4][4] = {{0, 1, 0, 1}, {0, 0, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}};
// m_mappedNametables while character ROM answers there.
constexpr int32_t ROM_NAMETABLES = 0x100;

}  // namespace

CKonamiVrc6Board::~CKonamiVrc6Board() {
    // The APU may be gone already when the system is taken down.
    m_sound.Leave(m_system != nullptr ? GetComponentAs<CAPU>(m_system, SLOT_APU) : nullptr);
}

bool CKonamiVrc6Board::Install() {
    const bool installed = CBoard::Install();
    m_consoleNametables = GetComponentAs<CMemory>(m_system, SLOT_NAMETABLE_RAM);
    if (m_prgRom == nullptr || m_consoleNametables == nullptr || !JoinCpu()) return false;
    m_swappedLines = m_system->m_cartridge->m_mapperNumber == 26;
    // $6000-$7FFF follow $B003's RAM bit.
    m_mappedRam = -1;
    m_mappedNametables = -1;
    Apply();
    PushNext();
    return installed;
}

void CKonamiVrc6Board::Reset() { m_sound.Reset(m_apu); }

void CKonamiVrc6Board::WriteRegister(uint16_t address, uint8_t value) {
    int line = address & 3;
    if (m_swappedLines) line = ((line & 1) << 1) | (line >> 1);
    const int range = (address >> 12) & 7;  // $8000 is range 0
    // Address bits 2-11 are dropped, so the sound sees one address per register: on mapper 26 a
    // write to $A001 reaches it as $A002.
    const auto canonical = static_cast<uint16_t>(0x8000 | range << 12 | line);
    switch (range) {
    case 0: m_registers[PRG16] = value; break;
    case 1:
    case 2: m_sound.Write(canonical, value); return;
    case 3:
        if (line != 3) {
            m_sound.Write(canonical, value);
            return;
        }
        m_registers[CONTROL] = value;
        break;
    case 4: m_registers[PRG8] = value; break;
    case 5:
    // Range 5 holds R0-R3 and range 6 R4-R7: $E001 on mapper 24 gives (6 - 5) * 4 + 1, so R5.
    case 6: m_registers[CHR + (range - 5) * 4 + line] = value; break;
    default:
        // The cycles already passed must be counted with the old latch, enable and mode before a
        // write changes them.
        CatchUp();
        switch (line) {
        case 0: m_counter.latch = value; break;
        case 1:
            m_counter.WriteControl(value);
            Acknowledge();
            break;
        case 2:
            m_counter.Acknowledge();
            Acknowledge();
            break;
        default: break;
        }
        PushNext();
        return;
    }
    Apply();
}

void CKonamiVrc6Board::Apply() {
    const uint8_t* r = m_registers;
    const uint8_t control = r[CONTROL];
    MapProgram(0x8000, 16 * KB, r[PRG16] & 0x0F);
    MapProgram(0xC000, 8 * KB, r[PRG8] & 0x1F);
    MapProgram(0xE000, 8 * KB, LastPrg8());
    const auto oneKilobyte = [this](int window, uint8_t bank) { MapCharacter(static_cast<uint16_t>(window * KB), KB, bank); };
    // A 2 KB bank takes A10 from the PPU's address, or from the register's bit 0 for both halves.
    const auto twoKilobytes = [&](int window, uint8_t bank) {
        // With bit 5 set the register's own bit 0 drops out: 5 becomes 2 KB bank 2, which is 1 KB
        // banks 4 and 5. With it clear, both halves show 1 KB bank 5.
        if (control & A10_FROM_LINES) {
            MapCharacter(static_cast<uint16_t>(window * KB), 2 * KB, bank >> 1);
        } else {
            oneKilobyte(window, bank);
            oneKilobyte(window + 1, bank);
        }
    };
    switch (control & LAYOUT) {
    case 0:
        for (int window = 0; window < 8; ++window) oneKilobyte(window, r[CHR + window]);
        break;
    case 1:
        for (int bank = 0; bank < 4; ++bank) twoKilobytes(2 * bank, r[CHR + bank]);
        break;
    default:
        for (int window = 0; window < 4; ++window) oneKilobyte(window, r[CHR + window]);
        twoKilobytes(4, r[CHR + 4]);
        twoKilobytes(6, r[CHR + 5]);
        break;
    }
    ApplyNametables();
    const int ram = (control & RAM_OPEN) && m_prgRam != nullptr && m_system->m_cartridge->m_prgRamBanks > 0 ? 1 : 0;
    // Install and LoadMore leave m_mappedRam at -1, which equals neither 0 nor 1, so the next
    // Apply sets the range whatever the bit says.
    if (ram != m_mappedRam) {
        m_cpuBus->MapRange(ram ? m_prgRam : nullptr, 0, 0x1FFF, MAP_READ | MAP_WRITE, 0x6000, 0x7FFF);
        m_mappedRam = ram;
    }
}

// Example: control $24 picks row 1, so quadrant 2 takes R7; if R7 holds $06, A10 becomes 1 and the
// result is bank 7. With control $04 A10 is R7's bit 0, and the result is 6.
uint32_t CKonamiVrc6Board::NametableBank(int quadrant) const {
    const uint8_t control = m_registers[CONTROL];
    const int chosen = REGISTER_OF_QUADRANT[(control >> 2) & 3][quadrant & 3];
    const uint8_t bank = m_registers[CHR + 6 + chosen];
    const uint32_t a10 = (control & A10_FROM_LINES) ? static_cast<uint32_t>(chosen) : bank & 1u;
    return (bank & ~1u) | a10;
}

void CKonamiVrc6Board::ApplyNametables() {
    if (m_registers[CONTROL] & NAMETABLES_FROM_ROM) {
        // The cells handed out move with the banks, so the map moves on each time.
        m_ppuBus->MapRange(this, 0x2000, 0x0FFF, MAP_READ | MAP_WRITE, 0x2000, 0x3FFF);
        // Lies outside the values 0-15 that the RAM case below makes, so going back to console RAM
        // always maps it again.
        m_mappedNametables = ROM_NAMETABLES;
        return;
    }
    int32_t kilobytes = 0;
    // One A10 bit per quadrant: control $20 gives 0, 1, 0, 1, so kilobytes is $0A; control $24
    // gives $0C.
    for (int quadrant = 0; quadrant < 4; ++quadrant) kilobytes |= static_cast<int32_t>(NametableBank(quadrant) & 1) << quadrant;
    if (kilobytes == m_mappedNametables) return;
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
        const auto base = static_cast<uint16_t>(((kilobytes >> quadrant) & 1) * 0x0400);
        for (uint16_t start : {0x2000, 0x3000}) {
            const auto first = static_cast<uint16_t>(start + quadrant * 0x0400);
            m_ppuBus->MapRange(m_consoleNametables, base, 0x03FF, MAP_READ | MAP_WRITE, first,
                               static_cast<uint16_t>(first + 0x03FF));
        }
    }
    m_mappedNametables = kilobytes;
}

uint8_t* CKonamiVrc6Board::NametableCell(uint16_t address) {
    const uint32_t bank = NametableBank((address >> 10) & 3);
    return m_chrMemory->Data() + ((bank * KB + (address & 0x3FF)) & m_chrMemory->m_cellMask);
}

uint8_t CKonamiVrc6Board::Read(CBus* bus, uint16_t address) {
    // The bus must be checked as well as the address: CPU $8000-$FFFF arrives here as $0000-$7FFF,
    // so a program read can also carry an address of $2000 or more.
    if (bus != m_cpuBus && address >= 0x2000) return *NametableCell(address);
    return CBoard::Read(bus, address);
}

void CKonamiVrc6Board::Write(CBus* bus, uint16_t address, uint8_t value) {
    // Character ROM takes no writes.
    if (bus != m_cpuBus && address >= 0x2000) return;
    CBoard::Write(bus, address, value);
}

const uint8_t* CKonamiVrc6Board::StoredBytes(CBus* bus, uint16_t address) {
    if (bus != m_cpuBus && address >= 0x2000) return NametableCell(address);
    return CBoard::StoredBytes(bus, address);
}

void CKonamiVrc6Board::SaveMore(CStateWriter& state) const {
    // Saved between slices: the cycles the APU has run since the counter
    // last caught up are counted in.
    m_counter.Save(state, CyclesOwed());
    m_sound.SaveState(state);
}

bool CKonamiVrc6Board::LoadMore(CStateReader& state) {
    CKonamiVrcCounter counter;
    bool request = false;
    if (!counter.Load(state, request) || !m_sound.LoadState(state)) return false;
    m_counter = counter;
    if (request) RaiseRequest();
    // The saved counter already includes the cycles owed at that time, so counting starts afresh
    // from the APU's present cycle.
    CountFromApuCycle();
    PushNext();
    // Apply maps both again.
    m_mappedNametables = -1;
    m_mappedRam = -1;
    return true;
}
