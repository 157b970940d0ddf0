/*
 * Answers CPU accesses from $5000 up and all PPU reads itself, through tables of cell pointers
 * that are rebuilt when a bank or mode register changes. It follows the PPU by the order of its
 * reads: VideoReadsShown reports the kind of fetch, and Read spots line starts and counts
 * background tiles. That position selects split-screen, extended-attribute and sprite or
 * background data, and drives the scanline interrupt. Since the PPU may lag behind the CPU,
 * register accesses that depend on its progress first run the dots it owes.
 */
#include "cartridge/MMC5MemoryMapper.h"

#include <cstring>

#include "apu/APU.h"
#include "cartridge/Cartridge.h"
#include "cpu/Cpu6502.h"
#include "system/Memory.h"
#include "system/StateStream.h"
#include "system/System.h"

namespace {

constexpr uint16_t REGISTERS_FIRST = 0x5000;
constexpr uint16_t EXRAM_FIRST = 0x5C00;
// The two flags sit where a read of $5204 returns them, in bits 7 and 6.
constexpr uint8_t IRQ_PENDING = 0x80;
constexpr uint8_t IN_FRAME = 0x40;
// A rendered line's start lies at least this many dots after the one before
// (341, or 340 across the dot an odd NTSC frame drops).
constexpr int32_t MIN_DOTS_BETWEEN_LINES = 340;

}  // namespace

// --- Lifecycle ---

CMMC5MemoryMapper::~CMMC5MemoryMapper() {
    // The APU may be gone already when the system is taken down.
    auto* apu = m_system != nullptr ? GetComponentAs<CAPU>(m_system, SLOT_APU) : nullptr;
    // Detaches only if the APU still points at this board's sound, so a source connected later by
    // someone else is left alone.
    if (apu != nullptr && apu->m_expansion == &m_sound) apu->ConnectExpansionSound(nullptr);
}

void CMMC5MemoryMapper::ConfigureCartridge() {
    CCartridge* cartridge = m_system->m_cartridge;
    // A header in another format gets the maximum amount of RAM; a NES 2.0 header keeps its own
    // figure, capped by the next line.
    if (cartridge->m_headerFormat != HeaderFormat::NES_2_0) cartridge->m_prgRamBanks = MAX_PRG_RAM_BANKS;
    if (cartridge->m_prgRamBanks > MAX_PRG_RAM_BANKS) cartridge->m_prgRamBanks = MAX_PRG_RAM_BANKS;
    ClaimMirroringAndProgramRam();
}

bool CMMC5MemoryMapper::Install() {
    auto* cpu = GetComponentAs<C6502>(m_system, SLOT_CPU);
    auto* ciram = GetComponentAs<CMemory>(m_system, SLOT_NAMETABLE_RAM);
    // The checks come first, so a missing CPU or nametable RAM ends the install before anything is
    // mapped.
    if (cpu == nullptr || ciram == nullptr || !CBoard::Install()) return false;
    m_cpu = cpu;
    // May be null; Reset then leaves the expansion sound unconnected.
    m_apu = GetComponentAs<CAPU>(m_system, SLOT_APU);
    m_ciram = ciram;
    // No character ROM in its slot means the pattern memory is RAM, and only then does Write
    // accept pattern writes.
    m_chrRam = GetComponentAs<CMemory>(m_system, SLOT_CHR_ROM) == nullptr;
    // The board sees full CPU addresses: registers, ExRAM, RAM and ROM.
    m_cpuBus->MapRange(this, 0, 0xFFFF, MAP_READ | MAP_WRITE, 0x5000, 0xFFFF);
    // Nametables ($3000-$3EFF repeats $2000-$2EFF) as $2000-$2FFF.
    m_ppuBus->MapRange(this, 0x2000, 0x0FFF, MAP_READ | MAP_WRITE, 0x2000, 0x3FFF);
    m_ppuBus->WatchVideoReads(this);
    JoinTimeline(m_timeline);
    // Comes last because it needs m_cpu and m_apu, and because it fills the window tables that
    // Read indexes.
    Reset();
    return true;
}

