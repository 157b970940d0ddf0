#pragma once

#include <cstdint>
#include <cstring>

#include "ppu/ColourTable.h"
#include "system/PageCells.h"
#include "system/SystemComponent.h"
#include "system/Timeline.h"

class C6502;
class CBus;
class CRenderer;
struct CPPUTestAccess;

// One sprite picked for a line: what the pixel step needs to draw it.
struct SpriteSlot {
    uint8_t isSpriteZero;
    // Row within the sprite (0-7 or 0-15), already mirrored for vertical flip.
    uint8_t row;
    uint8_t tile;
    uint8_t x;
    uint8_t patternLow;
    uint8_t patternHigh;
    uint8_t palette;
    uint8_t flipHorizontal;
    // 1 when the sprite is drawn in front of the background.
    uint8_t inFront;
};

// The picture processing unit: the eight CPU-side registers, the VRAM port
// with its palette RAM, and dot-by-dot rendering into the frame buffer the
// video output lends. The colours a palette byte names are in ColourTable.h.
//
// A frame is 262 lines of 341 dots: vertical blank on lines 0-19 (the
// flags fall at the last dot of line 19), the pre-render line 20, visible
// lines 21-260 (screen row = line - 21) and the post-render line 261, at
// whose last dot vertical blank begins.
class CPPU final : public CSystemComponent, public CTimelineUnit, public CInterruptSource {
public:
    static constexpr int DOTS_PER_LINE = 341;
    static constexpr int LINES_PER_FRAME = 262;  // from line 0 on; PAL has 50 more before it
    static constexpr int LAST_VBLANK_LINE = 19;
    static constexpr int PRE_RENDER_LINE = 20;
    static constexpr int FIRST_VISIBLE_LINE = 21;
    static constexpr int LAST_VISIBLE_LINE = 260;
    static constexpr int POST_RENDER_LINE = 261;
    static constexpr int LAST_DOT = 340;
    static constexpr int PAL_FIRST_VBLANK_LINE = -50;

    static constexpr uint8_t STATUS_VBLANK = 0x80;
    static constexpr uint8_t STATUS_SPRITE_ZERO_HIT = 0x40;
    static constexpr uint8_t STATUS_SPRITE_OVERFLOW = 0x20;
    // The bits of a sprite's attribute byte that OAM holds.
    static constexpr uint8_t OAM_ATTRIBUTE_BITS = 0xE3;

    // --- Lifecycle (PPU.cpp) ---

    // No buffer is lent yet.
    CPPU();
    // Looks up the PPU bus, the CPU and the video output, re-initialises the
    // output (which lends a fresh frame buffer) and puts the PPU at line 0,
    // dot 0 with $2000 and $2001 at $00: no NMI and no rendering until the
    // program writes them. OAM, palette RAM, the read buffer and the fetch
    // latches keep their contents.
    void Reset() override;

    // Save states: every register, counter and latch, and the rows of the
    // picture in progress drawn so far (PPUState.cpp; see CSystemComponent).
    void SaveState(CStateWriter& state) const override;
    bool LoadState(CStateReader& state) override;
    // The video output lends the picture the PPU draws into, `pitch` pixels
    // from one row to the next; null sends the pixels nowhere.
    void LendFrameBuffer(uint32_t* pixels, int pitch) {
        m_frameBuffer = pixels;
        m_framePitch = pitch;
    }

    // --- CPU-side registers $2000-$2007 (PPURegisters.cpp) ---

    // The I/O latch between the PPU's registers and the CPU's data bus. A
    // write to any register ($2000-$2007, DMA's $2004 writes included) fills
    // it; a read drives the bits its register defines and refreshes them
    // there, and answers the rest from the latch. A bit not refreshed with
    // a 1 for about 600 ms decays to 0.
    void DriveIoLatch(uint8_t value) {
        m_ioLatch = value;
        m_ioLatchFrame[IO_LATCH_WHOLE] = m_frameCount;
    }
    // A read of a write-only register ($2000, $2001, $2003, $2005, $2006):
    // the latch as it stands.
    uint8_t ReadIoLatch() const { return m_ioLatch; }

