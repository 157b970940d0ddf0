#include "ppu/PPU.h"

#include <array>
#include <cstring>

#include "app/Renderer.h"
#include "cpu/Cpu6502.h"
#include "system/Bus.h"
#include "system/System.h"

namespace {

// The 64 colours with 6-bit components, as the console's palette is usually
// measured; multiplied by 4 at construction to fill the 8-bit range.
constexpr uint32_t COLOURS_6BIT[64] = {
    0x1D1D1D, 0x090623, 0x00002A, 0x110027, 0x23001D, 0x2A0004, 0x290000, 0x1F0200,
    0x100B00, 0x001100, 0x001400, 0x000F05, 0x060F17, 0x000000, 0x000000, 0x000000,
    0x2F2F2F, 0x001C3B, 0x080E3B, 0x20003C, 0x2F002F, 0x390016, 0x360A00, 0x321303,
    0x221C00, 0x002500, 0x002A00, 0x00240E, 0x002022, 0x000000, 0x000000, 0x000000,
    0x3F3F3F, 0x0F2F3F, 0x17253F, 0x10223F, 0x3D1E3F, 0x3F1D2D, 0x3F1D18, 0x3F260E,
    0x3C2F0F, 0x203404, 0x133712, 0x163E26, 0x003A36, 0x000000, 0x000000, 0x000000,
    0x3F3F3F, 0x2A393F, 0x31353F, 0x35323F, 0x3F313F, 0x3F3136, 0x3F2F2C, 0x3F362A,
    0x3F3928, 0x383F28, 0x2A3C2F, 0x2C3F33, 0x273F3C, 0x000000, 0x000000, 0x000000,
};

// Palette bytes are stored whole, but only their low six bits name a colour,
// so a byte of 64 or more never reaches past the 64-entry table.
constexpr uint8_t COLOUR_MASK = 0x3F;

// Byte i holds bit 7 - i of the index: a pattern byte's pixels, leftmost
// in the low byte.
constexpr auto PIXEL_SPREAD = [] {
    std::array<uint64_t, 256> table{};
    for (unsigned value = 0; value < 256; ++value)
        for (unsigned i = 0; i < 8; ++i) table[value] |= static_cast<uint64_t>((value >> (7 - i)) & 1) << (8 * i);
    return table;
}();

// The four 2-bit palette numbers of a byte of the attribute register, the
// oldest (bits 6-7) in the low byte, each times four: bits 2-3 of a palette
// RAM index.
constexpr auto PALETTE_SPREAD = [] {
    std::array<uint32_t, 256> table{};
    for (unsigned value = 0; value < 256; ++value)
        for (unsigned i = 0; i < 4; ++i) table[value] |= ((value >> (6 - 2 * i)) & 3) << (8 * i + 2);
    return table;
}();

// Palette RAM indices of a tile row's eight pixels, leftmost in the low
// byte: the pattern bits, the palette above them, 0 where the pixel is
// transparent. The 0-or-1 bytes of the opaque pixels times 4 * palette
// carry into no neighbour.
uint64_t DecodeTile(unsigned low, unsigned high, unsigned palette) {
    return PIXEL_SPREAD[low] | PIXEL_SPREAD[high] << 1 | PIXEL_SPREAD[low | high] * (palette << 2);
}

// The same for the upper bytes of the pattern registers, each pixel with
// its own entry of the attribute register.
uint64_t DecodeOldestPixels(unsigned low, unsigned high, uint32_t attributes) {
    const uint64_t newer = PALETTE_SPREAD[attributes & 0xFF];
    const uint64_t palettes = PALETTE_SPREAD[attributes >> 8] | newer << 32;
    return PIXEL_SPREAD[low] | PIXEL_SPREAD[high] << 1 | ((PIXEL_SPREAD[low | high] * 0xFF) & palettes);
}

// A pattern register after `shifts` (0-8) shift steps, the last of them at
// a load dot that brings in `tile` (0 if none does).
uint32_t ShiftPattern(uint32_t value, unsigned shifts, unsigned tile) { return (value << shifts | tile) & 0xFFFF; }

// The attribute register after `shifts` (0-8) shift steps, each pushing the
// 2-bit `latch`.
uint32_t ShiftAttributes(uint32_t value, unsigned shifts, unsigned latch) {
    return (value << (2 * shifts) | (latch * 0x5555u) >> (16 - 2 * shifts)) & 0xFFFF;
}

// Eight slots from `first` (0-8) on of the sixteen in low and high.
uint64_t Slots(uint64_t low, uint64_t high, unsigned first) {
    const unsigned shift = 8 * first;
    // Shifting by 64 is undefined: the upper half alone, and the two-step
    // shift of high empties it when first is 0.
    return shift == 64 ? high : (low >> shift) | (high << 1 << (63 - shift));
}

}  // namespace

