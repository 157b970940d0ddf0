// Save states of the PPU.
#include "ppu/PPU.h"

#include "system/StateStream.h"

namespace {

// The fields of a picked sprite, in a fixed order.
template <typename Slot, typename Visit>
void VisitSprite(Slot& slot, Visit visit) {
    for (auto* field : {&slot.isSpriteZero, &slot.row, &slot.tile, &slot.x, &slot.patternLow, &slot.patternHigh,
                        &slot.palette, &slot.flipHorizontal, &slot.inFront})
        visit(*field);
}

}  // namespace

void CPPU::SaveState(CStateWriter& state) const {
    state.Tag("PPU ");
    for (uint8_t value : {m_control, m_mask, m_fineY, m_coarseY, m_coarseX, m_nametableY, m_nametableX, m_nextTileLow,
                          m_nextTileHigh, m_nextAttribute, m_oamAddress, m_readBuffer, m_tempNametableY,
                          m_tempNametableX, m_tempCoarseY, m_tempCoarseX, m_tempFineY, m_fineX, m_status})
        state.U8(value);
    for (bool value : {m_nmiEnabled, m_spriteSize16, m_clipBackground, m_clipSprites, m_showBackground, m_showSprites,
                       m_increment32, m_oddFrame, m_writeToggle})
        state.Bool(value);
    for (uint16_t value : {m_backgroundTable, m_spriteTable, m_patternShiftLow, m_patternShiftHigh, m_attributeLatch,
                           m_attributeShift, m_vramAddress})
        state.U16(value);
    for (int32_t value : {m_nextSpriteCount, m_lineSpriteCount, m_scanline, m_dot}) state.I32(value);
    for (const SpriteSlot& slot : m_nextSprites) VisitSprite(slot, [&](uint8_t value) { state.U8(value); });
    for (const SpriteSlot& slot : m_lineSprites) VisitSprite(slot, [&](uint8_t value) { state.U8(value); });
    state.Bytes(m_oam, sizeof m_oam);
    state.Bytes(m_palette, sizeof m_palette);
    state.Bool(m_vblankSuppressed);
    state.U8(m_skipDecision);
    state.U8(m_ioLatch);
    state.U32(m_frameCount);
    for (uint32_t frame : m_ioLatchFrame) state.U32(frame);
    for (int32_t value : {m_evaluationDot, m_evaluationEntry, m_evaluationByte}) state.I32(value);
    state.Bytes(m_secondaryOam, sizeof m_secondaryOam);
    // The rows of the picture in progress drawn so far: the frame that ends
    // after a load shows them as running on would have.
    const int rows = DrawnRows();
    state.I32(rows);
    for (int row = 0; row < rows; ++row) {
        for (int x = 0; x < 256; ++x)
            state.U32(m_frameBuffer != nullptr ? m_frameBuffer[row * m_framePitch + x] : 0u);
    }
}

int CPPU::DrawnRows() const {
    if (m_scanline < FIRST_VISIBLE_LINE) return 0;
    if (m_scanline > LAST_VISIBLE_LINE) return 240;
    return m_scanline - FIRST_VISIBLE_LINE + 1;
}