    // $2000. Takes effect at once; setting the NMI bit while the
    // vertical-blank flag is up requests an NMI at once (the CPU takes it
    // after its next instruction), unless the flag falls on the next dot;
    // clearing it on the dot the flag rose or the next withdraws that
    // frame's NMI, which the CPU has not seen yet. Bits 0-1 go to the
    // temporary nametable select only.
    void WriteControl(uint8_t value);
    // $2001. Everything takes effect from the next dot on, even in the
    // middle of a line: the show bits pick the dot step, greyscale and colour
    // emphasis change the colours of the picture and of the backdrop.
    void WriteMask(uint8_t value);
    // $2002 read: the status as it stood in bits 7-5, the I/O latch in bits
    // 4-0; the read clears the vertical-blank flag and the write toggle, the
    // sprite flags stay. Near the flag's rise the read races it: one dot
    // before, it reads clear and neither the flag nor that frame's NMI
    // comes; on the dot it rose or the next, it reads set, clears it and
    // withdraws that frame's NMI.
    uint8_t ReadStatus();
    // $2003: the OAM address.
    void WriteOamAddress(uint8_t value) { m_oamAddress = value; }
    // $2004 read: the OAM byte at the OAM address, which stays. On a
    // visible line with rendering on it is what the sprite circuit reads
    // at the time: $FF while secondary OAM is cleared (dots 1-64), the OAM
    // byte the evaluation reads next (65-256), the secondary OAM byte the
    // sprite fetches read (257-320), the first byte of secondary OAM
    // (321-340 and dot 0).
    uint8_t ReadOamData();
    // $2004 write: the OAM byte at the OAM address; the address then
    // advances, wrapping from 255 to 0. Bits 2-4 of a sprite's attribute
    // byte (byte 2) do not exist: they read back clear.
    void WriteOamData(uint8_t value);
    // $2005, in pairs: fine and coarse X, then coarse and fine Y. A second
    // write of 240-255 gives coarse Y 30 or 31: the rows run on through the
    // attribute area and wrap to 0 without switching nametable.
    void WriteScroll(uint8_t value);
    // $2006, in pairs: high six bits then low byte; the second write copies
    // the temporary address into the current one. Fine X is untouched.
    void WriteAddress(uint8_t value);
    // $2007 write: palette RAM at $3F00-$3FFF, the PPU bus elsewhere; then
    // the address advances by 1 or 32.
    void WriteData(uint8_t value);
    // $2007 read: returns the previous read's byte and buffers this one;
    // then the address advances by 1 or 32. A palette address ($3F00-$3FFF)
    // answers at once with its entry's six bits (bits 7-6 from the I/O
    // latch), while the buffer takes the nametable byte underneath
    // ($2F00-$2FFF).
    uint8_t ReadData();
    // Sprite DMA: the next byte of the copied page, written as $2004 writes
    // it.
    void StoreDmaByte(uint8_t value) {
        DriveIoLatch(value);
        WriteOamData(value);
    }

    // --- Per-dot work (PPUTiming.cpp) ---

    // One PPU dot. The show flags, as they stand, choose the rendering step
    // (bus reads, address updates, sprites) or the idle step (no bus traffic,
    // visible dots show palette entry 0).
    void StepDot() {
        if (m_showBackground || m_showSprites) {
            StepDotRendering();
        } else {
            StepDotIdle();
        }
    }

    // --- Runs of dots and the NMI bound (PPUCatchUp.cpp) ---

    // `count` dots, exactly as `count` calls of StepDot. Only the CPU writes
    // the registers, so the show flags, scroll and palette stand still
    // during the call; runs of dots are done in one go.
    void StepDots(int count) {
        if (m_showBackground || m_showSprites) {
            StepRenderingDots(count);
        } else {
            StepBlankDots(count);
        }
    }
    // A lower bound on the dots from here until the vertical-blank NMI could
    // be requested: the largest int32_t while it is disabled (enabling it
    // takes a register write, which catches up first).
    int32_t DotsBeforeNmi() const;
    // A lower bound on the dots from here through the one that starts
    // vertical blank (the post-render line's last), which finishes the
    // picture: a frame still before its pre-render line's end may lose a dot
    // to the odd-frame skip.
    int32_t DotsBeforeVblank() const;
    // The frames finished since the power-up: one more with every start of
    // vertical blank.
    uint32_t FrameCount() const { return m_frameCount; }

