/*
 * Gives tests direct read and write access to a PPU's internals through references bound to the
 * live object, so nothing is copied. TestAccess builds a view on the spot, and a test can use it
 * within one expression because the view owns no state. A write through it changes that one
 * variable and runs no register logic. The PPU must outlive any view kept in a variable.
 */
#pragma once

#include <cstdint>

#include "ppu/PPU.h"

// Test-only: the PPU's private state by name, to set up a case or check
// what a step left behind. Only tests include this.
struct CPPUTestAccess {
    // Members initialise in declaration order, whatever the order here; each binds from the
    // parameter, not from m_ppu, so none depends on another. A new field needs both a declaration
    // and an entry here, since a reference cannot stay unbound.
    explicit CPPUTestAccess(CPPU& ppu)
        : m_ppu(ppu),
          m_control(ppu.m_control),
          m_mask(ppu.m_mask),
          m_nmiEnabled(ppu.m_nmiEnabled),
          m_spriteSize16(ppu.m_spriteSize16),
          m_clipBackground(ppu.m_clipBackground),
          m_clipSprites(ppu.m_clipSprites),
          m_showBackground(ppu.m_showBackground),
          m_showSprites(ppu.m_showSprites),
          m_increment32(ppu.m_increment32),
          m_isNtsc(ppu.m_isNtsc),
          m_backgroundTable(ppu.m_backgroundTable),
          m_spriteTable(ppu.m_spriteTable),
          m_frameBuffer(ppu.m_frameBuffer),
          m_framePitch(ppu.m_framePitch),
          m_fineY(ppu.m_fineY),
          m_coarseY(ppu.m_coarseY),
          m_coarseX(ppu.m_coarseX),
          m_nametableY(ppu.m_nametableY),
          m_nametableX(ppu.m_nametableX),
          m_nextTileLow(ppu.m_nextTileLow),
          m_nextTileHigh(ppu.m_nextTileHigh),
          m_nextAttribute(ppu.m_nextAttribute),
          m_patternShiftLow(ppu.m_patternShiftLow),
          m_patternShiftHigh(ppu.m_patternShiftHigh),
          m_attributeLatch(ppu.m_attributeLatch),
          m_attributeShift(ppu.m_attributeShift),
          m_nextSpriteCount(ppu.m_nextSpriteCount),
          m_lineSpriteCount(ppu.m_lineSpriteCount),
          m_scanline(ppu.m_scanline),
          m_dot(ppu.m_dot),
          m_writeToggle(ppu.m_writeToggle),
          m_oamAddress(ppu.m_oamAddress),
          m_oam(ppu.m_oam),
          m_palette(ppu.m_palette),
          m_vramAddress(ppu.m_vramAddress),
          m_readBuffer(ppu.m_readBuffer),
          m_tempNametableY(ppu.m_tempNametableY),
          m_tempNametableX(ppu.m_tempNametableX),
          m_tempCoarseY(ppu.m_tempCoarseY),
          m_tempCoarseX(ppu.m_tempCoarseX),
          m_tempFineY(ppu.m_tempFineY),
          m_fineX(ppu.m_fineX),
          m_status(ppu.m_status) {}

    // The row step rendering takes at dot 256, on its own.
    void IncrementY() { m_ppu.IncrementY(); }
    // The evaluation's search for the next sprite in range, on its own.
    int FirstSpriteInRange(int row, int first, int last, unsigned height) const {
        // Entries run from first up to but not including last; last comes back when none is in
        // range.
        return m_ppu.FirstSpriteInRange(row, first, last, height);
    }

    CPPU& m_ppu;
    uint8_t& m_control;
    uint8_t& m_mask;
    bool& m_nmiEnabled;
    bool& m_spriteSize16;
    // True hides the background in columns 0-7: mask $1C sets it, $1E does not.
    bool& m_clipBackground;
    bool& m_clipSprites;
    bool& m_showBackground;
    bool& m_showSprites;
    bool& m_increment32;
    bool& m_isNtsc;
    uint16_t& m_backgroundTable;
    uint16_t& m_spriteTable;
    // A reference to the pointer itself, so a test sees it become null when no buffer is lent.
    uint32_t*& m_frameBuffer;
    int& m_framePitch;
    uint8_t& m_fineY;
    uint8_t& m_coarseY;
    uint8_t& m_coarseX;
    uint8_t& m_nametableY;
    uint8_t& m_nametableX;
    uint8_t& m_nextTileLow;
    uint8_t& m_nextTileHigh;
    uint8_t& m_nextAttribute;
    uint16_t& m_patternShiftLow;
    uint16_t& m_patternShiftHigh;
    uint16_t& m_attributeLatch;
    uint16_t& m_attributeShift;
    int32_t& m_nextSpriteCount;
    int32_t& m_lineSpriteCount;
    int32_t& m_scanline;
    int32_t& m_dot;
    bool& m_writeToggle;
    uint8_t& m_oamAddress;
    // An array reference keeps the size, so range-for works. Entry n starts at byte n * 4: Y,
    // tile, attributes, X.
    uint8_t (&m_oam)[256];
    uint8_t (&m_palette)[32];
    uint16_t& m_vramAddress;
    uint8_t& m_readBuffer;
    uint8_t& m_tempNametableY;
    uint8_t& m_tempNametableX;
    uint8_t& m_tempCoarseY;
    uint8_t& m_tempCoarseX;
    uint8_t& m_tempFineY;
    uint8_t& m_fineX;
    // Bit 7 is vertical blank, bit 6 sprite 0 hit, bit 5 overflow. Reading here leaves the flags
    // standing, whereas a $2002 read clears bit 7.
    uint8_t& m_status;
};

// The private state of `ppu`, for a test.
inline CPPUTestAccess TestAccess(CPPU* ppu) { return CPPUTestAccess(*ppu); }