bool CPPU::LoadState(CStateReader& state) {
    if (!state.Tag("PPU ")) return false;
    for (uint8_t* value : {&m_control, &m_mask, &m_fineY, &m_coarseY, &m_coarseX, &m_nametableY, &m_nametableX,
                           &m_nextTileLow, &m_nextTileHigh, &m_nextAttribute, &m_oamAddress, &m_readBuffer,
                           &m_tempNametableY, &m_tempNametableX, &m_tempCoarseY, &m_tempCoarseX, &m_tempFineY, &m_fineX,
                           &m_status})
        *value = state.U8();
    for (bool* value : {&m_nmiEnabled, &m_spriteSize16, &m_clipBackground, &m_clipSprites, &m_showBackground,
                        &m_showSprites, &m_increment32, &m_oddFrame, &m_writeToggle})
        *value = state.Bool();
    for (uint16_t* value : {&m_backgroundTable, &m_spriteTable, &m_patternShiftLow, &m_patternShiftHigh,
                            &m_attributeLatch, &m_attributeShift, &m_vramAddress})
        *value = state.U16();
    m_nextSpriteCount = state.I32();
    m_lineSpriteCount = state.I32();
    m_scanline = state.I32();
    m_dot = state.I32();
    for (SpriteSlot& slot : m_nextSprites) VisitSprite(slot, [&](uint8_t& value) { value = state.U8(); });
    for (SpriteSlot& slot : m_lineSprites) VisitSprite(slot, [&](uint8_t& value) { value = state.U8(); });
    state.Bytes(m_oam, sizeof m_oam);
    state.Bytes(m_palette, sizeof m_palette);
    m_vblankSuppressed = state.Bool();
    m_skipDecision = state.U8();
    if (m_skipDecision > SKIP_NOT) {
        state.Fail();
        m_skipDecision = SKIP_UNDECIDED;
    }
    m_ioLatch = state.U8();
    // Any frame numbers are harmless: the latch only compares their distance.
    m_frameCount = state.U32();
    for (uint32_t& frame : m_ioLatchFrame) frame = state.U32();
    for (int32_t* value : {&m_evaluationDot, &m_evaluationEntry, &m_evaluationByte}) *value = state.I32();
    state.Bytes(m_secondaryOam, sizeof m_secondaryOam);
    // The evaluation's position indexes OAM (entry 64 only once it is over).
    if ((m_evaluationEntry == 64 && m_evaluationDot != EVALUATION_DONE) || m_evaluationEntry < 0 || m_evaluationEntry > 64 || m_evaluationByte < 0 || m_evaluationByte > 3 ||
        (m_evaluationDot != EVALUATION_DONE && (m_evaluationDot < FIRST_EVALUATION_DOT || m_evaluationDot > 256)))
        state.Fail();
    // Each register field within its bits, as the registers set them: the
    // attribute bits pick one of four palettes, the scroll fields index the
    // nametables, the pattern tables sit at $0000 or $1000.
    bool fieldsInRange = m_nextAttribute <= 3 && m_attributeLatch <= 3 && m_fineY <= 7 && m_coarseY <= 31 &&
                         m_coarseX <= 31 && m_nametableY <= 1 && m_nametableX <= 1 && m_tempNametableY <= 1 &&
                         m_tempNametableX <= 1 && m_tempCoarseY <= 31 && m_tempCoarseX <= 31 && m_tempFineY <= 7 &&
                         (m_backgroundTable == 0 || m_backgroundTable == 0x1000) &&
                         (m_spriteTable == 0 || m_spriteTable == 0x1000) && m_vramAddress <= 0x7FFF;
    if (!fieldsInRange) state.Fail();
    // The flags are the bits of $2000 and $2001 as their writes leave them,
    // and $2002 keeps only its top three.
    const bool flagsAgree =
        m_nmiEnabled == ((m_control & 0x80) != 0) && m_spriteSize16 == ((m_control & 0x20) != 0) &&
        m_backgroundTable == ((m_control & 0x10) << 8) && m_spriteTable == ((m_control & 0x08) << 9) &&
        m_increment32 == ((m_control & 0x04) != 0) && m_showSprites == ((m_mask & 0x10) != 0) &&
        m_showBackground == ((m_mask & 0x08) != 0) && m_clipSprites == ((m_mask & 0x04) == 0) &&
        m_clipBackground == ((m_mask & 0x02) == 0) && (m_status & 0x1F) == 0;
    if (!flagsAgree) state.Fail();
    // Counts and positions index tables: out of range they would reach past them.
    if (m_nextSpriteCount < 0 || m_nextSpriteCount > 8 || m_lineSpriteCount < 0 || m_lineSpriteCount > 8 ||
        m_scanline < m_firstVblankLine || m_scanline >= LINES_PER_FRAME || m_dot < 0 || m_dot > LAST_DOT || m_fineX > 7)
        state.Fail();
    m_lineEventDot = LineEventDot();
    const int32_t rows = state.I32();
    if (rows != DrawnRows()) state.Fail();
    for (int row = 0; row < rows && state.Ok(); ++row) {
        for (int x = 0; x < 256; ++x) {
            const uint32_t pixel = state.U32();
            if (m_frameBuffer != nullptr) m_frameBuffer[row * m_framePitch + x] = pixel;
        }
    }
    // What the pixel step derives from the above is worked out anew.
    m_lineSpritesChanged = true;
    RefreshPaletteColours();
    return state.Ok();
}