    // --- Catching up with the CPU that runs ahead (PPUCatchUp.cpp; the contract is in system/Timeline.h) ---

    // The dots owed up to the CPU's cycle, then the NMI's deadline. The
    // register operations above that show or change what the dots work with
    // come here first; so do the clock at a slice's end and the mapper's
    // register writes.
    void CatchUp() override;
    // The cycle by which DotsBeforeNmi dots are owed; never while NMI is disabled.
    void PushDeadline() override;
    // At the deadline: the owed dots, then the next deadline.
    void CatchUpForPoll() override;

private:
    friend CPPUTestAccess;

    // --- The I/O latch (PPURegisters.cpp) ---

    // Frames after which a bit of the latch not refreshed has decayed: about
    // 600 ms.
    static constexpr uint32_t IO_LATCH_DECAY_FRAMES = 36;
    // Reads refresh the latch in three groups of bits, each group with the
    // frame of its last refresh: bits 7-6 ($2002), bit 5 ($2002 and palette
    // reads), bits 4-0 (palette reads). A refresh of all eight bits (a
    // write, $2004, $2007 outside the palette) keeps its frame apart, so
    // that it costs one store.
    static constexpr uint8_t IO_LATCH_GROUPS[3] = {0xC0, 0x20, 0x1F};
    static constexpr int IO_LATCH_WHOLE = 3;
    // The bits of `bits` (the union of whole groups) take their values from
    // `value` and are refreshed now.
    void RefreshIoLatch(uint8_t value, uint8_t bits) {
        m_ioLatch = static_cast<uint8_t>((m_ioLatch & ~bits) | (value & bits));
        for (int group = 0; group < 3; ++group)
            if ((bits & IO_LATCH_GROUPS[group]) != 0) m_ioLatchFrame[group] = m_frameCount;
    }
    // At each frame's end: the groups not refreshed for the decay time lose
    // their bits.
    void DecayIoLatch();

    // --- The vertical-blank race (PPURegisters.cpp) ---

    // The PPU has caught up to the dot at which vertical blank would rise,
    // and has not run it.
    bool JustBeforeVblank() const { return m_scanline == POST_RENDER_LINE && m_dot == LAST_DOT; }
    // The next dot run ends vertical blank.
    bool JustBeforeVblankEnds() const { return m_scanline == LAST_VBLANK_LINE && m_dot == LAST_DOT; }

    // --- VRAM address arithmetic (PPURegisters.cpp) ---

    // All five current address fields take the temporary fields' values.
    void CopyTemporaryAddress();
    // Coarse X and the horizontal nametable bit come from the temporary address.
    void CopyHorizontalBits();
    // Fine Y, coarse Y and the vertical nametable bit come from the temporary address.
    void CopyVerticalBits();
    // The next tile column; past column 31 the horizontal nametable flips.
    void IncrementCoarseX() {
        // Coarse X is the address's low five bits: a plain increment unless
        // it wraps, which clears them and flips bit 10.
        if (++m_coarseX == 32) {
            m_coarseX = 0;
            m_nametableX ^= 1;
            m_vramAddress ^= 0x041F;
        } else {
            ++m_vramAddress;
        }
    }
    // The next pixel row; past row 29 of a nametable the vertical nametable
    // flips. Rows 30 and 31 (reachable only through $2006) run on to 31 and
    // then wrap to 0 without a flip, staying inside the nametable.
    void IncrementY();
    // The step after each $2007 access: +1 or +32 on the 15-bit count of the
    // address fields, with the carry out of fine Y lost.
    void AdvanceAddress();
    // Outside rendering the PPU holds the VRAM address on its address lines:
    // a chip watching them (the MMC3's A12) sees each new one.
    void ShowVramAddress();
    // Makes m_vramAddress match the five current address fields.
    void RebuildAddress() {
        m_vramAddress = static_cast<uint16_t>((m_fineY & 3) << 12 | m_nametableY << 11 | m_nametableX << 10 |
                                              m_coarseY << 5 | m_coarseX);
    }
    uint16_t NametableBase() const {
        return static_cast<uint16_t>(0x2000 | m_nametableY << 11 | m_nametableX << 10);
    }
    // Palette RAM's index for an address of $3F00-$3FFF: entry 0 of each
    // sprite palette is the same byte as the background's.
    static int PaletteIndex(uint16_t address) {
        return (address & 3) != 0 ? (address & 0x1F) : (address & 0x0C);
    }