CPPU::CPPU() {
    // No component of a 6-bit colour exceeds 63, so each multiplies by 4
    // without carrying into its neighbour.
    for (int i = 0; i < 64; ++i) m_colourTable[i] = COLOURS_6BIT[i] * 4;
    for (int i = 0; i < 32; ++i) m_paletteColours[i] = m_colourTable[m_palette[i] & COLOUR_MASK];
}

// --- Lifecycle ---

void CPPU::Reset() {
    m_ppuBus = GetComponentAs<CBus>(m_system, SLOT_PPU_BUS);
    m_videoCells.Attach(m_ppuBus, true);
    m_cpu = GetComponentAs<C6502>(m_system, SLOT_CPU);
    m_timeline = &m_system->m_timeline;
    m_timeline->SetVideoUnit(this);
    JoinTimeline(m_timeline);
    m_renderer = m_system->m_renderer;
    if (m_renderer != nullptr) m_renderer->Initialize();

    m_dot = 0;
    m_scanline = 0;
    m_oddFrame = false;
    m_nextSpriteCount = 0;
    m_lineSpriteCount = 0;
    m_lineSpritesChanged = true;
    m_isNtsc = m_system->m_tvSystem == TV_NTSC;
    m_status = 0;

    m_control = 0x80;
    m_nmiEnabled = true;
    m_spriteSize16 = false;
    m_backgroundTable = 0;
    m_spriteTable = 0;
    m_increment32 = false;
    m_tempNametableX = 0;
    m_tempNametableY = 0;

    m_mask = 0x18;
    m_showBackground = true;
    m_showSprites = true;
    m_clipBackground = true;
    m_clipSprites = true;

    m_fineX = 0;
    m_tempCoarseX = 0;
    m_tempFineY = 0;
    m_tempCoarseY = 0;
    m_writeToggle = false;
    WriteAddress(0);
    WriteAddress(0);
    m_oamAddress = 0;
}

// --- Registers ---

void CPPU::WriteControl(uint8_t value) {
    m_nmiEnabled = (value & 0x80) != 0;
    m_spriteSize16 = (value & 0x20) != 0;
    m_backgroundTable = static_cast<uint16_t>((value & 0x10) << 8);
    m_spriteTable = static_cast<uint16_t>((value & 0x08) << 9);
    m_increment32 = (value & 0x04) != 0;
    m_control = value;
    m_tempNametableY = (value >> 1) & 1;
    m_tempNametableX = value & 1;
    PushDeadline();
}

void CPPU::WriteMask(uint8_t value) {
    m_showSprites = (value & 0x10) != 0;
    m_showBackground = (value & 0x08) != 0;
    m_clipSprites = (value & 0x04) == 0;
    m_clipBackground = (value & 0x02) == 0;
    m_mask = value;
}

void CPPU::WriteScroll(uint8_t value) {
    if (!m_writeToggle) {
        m_fineX = value & 7;
        m_tempCoarseX = value >> 3;
        m_writeToggle = true;
        return;
    }
    if (value < 240) {
        m_tempCoarseY = value >> 3;
        m_tempFineY = value & 7;
    }
    m_writeToggle = false;
}