void CMMC5MemoryMapper::Reset() {
    m_prgMode = 3;
    m_chrMode = 0;
    m_ramProtect1 = 0;
    m_ramProtect2 = 0;
    m_exramMode = 0;
    m_nametableMapping = 0;
    m_fillTile = 0;
    m_fillAttribute = 0;
    std::memset(m_prgBanks, 0, sizeof m_prgBanks);
    // In program mode 3 this register feeds $E000-$FFFF. Bank $7F, cut down by the ROM's cell
    // mask, is the last 8 KB, so the CPU finds its reset vector there.
    m_prgBanks[4] = 0xFF;
    std::memset(m_chrBanks, 0, sizeof m_chrBanks);
    m_chrUpper = 0;
    m_lastSetB = false;
    m_irqCompare = 0;
    m_irqEnabled = false;
    m_irqPending = false;
    m_inFrame = false;
    m_lineCounter = 0;
    m_multiplicand = 0xFF;
    m_multiplier = 0xFF;
    m_videoReads = VideoReads::NONE;
    m_tallSprites = false;
    m_lastReadAddress = 0;
    m_sameReads = 0;
    m_lastReadNametable = false;
    m_tileAttribute = 0;
    m_splitControl = 0;
    m_splitScroll = 0;
    m_splitBank = 0;
    m_splitY = 0;
    m_tileColumn = 0;
    m_splitTile = false;
    if (m_apu != nullptr) {
        m_sound.Reset(m_apu, m_apu->SoundCycle());
        m_apu->ConnectExpansionSound(&m_sound);
    }
    // Without program ROM there are no cells to point at, so the register values are all that gets
    // reset.
    if (m_prgRom == nullptr) return;
    UpdateProgramWindows();
    UpdateCharacterWindows();
    UpdateIrqLine();
}

// --- Bus accesses ---

uint8_t CMMC5MemoryMapper::Read(CBus* bus, uint16_t address) {
    if (bus == m_cpuBus) {
        if (address >= 0x6000) {
            // $6000 gives slot 0, $8000 slot 1 and $E000 slot 4.
            const int slot = (address >> 13) - 3;
            const uint8_t* cells = m_prgWindows[slot];
            // A RAM bank on a board that has no RAM (a NES 2.0 header can say so).
            if (cells == nullptr) [[unlikely]] return static_cast<uint8_t>(address >> 8);
            const uint8_t value = cells[address & m_prgWindowMasks[slot]];
            if (address >= 0x8000 && address < 0xC000 && m_sound.PcmReadMode()) {
                // In PCM read mode the byte fetched is also the sample, and taking it can change
                // the interrupt request, so the line is worked out again.
                m_sound.PcmRead(value);
                UpdateIrqLine();
            }
            return value;
        }
        return ReadRegister(address);
    }
    const bool sameAddress = address == m_lastReadAddress;
    // Length of the current run of equal addresses, starting at 1. Stopping at 4 lets the test for
    // 3 below succeed only once in a run, however long that run is.
    m_sameReads = sameAddress ? static_cast<uint8_t>(m_sameReads < 4 ? m_sameReads + 1 : 4) : 1;
    const bool previousNametable = m_lastReadNametable;
    m_lastReadAddress = address;
    if (address < 0x2000) {
        // Ends any nametable and attribute pair, so the next nametable read counts as the start of
        // a tile.
        m_lastReadNametable = false;
        return ReadPattern(address);
    }
    m_lastReadNametable = true;
    // Three nametable reads of one address in a row mark the start of a line. With no video reads
    // going on, repeated reads through $2007 must not count.
    if (m_sameReads == 3 && m_videoReads != VideoReads::NONE) DetectLine();
    if (m_videoReads != VideoReads::BACKGROUND) return ReadNametable(address);
    // The background's attribute read comes right after its nametable read
    // (the line-end reads repeat the nametable address): it ends a tile's
    // fetch and counts the tile.
    if (previousNametable && !sameAddress) {
        // This was the attribute read. Clearing the flag keeps a nametable read right after it
        // from being taken for another one.
        m_lastReadNametable = false;
        // Kept from before the increment, because the attribute belongs to the tile just fetched
        // and not to the next.
        const unsigned column = m_tileColumn;
        m_tileColumn = static_cast<uint8_t>(m_tileColumn + 1);
        if (m_splitTile) return SplitAttribute(column);
        // With extended attributes the tile's own palette.
        if (m_exramMode == 1) return static_cast<uint8_t>((m_tileAttribute >> 6) * 0x55);
        return ReadNametable(address);
    }
    // Decided once per tile, at its nametable read; the attribute and pattern reads that follow
    // reuse the answer.
    m_splitTile = InSplit(m_tileColumn);
    // Row 20 of the split at column 5 reads ExRAM cell 2 * 32 + 5 = 69.
    if (m_splitTile) return m_exram[(m_splitY >> 3) * 32 + (m_tileColumn & 31)];
    // The ExRAM byte at the tile's own offset is kept for the tile's later reads: bits 6-7 give
    // its palette, bits 0-5 its pattern bank.
    if (m_exramMode == 1) m_tileAttribute = m_exram[address & 0x3FF];
    return ReadNametable(address);
}