    // --- Frame timing: the two dot steps and the line ends they share (PPUTiming.cpp) ---

    void StepDotRendering();
    void StepDotIdle();
    // StepDots with rendering off (the backdrop and the line events alone)
    // and on; in PPUCatchUp.cpp.
    void StepBlankDots(int count);
    void StepRenderingDots(int count);
    // The step of a line's last dot, in either variant: the next line, the
    // flags' fall after the last vertical-blank line, vertical blank after
    // the post-render line. With rendering off the sprite counts stay.
    template <bool RENDERING>
    void EndLine();
    // The post-render line's last dot: vertical blank begins, the picture
    // goes to the video output.
    void EndOfFrame();
    // Dot NMI_SEEN_DOT of vertical blank's first line, the second after it began:
    // the CPU's edge detector sees the NMI line as it now stands (the flag
    // AND the enable bit), two dots after a $2002 read of the same cycle
    // would have.
    void PassNmiToCpu();
    // Dot `dot` of the pre-render line is its last: dot 340, or 339 on the
    // NTSC frames that drop a dot (every second one, with rendering on).
    bool EndsPreRenderLine(int dot) const {
        return dot == LAST_DOT || (dot == LAST_DOT - 1 && m_isNtsc && m_oddFrame && m_skipDecision != SKIP_NOT);
    }
    // The skip follows rendering as it stood at the pre-render line's dot
    // SKIP_DECISION_DOT: a $2001 write after it comes too late to change it.
    static constexpr int SKIP_DECISION_DOT = 336;
    static constexpr uint8_t SKIP_UNDECIDED = 0;  // rendering as it stands decides
    static constexpr uint8_t SKIP_TAKEN = 1;
    static constexpr uint8_t SKIP_NOT = 2;
    // A $2001 write that turns rendering on or off: past the decision dot
    // on the pre-render line, the first keeps the decision the old state made.
    void KeepSkipDecision(bool wasRendering);
    // Dots m_dot (256 or more) to end - 1 (at most 339) of a visible line:
    // the row step at dot 256, the horizontal copy at 257, the sprite
    // fetches, the first two tiles of the next line.
    void StepLineEnd(int end);
    // Dot `dot` (0-316) of the pre-render line: its tile and sprite
    // fetches, the row step at 256, the horizontal copy at 257 and the
    // vertical copy on each of dots 280-304.
    void StepPreRenderDot(int dot);
    // The same with a board watching what the reads are for, or none.
    template <bool WATCHED>
    void StepLineEndFor(int end);
    // The two reads of the next tile's nametable byte at a line's end (dots
    // 337 and 339), which nothing keeps: made while a board watches what
    // the reads are for (the MMC5 finds line starts by them), not from plain memory.
    void ReadLineEndNametable();
    // The pre-render line's dot 320 (the reads are for the background again)
    // or 336 (the line-end reads) while a board watches: kept out of the
    // dot step, which other boards run without it.
    void ShowPreRenderLineEnd(int dot);
    // Rendering went on or off: a board watching what the reads are for
    // learns what they are from here on.
    void ShowRenderingReads(bool rendering);

    // --- Catching up: where a run of dots must stop (PPUCatchUp.cpp) ---

    // The next dot at or after m_dot, on a line with rendering on, whose
    // step does more than advance (visible lines and dots 0-316 and 320-335
    // of the pre-render line aside).
    int NextRenderingWorkDot() const;

    // --- Background: tile fetches, shift registers, the pixel step (PPUBackground.cpp) ---