void CPPU::WriteAddress(uint8_t value) {
    if (!m_writeToggle) {
        m_tempCoarseY = static_cast<uint8_t>(((value & 3) << 3) | (m_tempCoarseY & 7));
        m_tempNametableX = (value >> 2) & 1;
        m_tempNametableY = (value >> 3) & 1;
        // Bit 2 of fine Y has no bit in the first byte: it is cleared.
        m_tempFineY = (value >> 4) & 3;
        m_writeToggle = true;
        return;
    }
    m_tempCoarseX = value & 31;
    m_tempCoarseY = static_cast<uint8_t>((m_tempCoarseY & 0x18) | (value >> 5));
    CopyTemporaryAddress();
    m_writeToggle = false;
}

void CPPU::WriteData(uint8_t value) {
    if ((m_vramAddress & 0x3F00) == 0x3F00) {
        m_palette[PaletteIndex(m_vramAddress)] = value;
    } else {
        m_ppuBus->Write(m_vramAddress, value);
    }
    AdvanceAddress();
}

uint8_t CPPU::ReadData() {
    const uint8_t result = m_readBuffer;
    if ((m_vramAddress & 0x3F00) == 0x3F00) {
        m_readBuffer = m_palette[PaletteIndex(m_vramAddress)];
    } else {
        m_readBuffer = m_ppuBus->Read(m_vramAddress);
    }
    AdvanceAddress();
    return result;
}

// --- VRAM address updates ---

void CPPU::CopyTemporaryAddress() {
    m_fineY = m_tempFineY;
    m_coarseY = m_tempCoarseY;
    m_coarseX = m_tempCoarseX;
    m_nametableY = m_tempNametableY;
    m_nametableX = m_tempNametableX;
    RebuildAddress();
}

void CPPU::CopyHorizontalBits() {
    m_coarseX = m_tempCoarseX;
    m_nametableX = m_tempNametableX;
    RebuildAddress();
}

void CPPU::IncrementY() {
    if (++m_fineY == 8) {
        m_fineY = 0;
        ++m_coarseY;
        if (m_coarseY == 30) {
            m_coarseY = 0;
            m_nametableY ^= 1;
        } else if (m_coarseY == 32) {
            // Rows 30-31 are the attribute area; counting on past them would
            // spill into the nametable bits of the address.
            m_coarseY = 0;
        }
    }
    RebuildAddress();
}

void CPPU::AdvanceAddress() {
    uint32_t count = static_cast<uint32_t>(m_fineY) << 12 | m_nametableY << 11 | m_nametableX << 10 |
                     m_coarseY << 5 | m_coarseX;
    count = (count + (m_increment32 ? 32u : 1u)) & 0x7FFF;
    m_coarseX = count & 31;
    m_coarseY = (count >> 5) & 31;
    m_nametableX = (count >> 10) & 1;
    m_nametableY = (count >> 11) & 1;
    m_fineY = (count >> 12) & 7;
    m_vramAddress = static_cast<uint16_t>(count & 0x3FFF);
}

// --- Per-dot work ---

