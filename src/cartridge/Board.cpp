/*
 * Provides the banking that the boards build on: tables of pointers, one per 8 KB of program space
 * and one per 1 KB of character space, through which reads and writes reach the memory blocks.
 * Install finds the blocks, maps the bus ranges and sets default windows; derived boards then move
 * windows with MapProgram and MapCharacter, usually from WriteRegister. Whoever holds pointers
 * from StoredBytes is told through NoteMapChange when a window moves. Nametables are mapped on the
 * PPU bus directly, with the current layout remembered to skip repeated work.
 */
#include "cartridge/Board.h"

#include "cartridge/Cartridge.h"
#include "system/StateStream.h"
#include "system/Memory.h"
#include "system/System.h"

bool CBoard::FindMemory() {
    auto* prgRom = GetComponentAs<CMemory>(m_system, SLOT_PRG_ROM);
    auto* chrRom = GetComponentAs<CMemory>(m_system, SLOT_CHR_ROM);
    auto* chrRam = GetComponentAs<CMemory>(m_system, SLOT_CHR_RAM);
    // ROM is preferred as the main character block; RAM beside it stays reachable through
    // MapCharacterRam.
    auto* chrMemory = chrRom != nullptr ? chrRom : chrRam;
    auto* cpuBus = GetComponentAs<CBus>(m_system, SLOT_CPU_BUS);
    auto* ppuBus = GetComponentAs<CBus>(m_system, SLOT_PPU_BUS);
    auto* nametableRam = GetComponentAs<CMemory>(m_system, SLOT_NAMETABLE_RAM);
    if (prgRom == nullptr || chrMemory == nullptr || cpuBus == nullptr || ppuBus == nullptr ||
        nametableRam == nullptr) {
        return false;
    }
    // Members are assigned only after the required parts are all found. Program RAM is optional
    // and may be null.
    m_prgRom = prgRom;
    m_prgRam = GetComponentAs<CMemory>(m_system, SLOT_PRG_RAM);
    m_chrMemory = chrMemory;
    m_chrRam = chrRam;
    m_cpuBus = cpuBus;
    m_ppuBus = ppuBus;
    m_nametableRam = nametableRam;
    return true;
}

bool CBoard::Install() {
    if (!FindMemory()) return false;
    m_timeline = &m_system->m_timeline;
    const CCartridge* cartridge = m_system->m_cartridge;
    if (cartridge->m_prgRamBanks > 0 && m_prgRam != nullptr) {
        m_cpuBus->MapRange(m_prgRam, 0, 0x1FFF, MAP_READ | MAP_WRITE, 0x6000, 0x7FFF);
    }
    // The board sees offsets from $8000, so WriteRegister gets $0000-$7FFF for the CPU's
    // $8000-$FFFF.
    m_cpuBus->MapRange(this, 0, 0x7FFF, MAP_READ | MAP_WRITE, 0x8000, 0xFFFF);
    m_ppuBus->MapRange(this, 0, 0x1FFF, MAP_READ | MAP_WRITE, 0x0000, 0x1FFF);
    // A block smaller than a window repeats inside it: a cell mask of 0x0FFF makes 4 KB appear
    // twice in 8 KB.
    m_prgWindowMask = static_cast<uint16_t>(0x1FFF & m_prgRom->m_cellMask);
    // One mask serves both blocks of a board with RAM beside its ROM.
    m_chrWindowMask = static_cast<uint16_t>(0x03FF & m_chrMemory->m_cellMask &
                                            (m_chrRam != nullptr ? m_chrRam->m_cellMask : 0x03FF));
    // Gives every window valid cells before the first access; a derived board replaces them
    // afterwards.
    MapProgram(0x8000, 32 * KB, 0);
    MapCharacter(0x0000, 8 * KB, 0);
    switch (cartridge->m_mirroring) {
    case MIRROR_HORIZONTAL:
        ArrangeNametables(NametableArrangement::HORIZONTAL);
        return true;
    case MIRROR_VERTICAL:
        ArrangeNametables(NametableArrangement::VERTICAL);
        return true;
    case MIRROR_FOUR_SCREEN:
        if (!m_mapsFourScreen) return false;
        ArrangeNametables(NametableArrangement::FOUR_SCREEN);
        return true;
    // With MIRROR_MAPPER nothing is arranged here; the derived board has to do it.
    default:
        return true;
    }
}