    // The shift steps of dots first to end - 1 (all within 320-335), with
    // the load on each dot divisible by 8 and the next tile's fetch
    // PATTERN_READ_DOT dots after it.
    void ShiftBackground(int first, int end);
    // A fetch's reads are made at once, on the dot where the console's
    // pattern reads start: the fifth of its eight dots (dot 8n + 5 for a
    // fetch over 8n + 1 to 8n + 8), where a counter of A12 rises sees them.
    // The pre-render line's tile fetches and the line end's take it; the
    // visible lines' tile fetches stay on their load dots, where nothing
    // but the pixels they feed looks at them.
    static constexpr int PATTERN_READ_DOT = 5;
    // The first sprite fetch's, over dots 257-264.
    static constexpr int FIRST_SPRITE_FETCH_DOT = 256 + PATTERN_READ_DOT;
    // The nametable, attribute and two pattern reads of one tile; its caller
    // passes the pattern rows of a run of them to SeeBackgroundRows.
    void FetchBackgroundTile();
    // `rows` tile fetches' pattern rows, all from the background's table (no
    // register write comes between them), seen by the bus's A12 filter.
    void SeeBackgroundRows(int rows) {
        if (rows > 0) m_ppuBus->SeePatternRows(m_backgroundTable, rows);
    }
    // At load dot `dot`, with the registers as they stand after its shift
    // and load: stores them (a component on the bus may look at the PPU
    // during the fetch), fetches the next tile and moves to its column.
    void FetchAtLoadDot(int dot, uint32_t low, uint32_t high, uint32_t attributes);
    // Dots m_dot to m_dot + count - 1 of screen row `row`, all below 256:
    // per dot the shift step and the pixel step.
    void RenderDots(int row, int count);
    // Dots first to end - 1 of the run, with each layer drawn or not.
    template <bool BACKGROUND, bool SPRITES>
    void RenderSpan(int first, int end, uint32_t* pixels);
    // Makes m_paletteColours and m_paletteSeen match m_palette and m_shownColours.
    void RefreshPaletteColours();
    // The colour the dots show while rendering is off: palette entry 0 (the
    // backdrop), or the entry the VRAM address points at while it points
    // into the palette, as programs that draw with the palette alone use.
    uint32_t BackdropColour() const {
        const int entry = (m_vramAddress & 0x3F00) == 0x3F00 ? PaletteIndex(m_vramAddress) : 0;
        return m_shownColours[m_palette[entry] & COLOUR_MASK];
    }
    // A rendering read of the PPU bus: from the page's cells when it has
    // them, else through the bus. The map moves only where the CPU writes
    // (never inside a run of dots) or where a read that went to the bus has
    // an effect: so a run refreshes the cells once at its start, and a read
    // that went to the bus refreshes them after it.
    uint8_t ReadVideo(uint16_t address) {
        const uint8_t* cells = m_videoCells.Cells(address);
        if (cells != nullptr) [[likely]] return cells[address & 15];
        return ReadVideoThroughBus(address);
    }
    // The two planes of the pattern row at `address` (plane 0; plane 1 is
    // eight bytes on, in the same page), read in that order. A board
    // counting A12 sees the reads taken from kept cells through the bus,
    // here, or (`seen` false: the background's tile fetches) a run's worth
    // at once through SeeBackgroundRows.
    [[gnu::always_inline]] void ReadPatternRow(uint16_t address, uint8_t& low, uint8_t& high, bool seen = true) {
        if (const uint8_t* cells = m_videoCells.Cells(address)) [[likely]] {
            low = cells[address & 15];
            high = cells[(address | 8) & 15];
            if (seen) m_ppuBus->SeePatternRow(address);
            return;
        }
        low = m_ppuBus->Read(address);
        high = m_ppuBus->Read(static_cast<uint16_t>(address | 8));
        m_videoCells.Refresh();
    }
    // ReadVideo's bus read and refresh, kept out of the fetch loops.
    [[gnu::noinline]] uint8_t ReadVideoThroughBus(uint16_t address);

    // --- Sprites: evaluation, pattern fetches, line decoding (PPUSprites.cpp) ---