void CPPU::StepDots(int count) {
    while (count > 0) {
        const int dot = m_dot;
        if (!m_showBackground && !m_showSprites) {
            if (dot == LAST_DOT) {
                StepDotIdle();
                --count;
                continue;
            }
            // Up to the line's last dot nothing but the backdrop happens.
            const int run = count < LAST_DOT - dot ? count : LAST_DOT - dot;
            const auto row = static_cast<unsigned>(m_scanline - FIRST_VISIBLE_LINE);
            if (row < 240 && dot < 256 && m_frameBuffer != nullptr) {
                const int last = dot + run < 256 ? dot + run : 256;
                const uint32_t colour = m_colourTable[m_palette[0] & COLOUR_MASK];
                uint32_t* pixels = m_frameBuffer + static_cast<int>(row) * m_framePitch;
                for (int x = dot; x < last; ++x) pixels[x] = colour;
            }
            m_dot = dot + run;
            count -= run;
            continue;
        }
        const auto row = static_cast<unsigned>(m_scanline - FIRST_VISIBLE_LINE);
        if (row < 240 && dot < 256) {
            const int run = count < 256 - dot ? count : 256 - dot;
            RenderDots(static_cast<int>(row), run);
            count -= run;
            continue;
        }
        if (row < 240 && dot < LAST_DOT) {
            const int run = count < LAST_DOT - dot ? count : LAST_DOT - dot;
            StepLineEnd(dot + run);
            count -= run;
            continue;
        }
        if (m_scanline == PRE_RENDER_LINE && dot >= 320 && dot < 336) {
            const int run = count < 336 - dot ? count : 336 - dot;
            ShiftBackground(dot, dot + run);
            m_dot = dot + run;
            count -= run;
            continue;
        }
        // Dots that only advance are passed over in one step.
        const int next = NextRenderingWorkDot();
        if (next > dot) {
            const int run = count < next - dot ? count : next - dot;
            m_dot = dot + run;
            count -= run;
            continue;
        }
        StepDotRendering();
        --count;
    }
}

void CPPU::CatchUp() {
    if (m_timeline == nullptr) return;
    const int32_t owed = m_timeline->TakeOwedDots();
    if (owed <= 0) return;
    StepDots(owed);
    // The deadline stands until the dots run or the NMI enable changes.
    PushDeadline();
}

void CPPU::CatchUpForPoll() {
    CatchUp();
    PushDeadline();
}

void CPPU::PushDeadline() {
    if (m_timeline == nullptr) return;
    PushDeadlineCycle(m_nmiEnabled ? m_timeline->CycleOwingDots(DotsBeforeNmi()) : CTimeline::NEVER);
}

int32_t CPPU::DotsBeforeNmi() const {
    if (!m_nmiEnabled) return std::numeric_limits<int32_t>::max();
    // Vertical blank starts with the post-render line's last dot; a frame
    // still before its pre-render line may lose one dot to the odd-frame skip.
    const int32_t left = (POST_RENDER_LINE - m_scanline) * DOTS_PER_LINE + (LAST_DOT - m_dot) + 1;
    return m_scanline <= PRE_RENDER_LINE ? left - 1 : left;
}

int CPPU::NextRenderingWorkDot() const {
    const int dot = m_dot;
    if (m_scanline != PRE_RENDER_LINE) return LAST_DOT;
    if (dot == 0) return 0;
    if (dot < 320) return 320;
    if (dot <= 335) return dot;
    return dot < LAST_DOT - 1 ? LAST_DOT - 1 : dot;
}

void CPPU::StepLineEnd(int end) {
    const int dot = m_dot;
    // Sprite fetches on every fourth dot of 256-316, the address updates at
    // 319, the first two tiles of the next line on 320-335.
    const int fetchEnd = end < 317 ? end : 317;
    for (int fetch = (dot + 3) & ~3; fetch < fetchEnd; fetch += 4) {
        m_dot = fetch;
        FetchSpritePattern((fetch - 256) >> 2);
    }
    if (dot <= 319 && end > 319) {
        IncrementY();
        CopyHorizontalBits();
    }
    if (dot < 336 && end > 320) ShiftBackground(dot > 320 ? dot : 320, end < 336 ? end : 336);
    m_dot = end;
}