uint8_t CBoard::Read(CBus* bus, uint16_t address) {
    if (bus == m_cpuBus) return ReadProgram(address);
    return ReadCharacter(address);
}

void CBoard::Write(CBus* bus, uint16_t address, uint8_t value) {
    if (bus != m_cpuBus) {
        const int window = (address >> 10) & 7;
        // Only windows flagged as RAM take the write; for ROM it is dropped. Address $1400 lies in
        // window 5, so bit 0x20 decides.
        if (m_chrRamWindows & (1u << window)) m_chrWindows[window][address & m_chrWindowMask] = value;
        return;
    }
    // The video is brought up to date before the register changes, so what came earlier is still
    // drawn with the old banks.
    m_timeline->CatchUpVideo();
    WriteRegister(address, value);
}

const uint8_t* CBoard::StoredBytes(CBus* bus, uint16_t address) {
    if (bus == m_cpuBus) {
        // The low four address bits must pass the mask unchanged, or neighbouring bytes within 16
        // would not be neighbouring cells; then no pointer is given.
        if ((m_prgWindowMask & 0xF) != 0xF) return nullptr;
        return &m_prgWindows[(address >> 13) & 3][address & m_prgWindowMask];
    }
    if (m_watchesCharacterReads || (m_chrWindowMask & 0xF) != 0xF) return nullptr;
    return &m_chrWindows[(address >> 10) & 7][address & m_chrWindowMask];
}

void CBoard::MapProgram(uint16_t address, uint32_t size, uint32_t bank) {
    constexpr uint32_t WINDOW = 8 * KB;
    // The bank's bits and the window's offset inside it never overlap, so
    // the cells are those the block's own bank arithmetic would reach.
    const uint32_t start = bank * size;
    // Example: 16 KB bank 3 at $C000 starts at cell 0xC000 and fills windows 2 and 3, the second
    // from 0xE000.
    const uint32_t first = static_cast<uint32_t>((address >> 13) & 3);
    bool moved = false;
    for (uint32_t piece = 0; piece * WINDOW < size && first + piece < 4; ++piece) {
        // The cell mask wraps banks beyond the block: in 128 KB, 16 KB bank 0x1FE starts at
        // 0x7F8000, which becomes 0x18000, the last 32 KB.
        uint8_t* cells = m_prgRom->Data() + ((start | piece * WINDOW) & m_prgRom->m_cellMask);
        // Selecting the bank that is already there counts as no move, which spares the CPU a
        // needless notice.
        moved = moved || cells != m_prgWindows[first + piece];
        m_prgWindows[first + piece] = cells;
    }
    // The CPU may hold on to program cells it fetched from (StoredBytes).
    if (moved) m_cpuBus->NoteMapChange();
}

void CBoard::MapCharacter(uint16_t address, uint32_t size, uint32_t bank) {
    // FindMemory makes both pointers equal only when there is no character ROM, so the comparison
    // tells whether the windows are writable.
    MapCharacterFrom(m_chrMemory, m_chrMemory == m_chrRam, address, size, bank);
}

void CBoard::MapCharacterRam(uint16_t address, uint32_t size, uint32_t bank) {
    // Without RAM the main block is mapped instead, read-only.
    MapCharacterFrom(m_chrRam != nullptr ? m_chrRam : m_chrMemory, m_chrRam != nullptr, address, size, bank);
}

