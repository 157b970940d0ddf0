#include "ppu/PPU.h"

#include "app/Renderer.h"
#include "cpu/Cpu6502.h"
#include "ppu/ColourTable.h"

void CPPU::StepDotRendering() {
    const int dot = m_dot;
    if (m_scanline < PRE_RENDER_LINE) {
        if (dot != m_lineEventDot) {
            ++m_dot;
        } else if (dot == LAST_DOT) {
            EndLine<true>();
        } else {
            PassNmiToCpu();
        }
        return;
    }

    if (m_scanline == PRE_RENDER_LINE) {
        if (dot <= 316) {
            StepPreRenderDot(dot);
        } else if ((dot == 320 || dot == 336) && m_ppuBus->VideoReadsWatched()) [[unlikely]] {
            ShowPreRenderLineEnd(dot);
        }
        if (dot >= 320 && dot <= 335) {
            ShiftBackground(dot, dot + 1);
            ++m_dot;
        } else if (EndsPreRenderLine(dot)) {
            EndLine<true>();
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
            EndLine<true>();
        }
        return;
    }

    if (dot == LAST_DOT) {
        EndLine<true>();
    } else {
        ++m_dot;
    }
}

void CPPU::StepDotIdle() {
    const int dot = m_dot;
    if (dot != m_lineEventDot) {
        if (dot < 256 && m_scanline >= FIRST_VISIBLE_LINE && m_scanline <= LAST_VISIBLE_LINE &&
            m_frameBuffer != nullptr) {
            m_frameBuffer[(m_scanline - FIRST_VISIBLE_LINE) * m_framePitch + dot] = BackdropColour();
        }
        ++m_dot;
        return;
    }
    if (dot == LAST_DOT || m_scanline == PRE_RENDER_LINE) {
        EndLine<false>();
    } else {
        PassNmiToCpu();
    }
}

void CPPU::PassNmiToCpu() {
    // The line is the flag AND the enable bit as they stand now: a $2002
    // read or a $2000 write in the two dots since the rise has let it go
    // before the CPU could see it.
    if (m_nmiEnabled && (m_status & STATUS_VBLANK) != 0 && m_cpu != nullptr) m_cpu->m_nmiRequest = true;
    m_lineEventDot = LAST_DOT;
    ++m_dot;
}

template <bool RENDERING>
void CPPU::EndLine() {
    RestartEvaluation();
    if (m_scanline == PRE_RENDER_LINE) {
        m_skipDecision = SKIP_UNDECIDED;
        m_lineEventDot = LAST_DOT;
        if constexpr (RENDERING) {
            // Nothing was evaluated for the first visible line: it shows no
            // sprite.
            m_nextSpriteCount = 0;
            m_lineSpriteCount = 0;
            m_lineSpritesChanged = true;
        }
        m_scanline = FIRST_VISIBLE_LINE;
        m_dot = 0;
    } else if (m_scanline == POST_RENDER_LINE) {
        EndOfFrame();
    } else {
        // A visible line's sprites are drawn on the next one; the scan
        // there starts from an empty list.
        if constexpr (RENDERING) {
            if (m_scanline >= FIRST_VISIBLE_LINE) m_nextSpriteCount = 0;
            // The reads stop until the pre-render line.
            if (m_scanline == LAST_VISIBLE_LINE) [[unlikely]] ShowRenderingReads(false);
        }
        // Twenty lines after they rose with the frame's end, the flags fall
        // as the pre-render line starts.
        if (m_scanline == LAST_VBLANK_LINE) {
            m_status &= static_cast<uint8_t>(~(STATUS_VBLANK | STATUS_SPRITE_ZERO_HIT | STATUS_SPRITE_OVERFLOW));
        }
        ++m_scanline;
        m_dot = 0;
    }
}

void CPPU::EndOfFrame() {
    if (!m_vblankSuppressed) m_status |= STATUS_VBLANK;
    m_vblankSuppressed = false;
    m_lineEventDot = NMI_SEEN_DOT;
    ++m_frameCount;
    DecayIoLatch();
    if (m_renderer != nullptr) m_renderer->EndFrame();
    m_scanline = m_firstVblankLine;
    m_dot = 0;
    m_oddFrame = !m_oddFrame;
}

void CPPU::StepLineEnd(int end) {
    // A board watching what the reads are for is told, and sees the
    // line-end reads; other boards pay for neither.
    if (m_ppuBus->VideoReadsWatched()) [[unlikely]] {
        StepLineEndFor<true>(end);
    } else {
        StepLineEndFor<false>(end);
    }
}