bool CMMC5MemoryMapper::InSplit(unsigned column) const {
    if ((m_splitControl & 0x80) == 0 || m_exramMode > 1) return false;
    // With a threshold of 10 the split covers columns 0-9 when bit 6 is clear, and columns from 10
    // on when it is set.
    const unsigned threshold = m_splitControl & 0x1F;
    return (m_splitControl & 0x40) != 0 ? column >= threshold : column < threshold;
}

uint8_t CMMC5MemoryMapper::SplitAttribute(unsigned column) const {
    column &= 31;
    // Each byte covers 4 by 4 tiles, two bits for each 2 by 2 quarter. Split row 100 at column 6
    // reads cell $3C0 + 3 * 8 + 1 = $3D9 and takes bits 2-3.
    const uint8_t attribute = m_exram[0x3C0 + (m_splitY >> 5) * 8 + (column >> 2)];
    const unsigned shift = ((m_splitY >> 4) & 1) * 4 + ((column >> 1) & 1) * 2;
    // The PPU picks two bits by its own address: all four quarters agree.
    return static_cast<uint8_t>(((attribute >> shift) & 3) * 0x55);
}

void CMMC5MemoryMapper::Write(CBus* bus, uint16_t address, uint8_t value) {
    if (bus == m_cpuBus) {
        if (address >= 0x6000) {
            const int slot = (address >> 13) - 3;
            // ROM slots and slots with nothing behind them have the flag clear, so the null window
            // of an empty slot is never written through.
            if (m_prgWindowRam[slot] && ProgramRamWritable()) m_prgWindows[slot][address & 0x1FFF] = value;
            return;
        }
        // A register may change what the PPU's owed dots read.
        m_timeline->CatchUpVideo();
        WriteRegister(address, value);
        return;
    }
    if (address < 0x2000) {
        if (!m_chrRam) return;
        // Outside rendering the set written last is the one read and written.
        uint8_t* const* windows = m_tallSprites && m_lastSetB ? m_chrWindowsB : m_chrWindowsA;
        windows[(address >> 10) & 7][address & m_chrWindowMask] = value;
        return;
    }
    // Two bits for each 1 KB nametable. A mapping of $44 gives sources 0, 1, 0, 1 for $2000,
    // $2400, $2800 and $2C00, and sources 0 and 1 are the two halves of the console's nametable
    // RAM.
    const unsigned source = (m_nametableMapping >> (2 * ((address >> 10) & 3))) & 3;
    switch (source) {
    case 0:
    case 1:
        m_ciram->Data()[source * 0x400 + (address & 0x3FF)] = value;
        break;
    case 2:
        // In ExRAM modes 2 and 3 a PPU write is dropped, just as ReadNametable returns 0 there.
        if (m_exramMode <= 1) m_exram[address & 0x3FF] = value;
        break;
    default:
        break;
    }
}

const uint8_t* CMMC5MemoryMapper::StoredBytes(CBus* bus, uint16_t address) {
    if (bus != m_cpuBus || address < 0x6000) return nullptr;
    const int slot = (address >> 13) - 3;
    // At least 16 cells in a row must be there to be handed out. An empty slot has a mask of 0 and
    // fails here as well, which keeps its null window from being indexed below.
    if ((m_prgWindowMasks[slot] & 0xF) != 0xF) return nullptr;
    // In PCM read mode the board sees every read of $8000-$BFFF.
    if (address >= 0x8000 && address < 0xC000 && m_sound.PcmReadMode()) return nullptr;
    return &m_prgWindows[slot][address & m_prgWindowMasks[slot]];
}