void CPPU::StepDotRendering() {
    const int dot = m_dot;
    if (m_scanline < PRE_RENDER_LINE) {
        if (dot == LAST_DOT) {
            ++m_scanline;
            m_dot = 0;
        } else {
            ++m_dot;
        }
        return;
    }

    if (m_scanline == PRE_RENDER_LINE) {
        if (dot == 0) CopyTemporaryAddress();
        if (dot >= 320 && dot <= 335) {
            ShiftBackground(dot, dot + 1);
            ++m_dot;
        } else if (dot == LAST_DOT || (dot == LAST_DOT - 1 && m_isNtsc && m_oddFrame)) {
            // On NTSC every second frame drops the pre-render line's last dot.
            m_status &= static_cast<uint8_t>(~(STATUS_VBLANK | STATUS_SPRITE_ZERO_HIT | STATUS_SPRITE_OVERFLOW));
            m_scanline = FIRST_VISIBLE_LINE;
            m_nextSpriteCount = 0;
            m_lineSpriteCount = 0;
            m_lineSpritesChanged = true;
            m_dot = 0;
        } else {
            ++m_dot;
        }
        return;
    }

    if (m_scanline <= LAST_VISIBLE_LINE) {
        const int row = m_scanline - FIRST_VISIBLE_LINE;
        if (dot < 256) {
            RenderDots(row, 1);
        } else if (dot < LAST_DOT) {
            StepLineEnd(dot + 1);
        } else {
            m_nextSpriteCount = 0;
            ++m_scanline;
            m_dot = 0;
        }
        return;
    }

    if (dot == LAST_DOT) {
        EndOfFrame();
    } else {
        ++m_dot;
    }
}

void CPPU::StepDotIdle() {
    const int dot = m_dot;
    if (dot != LAST_DOT) {
        if (dot < 256 && m_scanline >= FIRST_VISIBLE_LINE && m_scanline <= LAST_VISIBLE_LINE &&
            m_frameBuffer != nullptr) {
            m_frameBuffer[(m_scanline - FIRST_VISIBLE_LINE) * m_framePitch + dot] =
                m_colourTable[m_palette[0] & COLOUR_MASK];
        }
        ++m_dot;
        return;
    }
    if (m_scanline == PRE_RENDER_LINE) {
        m_status &= static_cast<uint8_t>(~(STATUS_VBLANK | STATUS_SPRITE_ZERO_HIT | STATUS_SPRITE_OVERFLOW));
        m_scanline = FIRST_VISIBLE_LINE;
        m_dot = 0;
    } else if (m_scanline == POST_RENDER_LINE) {
        EndOfFrame();
    } else {
        ++m_scanline;
        m_dot = 0;
    }
}

void CPPU::EndOfFrame() {
    m_status |= STATUS_VBLANK;
    if (m_nmiEnabled && m_cpu != nullptr) m_cpu->m_nmiRequest = true;
    if (m_renderer != nullptr) m_renderer->EndFrame();
    m_scanline = 0;
    m_dot = 0;
    m_oddFrame = !m_oddFrame;
}

void CPPU::ShiftBackground(int first, int end) {
    // From the registers after the shift of dot `anchor` on, as in RenderSpan.
    uint32_t low = m_patternShiftLow;
    uint32_t high = m_patternShiftHigh;
    uint32_t attributes = m_attributeShift;
    int anchor = first - 1;
    for (int dot = (first + 7) & ~7; dot < end; dot += 8) {
        const auto shifts = static_cast<unsigned>(dot - anchor);
        low = ShiftPattern(low, shifts, m_nextTileLow);
        high = ShiftPattern(high, shifts, m_nextTileHigh);
        attributes = ShiftAttributes(attributes, shifts, m_attributeLatch);
        FetchAtLoadDot(dot, low, high, attributes);
        anchor = dot;
    }
    const auto shifts = static_cast<unsigned>(end - 1 - anchor);
    m_patternShiftLow = static_cast<uint16_t>(ShiftPattern(low, shifts, 0));
    m_patternShiftHigh = static_cast<uint16_t>(ShiftPattern(high, shifts, 0));
    m_attributeShift = static_cast<uint16_t>(ShiftAttributes(attributes, shifts, m_attributeLatch));
}

void CPPU::FetchAtLoadDot(int dot, uint32_t low, uint32_t high, uint32_t attributes) {
    m_patternShiftLow = static_cast<uint16_t>(low);
    m_patternShiftHigh = static_cast<uint16_t>(high);
    m_attributeShift = static_cast<uint16_t>(attributes);
    m_dot = dot;
    FetchBackgroundTile();
    IncrementCoarseX();
}