// Example: 2 KB bank 5 at $0800 fills windows 2 and 3 from cells 0x2800 and 0x2C00. The RAM flag
// is kept per window, so ROM and RAM can be mixed.
void CBoard::MapCharacterFrom(CMemory* block, bool ram, uint16_t address, uint32_t size, uint32_t bank) {
    constexpr uint32_t WINDOW = 1 * KB;
    const uint32_t start = bank * size;
    const uint32_t first = static_cast<uint32_t>((address >> 10) & 7);
    bool moved = false;
    for (uint32_t piece = 0; piece * WINDOW < size && first + piece < 8; ++piece) {
        uint8_t* cells = block->Data() + ((start | piece * WINDOW) & block->m_cellMask);
        moved = moved || cells != m_chrWindows[first + piece];
        m_chrWindows[first + piece] = cells;
        const auto bit = static_cast<uint8_t>(1u << (first + piece));
        m_chrRamWindows = static_cast<uint8_t>(ram ? m_chrRamWindows | bit : m_chrRamWindows & ~bit);
    }
    // The PPU holds on to character cells it read from, unless they are
    // not handed out.
    if (moved && !m_watchesCharacterReads) m_ppuBus->NoteMapChange();
}

// Install reads both fields, so this has to run before it.
void CBoard::ClaimMirroringAndProgramRam() {
    CCartridge* cartridge = m_system->m_cartridge;
    cartridge->m_mirroring = MIRROR_MAPPER;
    // An iNES header cannot say that a board has no RAM; NES 2.0 can.
    if (cartridge->m_prgRamBanks == 0 && cartridge->m_headerFormat != HeaderFormat::NES_2_0) {
        cartridge->m_prgRamBanks = 1;
    }
}

void CBoard::ArrangeNametables(NametableArrangement arrangement) {
    if (m_arrangement == arrangement) return;
    MapNametables(m_ppuBus, m_nametableRam, arrangement);
    m_arrangement = arrangement;
    // Forgets the per-kilobyte layout, which no longer holds; otherwise asking for it again would
    // be skipped as unchanged.
    m_nametableKilobytes.reset();
}

void CBoard::ArrangeNametableKilobytes(const std::array<uint8_t, 4>& kilobytes) {
    std::array<uint8_t, 4> chosen{};
    // Only bit 0 counts, choosing between two kilobytes of nametable RAM. {0, 1, 0, 1} gives the
    // vertical arrangement.
    for (int i = 0; i < 4; ++i) chosen[i] = kilobytes[i] & 1;
    if (m_nametableKilobytes == chosen) return;
    for (int i = 0; i < 4; ++i) {
        const auto base = static_cast<uint16_t>(chosen[i] * 0x0400);
        // $3000 repeats the nametables at $2000, so both copies are mapped alike.
        for (uint16_t start : {0x2000, 0x3000}) {
            const auto first = static_cast<uint16_t>(start + i * 0x0400);
            m_ppuBus->MapRange(m_nametableRam, base, 0x03FF, MAP_READ | MAP_WRITE, first,
                               static_cast<uint16_t>(first + 0x03FF));
        }
    }
    m_nametableKilobytes = chosen;
    // A later ArrangeNametables maps again, whatever it names.
    m_arrangement.reset();
}

void CBoard::SaveArrangement(CStateWriter& state) const {
    // -1 records that no named arrangement is in force, as after ArrangeNametableKilobytes; the
    // kilobytes themselves are not written.
    state.I32(m_arrangement ? static_cast<int32_t>(*m_arrangement) : -1);
}

void CBoard::LoadArrangement(CStateReader& state) {
    const int32_t arrangement = state.I32();
    // The range is checked before the cast, and a bad value leaves the current arrangement alone.
    if (arrangement < -1 || arrangement > static_cast<int32_t>(NametableArrangement::FOUR_SCREEN)) state.Fail();
    if (!state.Ok()) return;
    // Cleared so that ArrangeNametables maps again even when the loaded arrangement equals the
    // current one.
    m_arrangement.reset();
    // None: the board maps its nametables itself, from its registers.
    if (arrangement < 0) return;
    ArrangeNametables(static_cast<NametableArrangement>(arrangement));
}

int CBoard::ProgramBanks16k() const { return m_system->m_cartridge->m_prgRomBanks; }