    // The evaluation's OAM reads on dots before `end`, for screen row `row`
    // + 1, as the console makes them from dot 65 on: entry by entry, two
    // dots for a sprite out of range and eight for one copied. After the
    // eighth sprite found it goes on looking for a ninth, but steps the
    // byte within the entry along with the entry (the hardware's fault), so
    // that it takes tile, attribute or X bytes for Y: the overflow flag
    // rises at the read of the first in range, which may be none of a real
    // ninth sprite's, or a byte of no sprite at all.
    void EvaluateSprites(int row, int end) {
        int dot = m_evaluationDot;
        if (dot >= end) return;
        // Kept in locals: the byte stores of a taken sprite could otherwise
        // be any of them.
        int entry = m_evaluationEntry;
        const unsigned height = m_spriteSize16 ? 16u : 8u;
        while (m_nextSpriteCount < 8) {
            // A run of entries out of range takes two dots each: the run
            // that fits before `end` is scanned without counting dots.
            // Rows above the sprite give a negative difference, which as an
            // unsigned number is out of range as well.
            const int reads = (end - dot + 1) >> 1;
            const int last = entry + reads < 64 ? entry + reads : 64;
            const int found = FirstSpriteInRange(row, entry, last, height);
            dot += 2 * (found - entry);
            entry = found;
            if (found == last) {
                if (entry == 64) dot = EVALUATION_DONE;
                m_evaluationDot = dot;
                m_evaluationEntry = entry;
                return;
            }
            TakeSprite(entry, static_cast<int>(row - m_oam[entry * 4]));
            dot += 8;
            if (++entry == 64) dot = EVALUATION_DONE;
            if (dot >= end) {
                m_evaluationDot = dot;
                m_evaluationEntry = entry;
                return;
            }
        }
        m_evaluationDot = dot;
        m_evaluationEntry = entry;
        SearchNinthSprite(row, end);
    }
    // The rest of EvaluateSprites once eight sprites are found.
    void SearchNinthSprite(int row, int end);
    // The first entry of first to last - 1 whose Y byte puts screen row
    // `row` inside a sprite `height` lines high, or last if none does. Two
    // entries a word: each Y byte in a 32-bit lane as 0x100 + row - Y,
    // which cannot borrow from the next lane; bit 8 set and a low byte
    // below the height mean the row is inside.
    int FirstSpriteInRange(int row, int first, int last, unsigned height) const {
        constexpr uint64_t LANES = 0x0000000100000001;
        constexpr uint64_t Y_BYTES = 0xFF * LANES;
        constexpr uint64_t BIT_8 = 0x100 * LANES;
        constexpr uint64_t LANE_NOT_ZERO = 0x1FF * LANES;
        constexpr uint64_t BIT_9 = 0x200 * LANES;
        const uint64_t rows = static_cast<uint64_t>(0x100 + row) * LANES;
        const uint64_t outside = static_cast<uint64_t>(0x1FF & ~(height - 1)) * LANES;
        int entry = first;
        for (; entry + 1 < last; entry += 2) {
            uint64_t pair;
            std::memcpy(&pair, m_oam + entry * 4, sizeof pair);
            const uint64_t beyond = ((rows - (pair & Y_BYTES)) ^ BIT_8) & outside;
            // A lane not zero carries into its bit 9.
            if (((beyond + LANE_NOT_ZERO) & BIT_9) != BIT_9) return (beyond & 0xFFFFFFFF) == 0 ? entry : entry + 1;
        }
        if (entry < last && static_cast<unsigned>(row - m_oam[entry * 4]) < height) return entry;
        return last;
    }
    // A line's evaluation starts again: secondary OAM cleared, the first
    // read on dot 65.
    void RestartEvaluation();
    // The evaluation's reads before the dot the PPU stands at, on a visible
    // line with rendering on. The pixel step needs nothing of them, so they
    // are made only when something looks at what they find or changes what
    // they read: the $2002 and $2004 reads, OAM writes, $2000 and $2001
    // writes, and the sprite fetches from dot 256 on.
    void CatchUpEvaluation() {
        if (!m_showBackground && !m_showSprites) return;
        const auto row = static_cast<unsigned>(m_scanline - FIRST_VISIBLE_LINE);
        if (row < 240) EvaluateSprites(static_cast<int>(row), m_dot);
    }
    // Puts the sprite of `entry`, row `d` of it, into the next free slot.
    void TakeSprite(int entry, int d);
    // The four reads of sprite fetch `slot` (0-15) on this line; the caller
    // has refreshed the video cells.
    void FetchSpritePattern(int slot);
    // The four reads of tile fetch `column` (0-31) and of a sprite fetch on
    // the pre-render line, which fetches as a visible line does (a mapper
    // counting A12 rises sees it) with every sprite slot empty; nothing
    // fetched there is kept.
    void FetchPreRenderTile(int column);
    void FetchPreRenderSpritePattern();
    // The two pattern reads of an empty sprite slot.
    void ReadEmptySlotPattern();
    // Fills the sprite columns from m_lineSprites and m_lineSpriteCount.
    void DecodeLineSprites();
    // Rows of the lent frame buffer this frame has drawn into.
    int DrawnRows() const;