void CPPU::FetchBackgroundTile() {
    m_videoCells.Refresh();
    // The address's low twelve bits are nametable Y, X, coarse Y and coarse
    // X: the nametable cell as it stands. The attribute byte covers 4x4
    // cells: bits 2-4 of coarse Y and X pick it, bit 1 of each its quarter.
    const unsigned address = m_vramAddress;
    const uint8_t tile = ReadVideo(static_cast<uint16_t>(0x2000 | (address & 0x0FFF)));
    m_attributeLatch = m_nextAttribute;
    const uint8_t attribute = ReadVideo(
        static_cast<uint16_t>(0x23C0 | (address & 0x0C00) | ((address >> 4) & 0x38) | ((address >> 2) & 0x07)));
    m_nextAttribute = (attribute >> (((address >> 4) & 4) | (address & 2))) & 3;
    const uint16_t pattern = static_cast<uint16_t>(m_backgroundTable | tile << 4 | m_fineY);
    m_nextTileLow = ReadVideo(pattern);
    m_nextTileHigh = ReadVideo(static_cast<uint16_t>(pattern | 8));
}

void CPPU::TakeSprite(int entry, int d) {
    const uint8_t* sprite = &m_oam[entry * 4];
    const int height = m_spriteSize16 ? 16 : 8;
    SpriteSlot& slot = m_nextSprites[m_nextSpriteCount];
    // The eighth sprite found raises the overflow flag; the scan stops
    // collecting there, so a ninth is never looked at.
    if (++m_nextSpriteCount == 8) m_status |= STATUS_SPRITE_OVERFLOW;
    const uint8_t attributes = sprite[2];
    slot.row = static_cast<uint8_t>((attributes & 0x80) != 0 ? height - 1 - d : d);
    slot.tile = sprite[1];
    slot.x = sprite[3];
    slot.palette = attributes & 3;
    slot.flipHorizontal = (attributes >> 6) & 1;
    slot.inFront = (attributes & 0x20) == 0 ? 1 : 0;
    slot.isSpriteZero = entry == 0 ? 1 : 0;
}

void CPPU::FetchSpritePattern(int slot) {
    m_videoCells.Refresh();
    // Real hardware spends the first two reads of each sprite fetch on the
    // nametable; a mapper counting bus reads sees them.
    const uint16_t base = NametableBase();
    ReadVideo(base);
    ReadVideo(base);
    if (slot < m_nextSpriteCount) {
        SpriteSlot& sprite = m_lineSprites[slot];
        sprite = m_nextSprites[slot];
        uint16_t table;
        unsigned tile;
        if (m_spriteSize16) {
            table = (sprite.tile & 1) != 0 ? 0x1000 : 0x0000;
            tile = (sprite.tile & 0xFEu) | (sprite.row >> 3);
        } else {
            table = m_spriteTable;
            tile = sprite.tile;
        }
        const uint16_t address = static_cast<uint16_t>(table | tile << 4 | (sprite.row & 7));
        sprite.patternLow = ReadVideo(address);
        sprite.patternHigh = ReadVideo(static_cast<uint16_t>(address | 8));
    } else {
        ReadVideo(m_spriteTable);
        ReadVideo(m_spriteTable);
    }
    m_lineSpriteCount = m_nextSpriteCount;
    m_lineSpritesChanged = true;
}

void CPPU::RenderDots(int row, int count) {
    int first = m_dot;
    const int end = first + count;
    const bool sprites = m_showSprites && m_lineSpriteCount > 0;
    if (sprites && m_lineSpritesChanged) DecodeLineSprites();
    if (std::memcmp(m_palette, m_paletteSeen, sizeof m_palette) != 0) RefreshPaletteColours();
    uint32_t* const pixels = m_frameBuffer != nullptr ? m_frameBuffer + row * m_framePitch : m_discardedLine;
    const auto renderSpan = [&](bool background, bool withSprites, int spanEnd) {
        if (background) {
            if (withSprites) {
                RenderSpan<true, true>(row, first, spanEnd, pixels);
            } else {
                RenderSpan<true, false>(row, first, spanEnd, pixels);
            }
        } else if (withSprites) {
            RenderSpan<false, true>(row, first, spanEnd, pixels);
        } else {
            RenderSpan<false, false>(row, first, spanEnd, pixels);
        }
    };
    // The clipping flags hold for columns 0-7 only, so the run is split there
    // and each part runs with the layers it shows.
    if (first < 8) {
        const int clippedEnd = end < 8 ? end : 8;
        renderSpan(m_showBackground && !m_clipBackground, sprites && !m_clipSprites, clippedEnd);
        first = clippedEnd;
    }
    if (first < end) renderSpan(m_showBackground, sprites, end);
    m_dot = end;
}

