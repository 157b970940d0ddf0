#include "ppu/PPU.h"

#include <algorithm>

#include "cpu/Cpu6502.h"
#include "ppu/ColourTable.h"
#include "system/Bus.h"

// --- CPU-side registers $2000-$2007 ---
//
// Each operation that shows or changes what the dots work with first runs
// the dots the PPU owes, with the registers as they were.

void CPPU::WriteControl(uint8_t value) {
    CatchUp();
    CatchUpEvaluation();
    const bool nmiEnabled = (value & 0x80) != 0;
    if (m_cpu != nullptr && nmiEnabled != m_nmiEnabled) {
        // The NMI line is the flag AND the enable bit: raising the bit under
        // a standing flag pulls the line at once, unless the flag falls on
        // the next dot, too soon for the CPU to see it. Dropping the bit in
        // the two dots after the flag's rise lets the line go before the
        // CPU sees it (PassNmiToCpu looks at the bit).
        if (nmiEnabled && (m_status & STATUS_VBLANK) != 0 && !JustBeforeVblankEnds()) m_cpu->m_nmiRequest = true;
    }
    m_nmiEnabled = nmiEnabled;
    const bool wasTall = m_spriteSize16;
    m_spriteSize16 = (value & 0x20) != 0;
    if (m_spriteSize16 != wasTall && m_ppuBus != nullptr) m_ppuBus->ShowSpriteHeight(m_spriteSize16);
    m_backgroundTable = static_cast<uint16_t>((value & 0x10) << 8);
    m_spriteTable = static_cast<uint16_t>((value & 0x08) << 9);
    m_increment32 = (value & 0x04) != 0;
    m_control = value;
    m_tempNametableY = (value >> 1) & 1;
    m_tempNametableX = value & 1;
    PushDeadline();
}

void CPPU::WriteMask(uint8_t value) {
    CatchUp();
    CatchUpEvaluation();
    const bool wasRendering = m_showSprites || m_showBackground;
    m_showSprites = (value & 0x10) != 0;
    m_showBackground = (value & 0x08) != 0;
    if ((m_showSprites || m_showBackground) != wasRendering) {
        ShowRenderingReads(!wasRendering);
        if (m_scanline == PRE_RENDER_LINE && m_dot > SKIP_DECISION_DOT) KeepSkipDecision(wasRendering);
    }
    m_clipSprites = (value & 0x04) == 0;
    m_clipBackground = (value & 0x02) == 0;
    const bool coloursChange = ((m_mask ^ value) & (MASK_GREYSCALE | MASK_EMPHASIS)) != 0;
    m_mask = value;
    if (coloursChange) {
        BuildShownColours(m_mask, !m_isNtsc, m_shownColours);
        RefreshPaletteColours();
    }
}

uint8_t CPPU::ReadStatus() {
    CatchUp();
    // Of the evaluation the status shows only the overflow flag.
    if (m_dot > FIRST_OVERFLOW_DOT) CatchUpEvaluation();
    // One dot before the flag's rise the read keeps the flag from being
    // set at all. On the dot of the rise or the next it clears the flag
    // before the CPU has seen the NMI line fall, which PassNmiToCpu then
    // finds released.
    if (JustBeforeVblank()) m_vblankSuppressed = true;
    const uint8_t status = m_status;
    m_status = static_cast<uint8_t>(status & ~STATUS_VBLANK);
    m_writeToggle = false;
    constexpr uint8_t STATUS_BITS = STATUS_VBLANK | STATUS_SPRITE_ZERO_HIT | STATUS_SPRITE_OVERFLOW;
    RefreshIoLatch(status, STATUS_BITS);
    return static_cast<uint8_t>((status & STATUS_BITS) | (ReadIoLatch() & ~STATUS_BITS));
}

void CPPU::KeepSkipDecision(bool wasRendering) {
    if (m_skipDecision != SKIP_UNDECIDED || !m_isNtsc || !m_oddFrame) return;
    m_skipDecision = wasRendering ? SKIP_TAKEN : SKIP_NOT;
    // With rendering now off, the idle step ends the line a dot early.
    m_lineEventDot = LineEventDot();
}