uint8_t* CMMC5MemoryMapper::WritableBytes(CBus* bus, uint16_t address) {
    if (bus != m_cpuBus || address < 0x6000) return nullptr;
    const int slot = (address >> 13) - 3;
    // Refused while the RAM is protected, so direct writes obey the same rule as Write.
    if (!m_prgWindowRam[slot] || !ProgramRamWritable()) return nullptr;
    return &m_prgWindows[slot][address & 0x1FFF];
}

void CMMC5MemoryMapper::VideoReadsShown(CBus*, VideoReads reads) {
    const VideoReads before = m_videoReads;
    m_videoReads = reads;
    // The change from sprite to background fetches happens near the end of a line, before the next
    // line is drawn.
    if (reads == VideoReads::BACKGROUND && before == VideoReads::SPRITES) {
        // The next line's first two tiles come now. The split's row starts
        // at $5201 with the frame and moves on a row a line, 239 to 0.
        m_tileColumn = 0;
        if (!m_inFrame) {
            m_splitY = m_splitScroll;
        } else {
            // A row of 239 goes to 0. A start above that, such as 250, counts on to 255 and then
            // wraps to 0 in the byte.
            m_splitY = static_cast<uint8_t>(m_splitY == 239 ? 0 : m_splitY + 1);
        }
    }
    if (reads != VideoReads::NONE) return;
    // No reads for a while: the frame has ended, and a run of equal reads
    // starts afresh.
    m_inFrame = false;
    m_sameReads = 0;
}

// --- Registers ---

uint8_t CMMC5MemoryMapper::ReadRegister(uint16_t address) {
    if (address >= EXRAM_FIRST) {
        // ExRAM is readable by the CPU in modes 2 and 3 only; otherwise the address's high byte
        // comes back, $5C for $5C10.
        if (m_exramMode >= 2) return m_exram[address - EXRAM_FIRST];
        return static_cast<uint8_t>(address >> 8);
    }
    switch (address) {
    case 0x5204: {
        // Owed dots may start a line or end the frame, so both flags are brought up to date before
        // they are read.
        m_timeline->CatchUpVideo();
        const uint8_t status = static_cast<uint8_t>((m_irqPending ? IRQ_PENDING : 0) | (m_inFrame ? IN_FRAME : 0));
        // The read acknowledges the request.
        m_irqPending = false;
        UpdateIrqLine();
        // PushDeadline gives no deadline while a request is pending, so it has to run again now
        // that the request is gone.
        PushDeadline();
        return status;
    }
    case 0x5010: {
        const uint8_t status = m_sound.ReadPcmStatus();
        UpdateIrqLine();
        return status;
    }
    case 0x5015: return m_sound.ReadStatus();
    // The low byte of the 16-bit product, with the high byte at $5206: $FF times $FF is $FE01,
    // read back as $01 and $FE.
    case 0x5205: return static_cast<uint8_t>(m_multiplicand * m_multiplier);
    case 0x5206: return static_cast<uint8_t>((m_multiplicand * m_multiplier) >> 8);
    default: return static_cast<uint8_t>(address >> 8);
    }
}

