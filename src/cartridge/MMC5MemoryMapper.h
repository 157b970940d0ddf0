#pragma once

#include <cstdint>

#include "cartridge/Board.h"
#include "cartridge/MMC5Sound.h"
#include "system/Timeline.h"

class C6502;
class CAPU;

// Mapper 5 (MMC5, the ExROM boards). Registers at CPU $5000-$5FFF:
// - program: $5100 mode (0: 32 KB, 1: 16+16, 2: 16+8+8, 3: four 8 KB
//   windows), $5113 the 8 KB RAM bank at $6000, $5114-$5117 the banks of
//   $8000-$FFFF (bit 7 set: ROM, clear: RAM; $E000 is always ROM); RAM takes
//   writes only while $5102 holds 2 and $5103 1 in their low two bits;
// - character: $5101 mode (8, 4, 2 or 1 KB windows), $5120-$5127 set A,
//   $5128-$512B set B (4 KB shown in both halves), $5130 the upper two bits
//   of a bank written after it. With 8x8 sprites set A serves every read;
//   with 8x16 sprites the sprite fetches read set A, the background's set B,
//   and reads outside rendering the set written last;
// - nametables: $5105 gives each of the four its source (CIRAM page 0 or 1,
//   ExRAM, or the fill tile $5106 with the fill palette $5107);
// - ExRAM: 1 KB at $5C00-$5FFF, $5104 mode 0 nametable, 1 extended
//   attributes (each background tile's palette and 4 KB character bank from
//   the ExRAM byte of its nametable cell), 2 plain RAM, 3 read-only RAM;
// - the scanline interrupt: $5203 the line to request on, $5204 enable
//   (write) and status (read: bit 7 a request stands, bit 6 in frame);
// - the vertical split: $5200 enable (bit 7), side (bit 6: right) and the
//   tile column it starts or ends at, $5201 its vertical scroll, $5202 its
//   4 KB character bank; its tiles come from ExRAM (modes 0 and 1) at its
//   own row, which starts with the frame and moves on a row a line;
// - the multiplier: $5205 * $5206, the product read back there;
// - sound: two squares and a PCM channel (MMC5Sound.h), $5000-$5015; in
//   PCM read mode the board sees the CPU's reads of $8000-$BFFF.
// Up to 64 KB of program RAM; the nametables are the board's.
class CMMC5MemoryMapper final : public CBoard, public CInterruptSource {
public:
    // The board sees every PPU read, so its character cells are not handed out.
    CMMC5MemoryMapper() { m_watchesCharacterReads = true; }
    // The APU no longer plays the board's sound.
    ~CMMC5MemoryMapper() override;

    // --- Lifecycle ---

    // The nametables are the board's; program RAM is 64 KB for an iNES
    // header (enough for every ExROM board, whose own sizes the header
    // cannot tell), the NES 2.0 header's size, at least 8 KB, otherwise.
    void ConfigureCartridge() override;
    // Maps the board over CPU $5000-$FFFF and PPU $0000-$3FFF and watches
    // what the PPU's reads are for (and its sprite height).
    bool Install() override;
    // Program mode 3 with $5117 at $FF (the last bank at $E000), every other
    // register 0, nametables on CIRAM page 0, no request, not in frame; the
    // sound silent and connected to the APU (whose reset came first).
    void Reset() override;

    // Save states: every register, ExRAM, the line detector, the split and
    // the sound.
    void SaveState(CStateWriter& state) const override;
    bool LoadState(CStateReader& state) override;

    // --- Bus accesses ---

    // CPU: registers, ExRAM, program windows. PPU: the character set the
    // fetch calls for and the nametable source of each quarter; three reads
    // of one nametable address in a row (the two at a line's end and the
    // next line's first) mark the start of a rendered line.
    uint8_t Read(CBus* bus, uint16_t address) override;
    // CPU: registers and RAM windows (when unprotected). PPU: character RAM,
    // CIRAM and ExRAM (in modes 0 and 1) nametables.
    void Write(CBus* bus, uint16_t address, uint8_t value) override;
    // The CPU's program windows; nothing on the PPU bus.
    const uint8_t* StoredBytes(CBus* bus, uint16_t address) override;
    // The CPU's RAM windows while writes are let in.
    uint8_t* WritableBytes(CBus* bus, uint16_t address) override;
    // Which fetches the PPU's reads are: sprite or background patterns, or
    // none (vertical blank or rendering off, which ends the frame).
    void VideoReadsShown(CBus* bus, VideoReads reads) override;
    // $2000's sprite height.
    void SpriteHeightShown(CBus*, bool tall) override { m_tallSprites = tall; }