template <bool BACKGROUND, bool SPRITES>
void CPPU::RenderSpan(int row, int first, int end, uint32_t* pixels) {
    // The evaluation (every fourth dot) shares nothing with the fetches and
    // pixels of the span, so it is done for all of its dots at once.
    EvaluateSprites(row, (first + 3) >> 2, (end + 3) >> 2);

    // The shift registers are followed from an anchor dot: after its shift
    // step they held `low`, `high` and `attributes`, and every later dot up
    // to the next load dot shifts once more and pushes `latch`. The pixel of
    // dot d is then slot fineX + d - anchor of sixteen slots decoded from
    // that state: slot s from bit 15 - s of the pattern registers, with the
    // palette number of attribute entry s (counted from the oldest) for s of
    // 0-7 and the latch for 8-15, which are pushed before the pixel shows.
    // The anchor starts just before the span and moves to each load dot.
    const unsigned fineX = m_fineX;
    uint32_t low = m_patternShiftLow;
    uint32_t high = m_patternShiftHigh;
    uint32_t attributes = m_attributeShift;
    unsigned latch = m_attributeLatch;
    int anchor = first - 1;
    uint64_t slotsLow = 0;
    uint64_t slotsHigh = 0;
    const uint32_t* const colours = m_paletteColours;
    const uint32_t spriteGroups = m_spriteGroups;
    unsigned hit = 0;

    // The pixel steps of dots dot to groupEnd - 1, within one group of eight
    // from a load dot on; `shown` holds their background pixels.
    const auto drawPixels = [&](int dot, int groupEnd, uint64_t shown) {
        if (SPRITES && ((spriteGroups >> (dot >> 3)) & 1) != 0) {
            for (; dot < groupEnd; ++dot) {
                const auto background = static_cast<unsigned>(shown & 0xFF);
                shown >>= 8;
                // Over a transparent background the first opaque sprite
                // pixel shows; over an opaque one the first in-front one.
                const SpriteColumn column = m_spriteColumns[dot];
                const unsigned opaque = background != 0 ? 1 : 0;
                const unsigned sprite = opaque != 0 ? column.firstInFront : column.first;
                hit |= column.spriteZero & opaque;
                pixels[dot] = colours[sprite != 0 ? sprite : background];
            }
        } else if (groupEnd - dot == 8) {
#pragma GCC unroll 8
            for (unsigned i = 0; i < 8; ++i) pixels[dot + static_cast<int>(i)] = colours[(shown >> (8 * i)) & 0xFF];
        } else {
            for (; dot < groupEnd; ++dot) {
                pixels[dot] = colours[shown & 0xFF];
                shown >>= 8;
            }
        }
    };
    const auto load = [&](int dot) {
        FetchAtLoadDot(dot, low, high, attributes);
        latch = m_attributeLatch;
        anchor = dot;
    };

    int dot = first;
    if ((first & 7) != 0) {
        // The dots before the first load dot show what the registers hold.
        const int groupEnd = end < (first | 7) + 1 ? end : (first | 7) + 1;
        if constexpr (BACKGROUND) {
            slotsLow = DecodeOldestPixels(low >> 8, high >> 8, attributes);
            slotsHigh = DecodeTile(low & 0xFF, high & 0xFF, latch);
        }
        drawPixels(dot, groupEnd, BACKGROUND ? Slots(slotsLow, slotsHigh, fineX + 1) : 0);
        dot = groupEnd;
    }
    if (dot < end) {
        // The span's first load comes after 1-8 shifts. Bits left in the
        // lower byte (rendering was off in between, say) mix with the tile
        // as they do in the register.
        const auto shifts = static_cast<unsigned>(dot - anchor);
        low = ShiftPattern(low, shifts, m_nextTileLow);
        high = ShiftPattern(high, shifts, m_nextTileHigh);
        attributes = ShiftAttributes(attributes, shifts, latch);
        if constexpr (BACKGROUND) {
            // The older eight slots are the pixels the register had moved
            // up to the upper byte: the next ones of the slots decoded
            // before, or, at the span's start, the upper bytes.
            slotsLow = (first & 7) != 0 ? Slots(slotsLow, slotsHigh, shifts)
                                        : DecodeOldestPixels(low >> 8, high >> 8, attributes);
        }
        load(dot);
        for (;;) {
            if constexpr (BACKGROUND) slotsHigh = DecodeTile(low & 0xFF, high & 0xFF, latch);
            const int groupEnd = end < dot + 8 ? end : dot + 8;
            // Slots fineX to fineX + 7; the two-step shift empties the
            // upper half when fine X is 0.
            drawPixels(dot, groupEnd, BACKGROUND ? slotsLow >> (8 * fineX) | slotsHigh << 1 << (63 - 8 * fineX) : 0);
            dot = groupEnd;
            if (dot == end) break;
            // Eight shifts since the last load: its tile has moved to the
            // upper byte, the lower one is clear, and every attribute entry
            // holds the latch.
            low = (low << 8 & 0xFF00) | m_nextTileLow;
            high = (high << 8 & 0xFF00) | m_nextTileHigh;
            attributes = latch * 0x5555u;
            if constexpr (BACKGROUND) slotsLow = slotsHigh;
            load(dot);
        }
    }
    if (hit != 0) m_status |= STATUS_SPRITE_ZERO_HIT;

    // The registers as the shift steps after the anchor leave them.
    const auto shifts = static_cast<unsigned>(end - 1 - anchor);
    m_patternShiftLow = static_cast<uint16_t>(ShiftPattern(low, shifts, 0));
    m_patternShiftHigh = static_cast<uint16_t>(ShiftPattern(high, shifts, 0));
    m_attributeShift = static_cast<uint16_t>(ShiftAttributes(attributes, shifts, latch));
}