void CMMC5MemoryMapper::WriteRegister(uint16_t address, uint8_t value) {
    if (address >= EXRAM_FIRST) {
        WriteExram(static_cast<uint16_t>(address - EXRAM_FIRST), value);
        return;
    }
    // The whole range up to $5015 goes to the sound unit, which sorts out the addresses itself.
    if (address <= 0x5015) {
        const bool readMode = m_sound.PcmReadMode();
        m_sound.Write(address, value);
        // Read mode takes $8000-$BFFF's reads from the kept cells, and a
        // request may be enabled or disabled.
        if (m_sound.PcmReadMode() != readMode) m_cpuBus->NoteMapChange();
        UpdateIrqLine();
        return;
    }
    if (address >= 0x5113 && address <= 0x5117) {
        // $5113 is entry 0, for the RAM at $6000, and $5117 is entry 4, for the window ending at
        // $FFFF.
        m_prgBanks[address - 0x5113] = value;
        UpdateProgramWindows();
        return;
    }
    if (address >= 0x5120 && address <= 0x512B) {
        // The upper bits are taken from $5130 at the moment of this write, so $5130 has to be
        // written first. Upper bits 2 with value $34 store bank $234; a later $5130 write leaves
        // stored banks alone.
        m_chrBanks[address - 0x5120] = static_cast<uint16_t>(m_chrUpper << 8 | value);
        // Remembers which set was written last: $5120-$5127 is set A and $5128-$512B set B.
        // Outside rendering, tall sprites make that set the visible one.
        m_lastSetB = address >= 0x5128;
        UpdateCharacterWindows();
        return;
    }
    switch (address) {
    case 0x5100:
        m_prgMode = value & 3;
        UpdateProgramWindows();
        break;
    case 0x5101:
        m_chrMode = value & 3;
        UpdateCharacterWindows();
        break;
    case 0x5102:
    case 0x5103:
        (address == 0x5102 ? m_ramProtect1 : m_ramProtect2) = value & 3;
        // The RAM windows' cells are handed out for writes only while
        // they take them.
        m_cpuBus->NoteMapChange();
        break;
    // This and the plain stores below need no window update, since the PPU read paths look at
    // these values on each access.
    case 0x5104: m_exramMode = value & 3; break;
    case 0x5105: m_nametableMapping = value; break;
    case 0x5106: m_fillTile = value; break;
    case 0x5107: m_fillAttribute = value & 3; break;
    case 0x5130: m_chrUpper = value & 3; break;
    case 0x5200: m_splitControl = value; break;
    case 0x5201: m_splitScroll = value; break;
    case 0x5202: m_splitBank = value; break;
    case 0x5203:
        m_irqCompare = value;
        PushDeadline();
        break;
    case 0x5204:
        // Disabling keeps a pending request, so enabling again before it is acknowledged raises
        // the line at once.
        m_irqEnabled = (value & 0x80) != 0;
        UpdateIrqLine();
        PushDeadline();
        break;
    case 0x5205: m_multiplicand = value; break;
    case 0x5206: m_multiplier = value; break;
    default: break;
    }
}

void CMMC5MemoryMapper::WriteExram(uint16_t offset, uint8_t value) {
    switch (m_exramMode) {
    case 0:
    case 1:
        // As a nametable or attributes ExRAM takes the CPU's writes while
        // the PPU renders; at other times a write stores 0.
        m_exram[offset] = m_inFrame ? value : 0;
        break;
    // Mode 2 is plain CPU memory. Mode 3 falls to the default, where the write is ignored.
    case 2: m_exram[offset] = value; break;
    default: break;
    }
}

// --- Windows ---

uint32_t CMMC5MemoryMapper::RamBank(uint8_t bank) const {
    const uint32_t banks = m_prgRam->m_size / (8 * KB);
    // With two 8 KB banks, bit 2 of the number chooses between them: 0-3 give the first and 4-7
    // the second. Other sizes wrap, so with four banks number 5 gives bank 1.
    if (banks == 2) return (bank >> 2) & 1;
    return banks == 0 ? 0 : (bank & 7) % banks;
}

void CMMC5MemoryMapper::MapProgramSlot(int slot, uint8_t bank, bool rom) {
    // RamBank reads m_prgRam without a check, so a missing RAM has to be dealt with before it is
    // called.
    if (!rom && m_prgRam == nullptr) {
        // Nothing answers: reads float, writes are lost.
        m_prgWindows[slot] = nullptr;
        m_prgWindowRam[slot] = false;
        m_prgWindowMasks[slot] = 0;
        return;
    }
    uint8_t* cells;
    if (rom) {
        // Bit 7 only tells ROM from RAM and is dropped. Bank $FF becomes $7F, at offset $FE000,
        // which a 256 KB ROM's mask of $3FFFF turns into $3E000, its last 8 KB.
        cells = m_prgRom->Data() + ((static_cast<uint32_t>(bank & 0x7F) * 8 * KB) & m_prgRom->m_cellMask);
    } else {
        cells = m_prgRam->Data() + ((RamBank(bank) * 8 * KB) & m_prgRam->m_cellMask);
    }
    m_prgWindows[slot] = cells;
    m_prgWindowRam[slot] = !rom;
    // A ROM smaller than 8 KB repeats within the window. RAM keeps the full 13 bits, the same mask
    // Write and WritableBytes use.
    m_prgWindowMasks[slot] = static_cast<uint16_t>(rom ? 0x1FFF & m_prgRom->m_cellMask : 0x1FFF);
}