    // --- State, in declaration order ---

    CBus* m_ppuBus = nullptr;
    C6502* m_cpu = nullptr;
    CTimeline* m_timeline = nullptr;
    CRenderer* m_renderer = nullptr;
    uint8_t m_control = 0;
    uint8_t m_mask = 0;
    bool m_nmiEnabled = false;
    bool m_spriteSize16 = false;
    // True while the layer is hidden in columns 0-7.
    bool m_clipBackground = false;
    bool m_clipSprites = false;
    bool m_showBackground = false;
    bool m_showSprites = false;
    bool m_increment32 = false;
    bool m_isNtsc = false;
    uint16_t m_backgroundTable = 0;
    uint16_t m_spriteTable = 0;
    // Lent by the video output; null means the pixels go nowhere.
    uint32_t* m_frameBuffer = nullptr;
    // Row distance in pixels.
    int m_framePitch = 0;

    // The current VRAM address as rendering uses it.
    uint8_t m_fineY = 0;
    uint8_t m_coarseY = 0;
    uint8_t m_coarseX = 0;
    uint8_t m_nametableY = 0;
    uint8_t m_nametableX = 0;

    uint8_t m_nextTileLow = 0;
    uint8_t m_nextTileHigh = 0;
    uint8_t m_nextAttribute = 0;
    // Pixels are taken from the upper byte; the next tile enters the lower.
    uint16_t m_patternShiftLow = 0;
    uint16_t m_patternShiftHigh = 0;
    uint16_t m_attributeLatch = 0;
    // Eight 2-bit palette numbers, one per dot, newest in bits 0-1.
    uint16_t m_attributeShift = 0;

    // Found during a line for the next one.
    SpriteSlot m_nextSprites[8] = {};
    int32_t m_nextSpriteCount = 0;
    // Drawn on the current line.
    SpriteSlot m_lineSprites[8] = {};
    int32_t m_lineSpriteCount = 0;

    int32_t m_scanline = 0;
    // The line vertical blank starts on: 0 on NTSC, whose blank lasts lines
    // 0-19; PAL's lasts 70 lines, numbered from -50, so that its frame is
    // 341 x 312 dots (33247.5 CPU cycles) with the same visible lines.
    int32_t m_firstVblankLine = 0;
    int32_t m_dot = 0;
    bool m_oddFrame = false;
    // The odd frame's skip as decided before a $2001 write turned rendering
    // on or off after the decision dot (SKIP_UNDECIDED otherwise).
    uint8_t m_skipDecision = SKIP_UNDECIDED;
    // The dot of a line whose step does more than advance while rendering
    // is off (and on the lines outside the visible and pre-render ones):
    // the last, but NMI_SEEN_DOT on vertical blank's first line until the NMI line has been
    // passed to the CPU there, and the pre-render line's dot 339 when the
    // odd frame's skip was decided with rendering on and rendering is off.
    static constexpr int32_t NMI_SEEN_DOT = 1;
    int32_t m_lineEventDot = LAST_DOT;
    // What m_lineEventDot is at the position and skip decision as they
    // stand (a state carries no more than those).
    int32_t LineEventDot() const {
        if (m_scanline == m_firstVblankLine && m_dot <= NMI_SEEN_DOT) return NMI_SEEN_DOT;
        if (m_scanline == PRE_RENDER_LINE && m_skipDecision == SKIP_TAKEN && m_dot < LAST_DOT) return LAST_DOT - 1;
        return LAST_DOT;
    }