void CPPU::RefreshPaletteColours() {
    std::memcpy(m_paletteSeen, m_palette, sizeof m_paletteSeen);
    for (int i = 0; i < 32; ++i) m_paletteColours[i] = m_colourTable[m_palette[i] & COLOUR_MASK];
}

void CPPU::DecodeLineSprites() {
    m_lineSpritesChanged = false;
    m_spriteGroups = 0;
    for (SpriteColumn& column : m_spriteColumns) column = {};
    for (int i = 0; i < m_lineSpriteCount; ++i) {
        const SpriteSlot& sprite = m_lineSprites[i];
        for (int d = 0; d < 8 && sprite.x + d < 256; ++d) {
            const int bit = sprite.flipHorizontal != 0 ? d : 7 - d;
            const int spritePixel = ((sprite.patternHigh >> bit) & 1) * 2 + ((sprite.patternLow >> bit) & 1);
            if (spritePixel == 0) continue;
            const auto index = static_cast<uint8_t>(16 + sprite.palette * 4 + spritePixel);
            SpriteColumn& column = m_spriteColumns[sprite.x + d];
            m_spriteGroups |= 1u << ((sprite.x + d) >> 3);
            if (column.first == 0) column.first = index;
            // Over an opaque background the slots are visited until an
            // in-front one wins; sprite 0 reports its hit on the way.
            if (column.firstInFront != 0) continue;
            if (sprite.isSpriteZero != 0) column.spriteZero = 1;
            if (sprite.inFront != 0) column.firstInFront = index;
        }
    }
}