void CMMC5MemoryMapper::UpdateProgramWindows() {
    const uint8_t* banks = m_prgBanks;
    // $6000-$7FFF is RAM in every mode, whatever bit 7 of its register says.
    MapProgramSlot(0, banks[0], false);
    const auto isRom = [](uint8_t bank) { return (bank & 0x80) != 0; };
    switch (m_prgMode) {
    case 0:
        // One 32 KB bank: the low two bits are replaced by the slot's place, so $FF gives banks
        // $7C-$7F.
        for (int i = 0; i < 4; ++i) MapProgramSlot(1 + i, static_cast<uint8_t>((banks[4] & 0x7C) + i), true);
        break;
    case 1:
        for (int i = 0; i < 2; ++i) {
            // A 16 KB bank made of two slots: $85 gives $84 and $85, and both are ROM because the
            // type comes from the register itself.
            MapProgramSlot(1 + i, static_cast<uint8_t>((banks[2] & 0xFE) + i), isRom(banks[2]));
            MapProgramSlot(3 + i, static_cast<uint8_t>((banks[4] & 0x7E) + i), true);
        }
        break;
    case 2:
        for (int i = 0; i < 2; ++i) {
            MapProgramSlot(1 + i, static_cast<uint8_t>((banks[2] & 0xFE) + i), isRom(banks[2]));
        }
        MapProgramSlot(3, banks[3], isRom(banks[3]));
        MapProgramSlot(4, banks[4], true);
        break;
    default:
        // Each slot has its own register here. The last one is ROM whatever its bit 7 says, so the
        // CPU's vectors are never mapped to RAM.
        for (int i = 1; i <= 3; ++i) MapProgramSlot(i, banks[i], isRom(banks[i]));
        MapProgramSlot(4, banks[4], true);
        break;
    }
    // The CPU may hold on to program cells it fetched from.
    m_cpuBus->NoteMapChange();
}

void CMMC5MemoryMapper::UpdateCharacterWindows() {
    const auto cells = [this](uint32_t kilobyte) {
        return m_chrMemory->Data() + ((kilobyte * KB) & m_chrMemory->m_cellMask);
    };
    // Character memory smaller than 1 KB would repeat inside each window.
    m_chrWindowMask = static_cast<uint16_t>(0x3FF & m_chrMemory->m_cellMask);
    const uint16_t* a = m_chrBanks;
    const uint16_t* b = m_chrBanks + 8;
    // Works out each 1 KB window for both sets. The register at the end of a group holds the bank,
    // counted in units of the group's size. In mode 2, window 5 takes a[5] * 2 + 1 for set A and
    // b[1] * 2 + 1 for set B. Set B has only four registers, so outside mode 0 its upper 4 KB
    // repeats the lower.
    for (uint32_t window = 0; window < 8; ++window) {
        uint32_t bankA;
        uint32_t bankB;
        const uint32_t inB = window & 3;
        switch (m_chrMode) {
        case 0:
            bankA = a[7] * 8u + window;
            bankB = b[3] * 8u + window;
            break;
        case 1:
            bankA = a[window < 4 ? 3 : 7] * 4u + inB;
            bankB = b[3] * 4u + inB;
            break;
        case 2:
            bankA = a[(window & 6) + 1] * 2u + (window & 1);
            bankB = b[(inB & 2) + 1] * 2u + (window & 1);
            break;
        default:
            bankA = a[window];
            bankB = b[inB];
            break;
        }
        m_chrWindowsA[window] = cells(bankA);
        m_chrWindowsB[window] = cells(bankB);
    }
}

// --- PPU reads ---

