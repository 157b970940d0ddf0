#include "ppu/PPU.h"

#include <algorithm>
#include <cstring>

#include "ppu/PixelBytes.h"

void CPPU::SearchNinthSprite(int row, int end) {
    const unsigned height = m_spriteSize16 ? 16u : 8u;
    while (m_evaluationDot < end) {
        const auto d = static_cast<unsigned>(row - m_oam[m_evaluationEntry * 4 + m_evaluationByte]);
        if (d < height) {
            m_status |= STATUS_SPRITE_OVERFLOW;
            m_evaluationDot = EVALUATION_DONE;
            return;
        }
        m_evaluationByte = (m_evaluationByte + 1) & 3;
        m_evaluationDot += 2;
        if (++m_evaluationEntry == 64) m_evaluationDot = EVALUATION_DONE;
    }
}

void CPPU::RestartEvaluation() {
    m_evaluationDot = FIRST_EVALUATION_DOT;
    m_evaluationEntry = 0;
    m_evaluationByte = 0;
    std::memset(m_secondaryOam, 0xFF, sizeof m_secondaryOam);
}

uint8_t CPPU::ReadOamData() {
    CatchUp();
    CatchUpEvaluation();
    uint8_t value = m_oam[m_oamAddress];
    const bool rendering = m_showBackground || m_showSprites;
    if (rendering && m_scanline >= FIRST_VISIBLE_LINE && m_scanline <= LAST_VISIBLE_LINE) {
        const int dot = m_dot;
        if (dot >= 1 && dot <= 64) {
            value = 0xFF;
        } else if (dot >= 65 && dot <= 256) {
            value = m_evaluationDot == EVALUATION_DONE ? m_oam[0]
                                                       : m_oam[m_evaluationEntry * 4 + m_evaluationByte];
        } else if (dot >= 257 && dot <= 320) {
            const int fetch = dot - 257;
            value = m_secondaryOam[(fetch >> 3) * 4 + std::min(fetch & 7, 3)];
        } else {
            value = m_secondaryOam[0];
        }
    }
    DriveIoLatch(value);
    return value;
}

void CPPU::TakeSprite(int entry, int d) {
    const uint8_t* sprite = &m_oam[entry * 4];
    const int height = m_spriteSize16 ? 16 : 8;
    std::memcpy(m_secondaryOam + m_nextSpriteCount * 4, sprite, 4);
    SpriteSlot& slot = m_nextSprites[m_nextSpriteCount++];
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
        ReadPatternRow(address, sprite.patternLow, sprite.patternHigh);
    } else {
        ReadEmptySlotPattern();
    }
    m_lineSpriteCount = m_nextSpriteCount;
    m_lineSpritesChanged = true;
}

void CPPU::FetchPreRenderSpritePattern() {
    m_videoCells.Refresh();
    const uint16_t base = NametableBase();
    ReadVideo(base);
    ReadVideo(base);
    ReadEmptySlotPattern();
}

void CPPU::ReadEmptySlotPattern() {
    // An empty slot holds tile $FF, which 8x16 sprites take from $1000.
    const uint16_t table = m_spriteSize16 ? 0x1000 : m_spriteTable;
    // Nothing is kept, so only a page without cells, whose component may
    // watch its reads, needs them, and a board counting A12.
    if (m_videoCells.Cells(table) != nullptr) {
        m_ppuBus->SeePatternRow(table);
        return;
    }
    m_ppuBus->Read(table);
    m_ppuBus->Read(table);
    m_videoCells.Refresh();
}

void CPPU::DecodeLineSprites() {
    using namespace pixel_bytes;
    m_lineSpritesChanged = false;
    m_spriteGroups = 0;
    std::memset(m_spriteFirst, 0, sizeof m_spriteFirst);
    std::memset(m_spriteFirstInFront, 0, sizeof m_spriteFirstInFront);
    std::memset(m_spriteZero, 0, sizeof m_spriteZero);
    // Slot by slot, each sprite's eight columns at once: a column takes a
    // slot's pixel where it is opaque and the column holds none yet.
    for (int i = 0; i < m_lineSpriteCount; ++i) {
        const SpriteSlot& sprite = m_lineSprites[i];
        const auto& spread = sprite.flipHorizontal != 0 ? SPREAD_MIRRORED : SPREAD;
        const uint64_t shape = spread[sprite.patternLow | sprite.patternHigh];
        if (shape == 0) continue;
        const uint64_t opaque = shape * 0xFF;
        const uint64_t pixels = spread[sprite.patternLow] | spread[sprite.patternHigh] << 1 |
                                shape * static_cast<unsigned>(16 + sprite.palette * 4);
        const int x = sprite.x;
        const uint64_t first = Load(m_spriteFirst + x);
        Store(m_spriteFirst + x, first | (pixels & opaque & ~NonZero(first)));
        // Over an opaque background the slots are visited until an in-front
        // one wins; sprite 0 reports its hit on the way.
        const uint64_t inFront = Load(m_spriteFirstInFront + x);
        const uint64_t open = opaque & ~NonZero(inFront);
        if (sprite.isSpriteZero != 0) Store(m_spriteZero + x, Load(m_spriteZero + x) | open);
        if (sprite.inFront != 0) Store(m_spriteFirstInFront + x, inFront | (pixels & open));
        // Columns past 255 are never shown: their groups are left out.
        const int inFirstGroup = 8 - (x & 7);
        if ((opaque & FirstBytes(inFirstGroup)) != 0) m_spriteGroups |= 1u << (x >> 3);
        if (inFirstGroup < 8 && x < 248 && (opaque >> (8 * inFirstGroup)) != 0) m_spriteGroups |= 1u << ((x >> 3) + 1);
    }
    // The hit test leaves out the last column: sprite 0 never hits at x = 255.
    m_spriteZero[255] = 0;
}