    // False: the next $2005/$2006 write is the first of a pair.
    bool m_writeToggle = false;
    uint8_t m_oamAddress = 0;
    // 64 sprites of four bytes: Y, tile, attributes, X.
    uint8_t m_oam[256] = {};
    // Whole bytes; the low six bits of each name a colour.
    uint8_t m_palette[32] = {};
    // (fine Y & 3) << 12 | nametable Y << 11 | nametable X << 10 |
    // coarse Y << 5 | coarse X: bit 2 of fine Y has no place in it.
    uint16_t m_vramAddress = 0;
    uint8_t m_readBuffer = 0;

    uint8_t m_tempNametableY = 0;
    uint8_t m_tempNametableX = 0;
    uint8_t m_tempCoarseY = 0;
    uint8_t m_tempCoarseX = 0;
    uint8_t m_tempFineY = 0;
    uint8_t m_fineX = 0;
    // Bit 7 vertical blank, bit 6 sprite-0 hit, bit 5 sprite overflow.
    uint8_t m_status = 0;

    // What the sprites of the line show in each column, so that the pixel
    // step looks entries up instead of visiting every slot: three rows of
    // one byte per column, with eight spare so that any eight columns from
    // one on are a single word. A palette RAM index of a sprite pixel is 17
    // or more, so 0 means none.
    static constexpr int SPRITE_COLUMNS = 256 + 8;
    // The first opaque sprite pixel in slot order: it shows over a
    // transparent background.
    uint8_t m_spriteFirst[SPRITE_COLUMNS] = {};
    // The first opaque in-front sprite pixel: it shows over an opaque
    // background, where sprites behind it hide nothing.
    uint8_t m_spriteFirstInFront[SPRITE_COLUMNS] = {};
    // $FF when sprite 0 is opaque here and no earlier slot already wins over
    // an opaque background: the hit is then reported.
    uint8_t m_spriteZero[SPRITE_COLUMNS] = {};
    // Bit k set when a sprite pixel lies in columns 8k to 8k + 7.
    uint32_t m_spriteGroups = 0;
    // Set whenever m_lineSprites or m_lineSpriteCount change; the columns
    // are decoded again when the pixel step next needs them.
    bool m_lineSpritesChanged = true;
    // The colour each palette RAM entry names, for the pixel step, and the
    // palette bytes they were made from.
    uint32_t m_paletteColours[32] = {};
    uint8_t m_paletteSeen[32] = {};
    // The 64 colours as $2001's greyscale and emphasis bits show them.
    uint32_t m_shownColours[64] = {};
    // The cells of the PPU bus's plain-memory pages (nametables, character
    // ROM or RAM mapped straight), every page asked at once; a mapper that
    // watches the reads still gets every one. The map may change between
    // two fetches (a mirroring or bank switch), so each fetch refreshes them.
    CPageCells m_videoCells;
    // Where the pixels go while the video output lends no buffer.
    uint32_t m_discardedLine[256] = {};

    // Kept apart from the state the dots use on every step.
    // A $2002 read came one dot before vertical blank: this frame's flag
    // and NMI do not come.
    bool m_vblankSuppressed = false;
    // Frames begun since reset, wrapping: the I/O latch's clock.
    uint32_t m_frameCount = 0;
    uint8_t m_ioLatch = 0;
    // The frame each group of the latch's bits was last refreshed in alone,
    // and the frame of the last refresh of all of them.
    uint32_t m_ioLatchFrame[4] = {};
    // The sprite evaluation's next OAM read: its dot (EVALUATION_DONE when
    // the line's evaluation is over), entry and byte within the entry.
    static constexpr int32_t FIRST_EVALUATION_DOT = 65;
    // The first dot whose read could raise the overflow flag: eight sprites
    // copied from dot 65 on take 64 dots.
    static constexpr int32_t FIRST_OVERFLOW_DOT = FIRST_EVALUATION_DOT + 8 * 8;
    static constexpr int32_t EVALUATION_DONE = 1 << 20;
    int32_t m_evaluationDot = FIRST_EVALUATION_DOT;
    int32_t m_evaluationEntry = 0;
    int32_t m_evaluationByte = 0;
    // The four bytes of each sprite found, as the evaluation copied them;
    // $FF where none was.
    uint8_t m_secondaryOam[32] = {};
};