void CPPU::DecayIoLatch() {
    const uint32_t sinceWhole = m_frameCount - m_ioLatchFrame[IO_LATCH_WHOLE];
    for (int group = 0; group < 3; ++group) {
        const uint32_t sinceGroup = m_frameCount - m_ioLatchFrame[group];
        if (std::min(sinceGroup, sinceWhole) >= IO_LATCH_DECAY_FRAMES)
            m_ioLatch &= static_cast<uint8_t>(~IO_LATCH_GROUPS[group]);
    }
}

void CPPU::WriteOamData(uint8_t value) {
    CatchUp();
    CatchUpEvaluation();
    m_oam[m_oamAddress] = (m_oamAddress & 3) == 2 ? static_cast<uint8_t>(value & OAM_ATTRIBUTE_BITS) : value;
    m_oamAddress = static_cast<uint8_t>(m_oamAddress + 1);
}

void CPPU::WriteScroll(uint8_t value) {
    CatchUp();
    if (!m_writeToggle) {
        m_fineX = value & 7;
        m_tempCoarseX = value >> 3;
        m_writeToggle = true;
        return;
    }
    m_tempCoarseY = value >> 3;
    m_tempFineY = value & 7;
    m_writeToggle = false;
}

void CPPU::WriteAddress(uint8_t value) {
    CatchUp();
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
    ShowVramAddress();
}

void CPPU::WriteData(uint8_t value) {
    if ((m_vramAddress & 0x3F00) == 0x3F00) {
        // With rendering off the dots show the very entry written.
        CatchUp();
        m_palette[PaletteIndex(m_vramAddress)] = value;
    } else {
        CatchUp();
        m_ppuBus->Write(m_vramAddress, value);
    }
    AdvanceAddress();
    ShowVramAddress();
}

uint8_t CPPU::ReadData() {
    CatchUp();
    uint8_t result = m_readBuffer;
    if ((m_vramAddress & 0x3F00) == 0x3F00) {
        // Palette RAM sits beside the bus, not on it: its entry comes out
        // at once, while the read of the bus goes on underneath, at the
        // nametable mirror, into the buffer.
        // Its cells hold six bits, and greyscale masks them on the way out.
        const uint8_t mask = (m_mask & MASK_GREYSCALE) != 0 ? 0x30 : COLOUR_MASK;
        const uint8_t entry = static_cast<uint8_t>(m_palette[PaletteIndex(m_vramAddress)] & mask);
        RefreshIoLatch(entry, COLOUR_MASK);
        result = static_cast<uint8_t>(entry | (ReadIoLatch() & ~COLOUR_MASK));
        m_readBuffer = m_ppuBus->Read(static_cast<uint16_t>(m_vramAddress & 0x2FFF));
    } else {
        DriveIoLatch(result);
        m_readBuffer = m_ppuBus->Read(m_vramAddress);
    }
    AdvanceAddress();
    ShowVramAddress();
    return result;
}

void CPPU::ShowVramAddress() {
    if (!m_ppuBus->LinesWatched()) return;
    // While the PPU fetches, its fetches drive the lines instead.
    const bool fetching =
        (m_showBackground || m_showSprites) && m_scanline >= PRE_RENDER_LINE && m_scanline <= LAST_VISIBLE_LINE;
    if (!fetching) m_ppuBus->ShowAddress(m_vramAddress);
}

// --- VRAM address arithmetic ---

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

void CPPU::CopyVerticalBits() {
    m_fineY = m_tempFineY;
    m_coarseY = m_tempCoarseY;
    m_nametableY = m_tempNametableY;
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
    // Within a row of 32 cells (by 1) or a column of 32 rows (by 32) the
    // step carries into no other field: one field moves.
    if (!m_increment32) {
        if (m_coarseX != 31) [[likely]] {
            ++m_coarseX;
            RebuildAddress();
            return;
        }
    } else if (m_coarseY != 31) [[likely]] {
        ++m_coarseY;
        RebuildAddress();
        return;
    }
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
