#include "ppu/PPU.h"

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
    ReadVideo(table);
    ReadVideo(table);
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