uint8_t CMMC5MemoryMapper::ReadPattern(uint16_t address) {
    if (m_videoReads == VideoReads::BACKGROUND && m_splitTile) {
        // The split's 4 KB bank, at the split's own row of the tile.
        const uint32_t offset = (address & 0x0FF8u) | (m_splitY & 7u);
        // The offset keeps the tile number and plane from the address but swaps the PPU's row for
        // the split's, so the split scrolls vertically on its own.
        return m_chrMemory->Data()[(m_splitBank * 4 * KB + offset) & m_chrMemory->m_cellMask];
    }
    if (m_videoReads == VideoReads::BACKGROUND && m_exramMode == 1) {
        // The tile's own 4 KB bank, its upper bits from $5130.
        const uint32_t bank = static_cast<uint32_t>(m_chrUpper) << 6 | (m_tileAttribute & 0x3F);
        // The tile's bank replaces address bit 12, so the PPU's choice of background pattern table
        // has no effect. Upper bits 2 and attribute bits 5 give 4 KB bank 133.
        return m_chrMemory->Data()[(bank * 4 * KB + (address & 0x0FFF)) & m_chrMemory->m_cellMask];
    }
    bool setB = false;
    // With 8x8 sprites everything reads set A; the two sets are told apart only for tall sprites.
    if (m_tallSprites) {
        switch (m_videoReads) {
        case VideoReads::BACKGROUND: setB = true; break;
        case VideoReads::SPRITES: setB = false; break;
        default: setB = m_lastSetB; break;
        }
    }
    uint8_t* const* windows = setB ? m_chrWindowsB : m_chrWindowsA;
    return windows[(address >> 10) & 7][address & m_chrWindowMask];
}

uint8_t CMMC5MemoryMapper::ReadNametable(uint16_t address) {
    const unsigned source = (m_nametableMapping >> (2 * ((address >> 10) & 3))) & 3;
    const unsigned offset = address & 0x3FF;
    switch (source) {
    case 0:
    case 1: return m_ciram->Data()[source * 0x400 + offset];
    // In modes 2 and 3 ExRAM does not serve as a nametable and reads as 0.
    case 2: return m_exramMode <= 1 ? m_exram[offset] : 0;
    default:
        // The fill tile everywhere, its palette in every attribute quarter.
        return offset < 0x3C0 ? m_fillTile : static_cast<uint8_t>(m_fillAttribute * 0x55);
    }
}

void CMMC5MemoryMapper::DetectLine() {
    // The first line found after a break starts the frame: it counts as 0, drops an old request
    // and is not compared.
    if (!m_inFrame) {
        m_inFrame = true;
        m_lineCounter = 0;
        m_irqPending = false;
    } else {
        ++m_lineCounter;
        // The count goes up before it is compared, so a value of 1 requests at the frame's second
        // line start. The request is recorded even while disabled; UpdateIrqLine decides whether
        // the CPU sees it.
        if (m_lineCounter == m_irqCompare) m_irqPending = true;
    }
    UpdateIrqLine();
}

void CMMC5MemoryMapper::UpdateIrqLine() {
    // The scanline and PCM requests share one line, so it is always set from both; clearing one
    // must not let go of the other.
    if (m_cpu != nullptr) m_cpu->m_irqHeld = (m_irqPending && m_irqEnabled) || m_sound.PcmIrqLine();
}

// --- The scanline interrupt ---

void CMMC5MemoryMapper::PushDeadline() {
    // No request can newly arise while disabled or already pending, and a compare value of 0 is
    // treated as never matching.
    if (!m_irqEnabled || m_irqPending || m_irqCompare == 0 || m_timeline == nullptr) {
        PushDeadlineCycle(CTimeline::NEVER);
        return;
    }
    // Line starts still to come before the count meets $5203: within this
    // frame, or else the next frame's first (which counts 0) and as many.
    const int32_t lines = m_inFrame && m_irqCompare > m_lineCounter ? m_irqCompare - m_lineCounter : m_irqCompare + 1;
    // The first line start may come on the next dot. At count 10 with a compare value of 12 two
    // starts remain, giving 1 + 340 = 341 dots; outside a frame it takes 13, giving 1 + 12 * 340 =
    // 4081.
    PushDeadlineCycle(m_timeline->CycleOwingDots(1 + (lines - 1) * MIN_DOTS_BETWEEN_LINES));
}

