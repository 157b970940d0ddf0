#include "ppu/PPU.h"

#include <array>
#include <cstring>

#include "ppu/ColourTable.h"
#include "ppu/PixelBytes.h"

namespace {

using pixel_bytes::SPREAD;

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
    return SPREAD[low] | SPREAD[high] << 1 | SPREAD[low | high] * (palette << 2);
}

// The same for the upper bytes of the pattern registers, each pixel with
// its own entry of the attribute register.
uint64_t DecodeOldestPixels(unsigned low, unsigned high, uint32_t attributes) {
    const uint64_t newer = PALETTE_SPREAD[attributes & 0xFF];
    const uint64_t palettes = PALETTE_SPREAD[attributes >> 8] | newer << 32;
    return SPREAD[low] | SPREAD[high] << 1 | ((SPREAD[low | high] * 0xFF) & palettes);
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

// Defined before its callers so that the fetch of each load dot is inlined
// into the span's loop.
[[gnu::always_inline]] inline void CPPU::FetchBackgroundTile() {
    // The address's low twelve bits are nametable Y, X, coarse Y and coarse
    // X: the nametable cell as it stands. The attribute byte covers 4x4
    // cells: bits 2-4 of coarse Y and X pick it, bit 1 of each its quarter.
    const unsigned address = m_vramAddress;
    const uint8_t tile = ReadVideo(static_cast<uint16_t>(0x2000 | (address & 0x0FFF)));
    m_attributeLatch = m_nextAttribute;
    const uint8_t attribute = ReadVideo(
        static_cast<uint16_t>(0x23C0 | (address & 0x0C00) | ((address >> 4) & 0x38) | ((address >> 2) & 0x07)));
    m_nextAttribute = (attribute >> (((address >> 4) & 4) | (address & 2))) & 3;
    ReadPatternRow(static_cast<uint16_t>(m_backgroundTable | tile << 4 | m_fineY), m_nextTileLow, m_nextTileHigh,
                   false);
}

[[gnu::always_inline]] inline void CPPU::FetchAtLoadDot(int dot, uint32_t low, uint32_t high, uint32_t attributes) {
    m_patternShiftLow = static_cast<uint16_t>(low);
    m_patternShiftHigh = static_cast<uint16_t>(high);
    m_attributeShift = static_cast<uint16_t>(attributes);
    m_dot = dot;
    FetchBackgroundTile();
    IncrementCoarseX();
}

uint8_t CPPU::ReadVideoThroughBus(uint16_t address) {
    const uint8_t value = m_ppuBus->Read(address);
    m_videoCells.Refresh();
    return value;
}

void CPPU::ShiftBackground(int first, int end) {
    m_videoCells.Refresh();
    // From the registers after the shift of dot `anchor` on, as in RenderSpan.
    uint32_t low = m_patternShiftLow;
    uint32_t high = m_patternShiftHigh;
    uint32_t attributes = m_attributeShift;
    int anchor = first - 1;
    int fetches = 0;
    // Each load dot loads the registers and the attribute latch; the next
    // tile's reads come PATTERN_READ_DOT dots later, which then moves to the
    // next column.
    for (int load = (first - PATTERN_READ_DOT + 7) & ~7; load < end; load += 8) {
        if (load >= first) {
            const auto shifts = static_cast<unsigned>(load - anchor);
            m_patternShiftLow = static_cast<uint16_t>(ShiftPattern(low, shifts, m_nextTileLow));
            m_patternShiftHigh = static_cast<uint16_t>(ShiftPattern(high, shifts, m_nextTileHigh));
            m_attributeShift = static_cast<uint16_t>(ShiftAttributes(attributes, shifts, m_attributeLatch));
            m_attributeLatch = m_nextAttribute;
            low = m_patternShiftLow;
            high = m_patternShiftHigh;
            attributes = m_attributeShift;
            anchor = load;
        }
        const int fetch = load + PATTERN_READ_DOT;
        if (fetch >= first && fetch < end) {
            m_dot = fetch;
            FetchBackgroundTile();
            IncrementCoarseX();
            ++fetches;
        }
    }
    SeeBackgroundRows(fetches);
    const auto shifts = static_cast<unsigned>(end - 1 - anchor);
    m_patternShiftLow = static_cast<uint16_t>(ShiftPattern(low, shifts, 0));
    m_patternShiftHigh = static_cast<uint16_t>(ShiftPattern(high, shifts, 0));
    m_attributeShift = static_cast<uint16_t>(ShiftAttributes(attributes, shifts, m_attributeLatch));
}

void CPPU::FetchPreRenderTile(int column) {
    m_videoCells.Refresh();
    // The cells of the line these fetches would show, from the address as
    // it stands on; the address itself stays as it is.
    const unsigned coarseX = m_coarseX + static_cast<unsigned>(column);
    const unsigned address =
        (m_vramAddress & ~0x041Fu) | (coarseX & 31) | (((m_nametableX ^ (coarseX >> 5)) & 1) << 10);
    const uint8_t tile = ReadVideo(static_cast<uint16_t>(0x2000 | (address & 0x0FFF)));
    ReadVideo(static_cast<uint16_t>(0x23C0 | (address & 0x0C00) | ((address >> 4) & 0x38) | ((address >> 2) & 0x07)));
    uint8_t low;
    uint8_t high;
    ReadPatternRow(static_cast<uint16_t>(m_backgroundTable | tile << 4 | m_fineY), low, high);
}

void CPPU::RenderDots(int row, int count) {
    const int start = m_dot;
    const int end = start + count;
    int first = start;
    m_videoCells.Refresh();
    const bool sprites = m_showSprites && m_lineSpriteCount > 0;
    if (sprites && m_lineSpritesChanged) DecodeLineSprites();
    if (std::memcmp(m_palette, m_paletteSeen, sizeof m_palette) != 0) RefreshPaletteColours();
    uint32_t* const pixels = m_frameBuffer != nullptr ? m_frameBuffer + row * m_framePitch : m_discardedLine;
    const auto renderSpan = [&](bool background, bool withSprites, int spanEnd) {
        if (background) {
            if (withSprites) {
                RenderSpan<true, true>(first, spanEnd, pixels);
            } else {
                RenderSpan<true, false>(first, spanEnd, pixels);
            }
        } else if (withSprites) {
            RenderSpan<false, true>(first, spanEnd, pixels);
        } else {
            RenderSpan<false, false>(first, spanEnd, pixels);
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
    // The spans fetch a tile on every dot that is a multiple of 8.
    SeeBackgroundRows(((end + 7) >> 3) - ((start + 7) >> 3));
    m_dot = end;
}

template <bool BACKGROUND, bool SPRITES>
void CPPU::RenderSpan(int first, int end, uint32_t* pixels) {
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
            using namespace pixel_bytes;
            // Over a transparent background the first opaque sprite pixel
            // shows; over an opaque one the first in-front one.
            const uint64_t opaque = NonZero(shown);
            const uint64_t sprite =
                (Load(m_spriteFirstInFront + dot) & opaque) | (Load(m_spriteFirst + dot) & ~opaque);
            const uint64_t spriteShown = NonZero(sprite);
            uint64_t index = (sprite & spriteShown) | (shown & ~spriteShown);
            hit |= (Load(m_spriteZero + dot) & opaque & FirstBytes(groupEnd - dot)) != 0 ? 1 : 0;
            for (; dot < groupEnd; ++dot) {
                pixels[dot] = colours[index & 0xFF];
                index >>= 8;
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
    const auto load = [&](int dot) __attribute__((always_inline)) {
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
    for (int i = 0; i < 32; ++i) m_paletteColours[i] = m_shownColours[m_palette[i] & COLOUR_MASK];
}