template <bool WATCHED>
void CPPU::StepLineEndFor(int end) {
    const int dot = m_dot;
    // The row step at 256, the horizontal copy at 257, the first sprite
    // fetch at FIRST_SPRITE_FETCH_DOT and the second on the dot after it (no
    // dot holds more than four reads: the A12 counters' deadlines count on
    // it), the others on every fourth dot from 264 up to 316, the first two
    // tiles of the next line on 320-335. A run split anywhere keeps this
    // order.
    const int fetchEnd = end < 317 ? end : 317;
    // The fetches take what the evaluation found: all of its reads lie
    // before dot 256.
    EvaluateSprites(m_scanline - FIRST_VISIBLE_LINE, 256);
    m_videoCells.Refresh();
    if (dot == 256) {
        IncrementY();
        if (WATCHED) m_ppuBus->ShowVideoReads(VideoReads::SPRITES);
    }
    if (dot <= 257 && end > 257) CopyHorizontalBits();
    for (int slot = 0; slot < 2; ++slot) {
        const int slotDot = FIRST_SPRITE_FETCH_DOT + slot;
        if (dot <= slotDot && end > slotDot) {
            m_dot = slotDot;
            FetchSpritePattern(slot);
        }
    }
    int fetch = (dot + 3) & ~3;
    if (fetch < 264) fetch = 264;
    for (; fetch < fetchEnd; fetch += 4) {
        m_dot = fetch;
        FetchSpritePattern((fetch - 256) >> 2);
    }
    if (WATCHED && dot <= 320 && end > 320) {
        m_dot = 320;
        m_ppuBus->ShowVideoReads(VideoReads::BACKGROUND);
    }
    if (dot < 336 && end > 320) ShiftBackground(dot > 320 ? dot : 320, end < 336 ? end : 336);
    if (WATCHED && dot <= 336 && end > 336) {
        // A component on the bus may look at the PPU during the reads.
        m_dot = 336;
        ReadLineEndNametable();
    }
    m_dot = end;
}

void CPPU::StepPreRenderDot(int dot) {
    // Nothing of these fetches is shown, and the copies below overwrite
    // what coarse X would count: the fetch addresses follow the address as
    // it stands without stepping it.
    if (dot < 256) {
        if (dot == 0) m_ppuBus->ShowVideoReads(VideoReads::BACKGROUND);
        if ((dot & 7) == PATTERN_READ_DOT) FetchPreRenderTile(dot >> 3);
        return;
    }
    if (dot == 256) {
        IncrementY();
        m_ppuBus->ShowVideoReads(VideoReads::SPRITES);
    }
    if (dot == 257) CopyHorizontalBits();
    if (dot == FIRST_SPRITE_FETCH_DOT || dot == FIRST_SPRITE_FETCH_DOT + 1 || (dot >= 264 && (dot & 3) == 0))
        FetchPreRenderSpritePattern();
    // The copy is made on every dot of the span, so a write to the
    // temporary address inside it still counts.
    if (dot >= 280 && dot <= 304) CopyVerticalBits();
}

[[gnu::noinline]] void CPPU::ShowPreRenderLineEnd(int dot) {
    if (dot == 320) {
        m_ppuBus->ShowVideoReads(VideoReads::BACKGROUND);
    } else {
        ReadLineEndNametable();
    }
}

void CPPU::ReadLineEndNametable() {
    m_videoCells.Refresh();
    const auto address = static_cast<uint16_t>(0x2000 | (m_vramAddress & 0x0FFF));
    if (m_videoCells.Cells(address) != nullptr) return;
    m_ppuBus->Read(address);
    m_ppuBus->Read(address);
    m_videoCells.Refresh();
}

[[gnu::noinline]] void CPPU::ShowRenderingReads(bool rendering) {
    if (m_ppuBus == nullptr) return;
    if (!rendering) {
        m_ppuBus->ShowVideoReads(VideoReads::NONE);
    } else if (m_scanline >= PRE_RENDER_LINE && m_scanline <= LAST_VISIBLE_LINE) {
        // m_dot is the next dot to run.
        m_ppuBus->ShowVideoReads(m_dot >= 256 && m_dot < 320 ? VideoReads::SPRITES : VideoReads::BACKGROUND);
    }
}