void CMMC5MemoryMapper::CatchUpForPoll() {
    // Runs first because the owed dots can advance the line count the deadline is measured from.
    m_timeline->CatchUpVideo();
    PushDeadline();
}

// --- Save states ---

void CMMC5MemoryMapper::SaveState(CStateWriter& state) const {
    // LoadState reads the fields back in exactly this order, so a change to either list has to be
    // made in both. The window pointers are left out because the registers determine them.
    state.Tag("MMC5");
    for (uint8_t value : {m_prgMode, m_chrMode, m_ramProtect1, m_ramProtect2, m_exramMode, m_nametableMapping,
                          m_fillTile, m_fillAttribute, m_chrUpper, m_irqCompare, m_lineCounter, m_multiplicand,
                          m_multiplier, m_sameReads, m_tileAttribute, m_splitControl, m_splitScroll, m_splitBank,
                          m_splitY, m_tileColumn}) {
        state.U8(value);
    }
    state.Bytes(m_prgBanks, sizeof m_prgBanks);
    for (uint16_t bank : m_chrBanks) state.U16(bank);
    for (bool value : {m_lastSetB, m_irqEnabled, m_irqPending, m_inFrame, m_tallSprites, m_lastReadNametable,
                       m_splitTile}) {
        state.Bool(value);
    }
    state.U8(static_cast<uint8_t>(m_videoReads));
    state.U16(m_lastReadAddress);
    state.Bytes(m_exram, sizeof m_exram);
    m_sound.SaveState(state);
}

bool CMMC5MemoryMapper::LoadState(CStateReader& state) {
    if (!state.Tag("MMC5")) return false;
    for (uint8_t* value : {&m_prgMode, &m_chrMode, &m_ramProtect1, &m_ramProtect2, &m_exramMode, &m_nametableMapping,
                           &m_fillTile, &m_fillAttribute, &m_chrUpper, &m_irqCompare, &m_lineCounter, &m_multiplicand,
                           &m_multiplier, &m_sameReads, &m_tileAttribute, &m_splitControl, &m_splitScroll,
                           &m_splitBank, &m_splitY, &m_tileColumn}) {
        *value = state.U8();
    }
    state.Bytes(m_prgBanks, sizeof m_prgBanks);
    for (uint16_t& bank : m_chrBanks) bank = state.U16();
    for (bool* value : {&m_lastSetB, &m_irqEnabled, &m_irqPending, &m_inFrame, &m_tallSprites, &m_lastReadNametable,
                        &m_splitTile}) {
        *value = state.Bool();
    }
    // Held as a plain number until the range check below has passed, and only then turned into the
    // enumeration.
    const uint8_t reads = state.U8();
    m_lastReadAddress = state.U16();
    state.Bytes(m_exram, sizeof m_exram);
    if (!m_sound.LoadState(state)) state.Fail();
    // Fields with fewer bits than their bytes must hold what a register
    // write could have left there.
    if (m_prgMode > 3 || m_chrMode > 3 || m_ramProtect1 > 3 || m_ramProtect2 > 3 || m_exramMode > 3 ||
        m_fillAttribute > 3 || m_chrUpper > 3 || m_sameReads > 4 || reads > static_cast<uint8_t>(VideoReads::SPRITES) ||
        m_lastReadAddress > 0x2FFF) {
        // The address limit is $2FFF because Install maps $2000-$3FFF onto $2000-$2FFF, so Read
        // cannot have stored more.
        state.Fail();
    }
    for (uint16_t bank : m_chrBanks) {
        // Two upper bits and eight lower ones make ten, so $3FF is the highest bank a register
        // write can store.
        if (bank > 0x3FF) state.Fail();
    }
    if (!state.Ok()) return false;
    m_videoReads = static_cast<VideoReads>(reads);
    // The pointers still show the banks from before the load. Rebuilding them also notes a map
    // change on the CPU bus, so program cells it held on to are dropped.
    UpdateProgramWindows();
    UpdateCharacterWindows();
    UpdateIrqLine();
    return true;
}
