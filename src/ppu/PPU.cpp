/*
 * Puts the PPU into its starting state: the constructor fills the colour tables, and Reset looks
 * up the components it works with, then sets position, registers and scroll, deriving values after
 * the fields they read.
 */
#include "ppu/PPU.h"

#include "app/Renderer.h"
#include "cpu/Cpu6502.h"
#include "ppu/ColourTable.h"
#include "system/Bus.h"
#include "system/System.h"

// --- Lifecycle ---

CPPU::CPPU() {
    BuildShownColours(m_mask, false, m_shownColours);
    RefreshPaletteColours();
}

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
    m_skipDecision = SKIP_UNDECIDED;
    m_oddFrame = false;
    m_vblankSuppressed = false;
    m_frameCount = 0;
    m_ioLatch = 0;
    for (uint32_t& frame : m_ioLatchFrame) frame = 0;
    m_nextSpriteCount = 0;
    RestartEvaluation();
    m_lineSpriteCount = 0;
    m_lineSpritesChanged = true;
    m_isNtsc = m_system->m_tvSystem == TV_NTSC;
    m_firstVblankLine = m_system->m_tvSystem == TV_PAL ? PAL_FIRST_VBLANK_LINE : 0;
    m_scanline = m_firstVblankLine;
    // Must follow the line, dot and skip decision it reads: dot 0 of the first blank line gives
    // NMI_SEEN_DOT, 1.
    m_lineEventDot = LineEventDot();
    m_status = 0;

    m_control = 0x00;
    m_nmiEnabled = false;
    m_spriteSize16 = false;
    m_backgroundTable = 0;
    m_spriteTable = 0;
    m_increment32 = false;
    m_tempNametableX = 0;
    m_tempNametableY = 0;

    m_mask = 0x00;
    m_showBackground = false;
    m_showSprites = false;
    m_clipBackground = true;
    m_clipSprites = true;
    BuildShownColours(m_mask, !m_isNtsc, m_shownColours);
    // Palette RAM outlives a reset, so its cached colours are remade from the table just built.
    RefreshPaletteColours();

    m_fineX = 0;
    m_tempCoarseX = 0;
    m_tempFineY = 0;
    m_tempCoarseY = 0;
    m_writeToggle = false;
    // With the toggle cleared above, these two writes form one whole pair, and the second copies
    // the zeroed temporary fields into the current address.
    WriteAddress(0);
    WriteAddress(0);
    m_oamAddress = 0;
}