    // --- The scanline interrupt (the contract is in system/Timeline.h) ---

    // Never while disabled, a request stands or $5203 is 0; else a line
    // start at least 340 dots after another per line still to count.
    void PushDeadline() override;
    void CatchUpForPoll() override;

    // The squares and the PCM channel.
    CMMC5Sound m_sound;

    static constexpr uint32_t EXRAM_BYTES = 1024;
    static constexpr int MAX_PRG_RAM_BANKS = 8;

private:
    // --- Registers ---

    uint8_t ReadRegister(uint16_t address);
    void WriteRegister(uint16_t address, uint8_t value) override;
    void WriteExram(uint16_t offset, uint8_t value);

    // --- Windows ---

    // Points the five CPU windows ($6000-$FFFF) at the banks the program
    // mode and $5113-$5117 select.
    void UpdateProgramWindows();
    // Points both character sets' eight 1 KB windows at their banks.
    void UpdateCharacterWindows();
    // Window `slot` (0: $6000 ... 4: $E000) on 8 KB bank `bank` of ROM (bit
    // 7 set) or RAM.
    void MapProgramSlot(int slot, uint8_t bank, bool rom);
    bool ProgramRamWritable() const { return (m_ramProtect1 & 3) == 2 && (m_ramProtect2 & 3) == 1; }
    // The 8 KB RAM bank a bank number names: 16 KB boards are two 8 KB
    // chips, bit 2 choosing between them; otherwise the low bits.
    uint32_t RamBank(uint8_t bank) const;

    // --- PPU reads ---

    uint8_t ReadNametable(uint16_t address);
    uint8_t ReadPattern(uint16_t address);
    // A line start: the first in a frame counts 0, every next one counts up
    // and requests when the count meets $5203.
    void DetectLine();
    // Whether background tile `column` (0 the first the line shows) is the split's.
    bool InSplit(unsigned column) const;
    // The split's palette of tile `column` in all four quarters of a byte.
    uint8_t SplitAttribute(unsigned column) const;
    // The CPU's interrupt line as the request and the enable say.
    void UpdateIrqLine();

    C6502* m_cpu = nullptr;
    CAPU* m_apu = nullptr;
    CMemory* m_ciram = nullptr;

    uint8_t m_prgMode = 3;
    uint8_t m_chrMode = 0;
    uint8_t m_ramProtect1 = 0;
    uint8_t m_ramProtect2 = 0;
    uint8_t m_exramMode = 0;
    uint8_t m_nametableMapping = 0;
    uint8_t m_fillTile = 0;
    uint8_t m_fillAttribute = 0;
    // $5113-$5117.
    uint8_t m_prgBanks[5] = {};
    // $5120-$512B with the upper bits $5130 held when each was written.
    uint16_t m_chrBanks[12] = {};
    uint8_t m_chrUpper = 0;
    // The set last written: B ($5128-$512B) or A.
    bool m_lastSetB = false;
    uint8_t m_irqCompare = 0;
    bool m_irqEnabled = false;
    bool m_irqPending = false;
    bool m_inFrame = false;
    uint8_t m_lineCounter = 0;
    uint8_t m_multiplicand = 0xFF;
    uint8_t m_multiplier = 0xFF;
    uint8_t m_exram[EXRAM_BYTES] = {};

    // What the PPU tells.
    VideoReads m_videoReads = VideoReads::NONE;
    bool m_tallSprites = false;
    // The line detector: the last PPU read's address and how many reads in
    // a row had it (counted to 4: only the third is a line start); whether
    // that read was a nametable cell's.
    uint16_t m_lastReadAddress = 0;
    uint8_t m_sameReads = 0;
    bool m_lastReadNametable = false;
    // The ExRAM byte of the background tile being fetched (extended attributes).
    uint8_t m_tileAttribute = 0;
    // $5200-$5202, the split's row on this line, the background tiles the
    // line has fetched, and whether the tile being fetched is the split's.
    uint8_t m_splitControl = 0;
    uint8_t m_splitScroll = 0;
    uint8_t m_splitBank = 0;
    uint8_t m_splitY = 0;
    uint8_t m_tileColumn = 0;
    bool m_splitTile = false;

    // The cells of each window, kept in step with the registers.
    uint8_t* m_prgWindows[5] = {};
    bool m_prgWindowRam[5] = {};
    // The offsets a window reaches: smaller than the window for a ROM that is.
    uint16_t m_prgWindowMasks[5] = {};
    uint16_t m_chrWindowMask = 0;
    uint8_t* m_chrWindowsA[8] = {};
    uint8_t* m_chrWindowsB[8] = {};
    bool m_chrRam = false;
};
