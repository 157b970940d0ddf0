#include "ppu/PPU.h"

#include <cstring>
#include <limits>

#include "ppu/ColourTable.h"

namespace {

// `count` pixels of one colour, eight to a block store: a run of backdrop
// is the whole of a line's work while rendering is off.
void FillPixels(uint32_t* pixels, int count, uint32_t colour) {
    uint32_t block[8];
    for (uint32_t& pixel : block) pixel = colour;
    int x = 0;
    for (; x + 8 <= count; x += 8) std::memcpy(pixels + x, block, sizeof block);
    // The last 0-7 as a store of four, two and one.
    const int left = count - x;
    if ((left & 4) != 0) {
        std::memcpy(pixels + x, block, 4 * sizeof colour);
        x += 4;
    }
    if ((left & 2) != 0) {
        std::memcpy(pixels + x, block, 2 * sizeof colour);
        x += 2;
    }
    if ((left & 1) != 0) pixels[x] = colour;
}

}  // namespace

void CPPU::StepBlankDots(int count) {
    while (count > 0) {
        const int dot = m_dot;
        if (dot == m_lineEventDot) {
            StepDotIdle();
            --count;
            continue;
        }
        // Up to the line's last dot (or the NMI's dot) nothing but the
        // backdrop happens.
        const int run = count < m_lineEventDot - dot ? count : m_lineEventDot - dot;
        const auto row = static_cast<unsigned>(m_scanline - FIRST_VISIBLE_LINE);
        if (row < 240 && dot < 256 && m_frameBuffer != nullptr) {
            const int last = dot + run < 256 ? dot + run : 256;
            uint32_t* pixels = m_frameBuffer + static_cast<int>(row) * m_framePitch;
            FillPixels(pixels + dot, last - dot, BackdropColour());
        }
        m_dot = dot + run;
        count -= run;
    }
}

void CPPU::StepRenderingDots(int count) {
    while (count > 0) {
        const int dot = m_dot;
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
        if (m_scanline == PRE_RENDER_LINE && dot < 317) {
            // The pre-render line's tile fetches, then its sprite fetches
            // and address copies: one line a frame, taken dot by dot.
            if (dot == 0) m_ppuBus->ShowVideoReads(VideoReads::BACKGROUND);
            const int end = dot + (count < 317 - dot ? count : 317 - dot);
            for (int step = ((dot - PATTERN_READ_DOT + 7) & ~7) + PATTERN_READ_DOT; step < end && step < 256;
                 step += 8) {
                m_dot = step;
                FetchPreRenderTile(step >> 3);
            }
            for (int step = dot > 256 ? dot : 256; step < end; ++step) {
                m_dot = step;
                StepPreRenderDot(step);
            }
            m_dot = end;
            count -= end - dot;
            continue;
        }
        if (m_scanline == PRE_RENDER_LINE && dot >= 320 && dot < 336) {
            const int run = count < 336 - dot ? count : 336 - dot;
            if (dot == 320) m_ppuBus->ShowVideoReads(VideoReads::BACKGROUND);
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

int32_t CPPU::DotsBeforeNmi() const {
    if (!m_nmiEnabled) return std::numeric_limits<int32_t>::max();
    // The CPU sees the line on the second dot after the flag's rise.
    if (m_lineEventDot == NMI_SEEN_DOT) return NMI_SEEN_DOT + 1 - m_dot;
    return DotsBeforeVblank() + NMI_SEEN_DOT + 1;
}

int32_t CPPU::DotsBeforeVblank() const {
    // Vertical blank starts with the post-render line's last dot; a frame
    // still before its pre-render line may lose one dot to the odd-frame skip.
    const int32_t left = (POST_RENDER_LINE - m_scanline) * DOTS_PER_LINE + (LAST_DOT - m_dot) + 1;
    return m_scanline <= PRE_RENDER_LINE ? left - 1 : left;
}

int CPPU::NextRenderingWorkDot() const {
    const int dot = m_dot;
    if (m_scanline != PRE_RENDER_LINE) return m_lineEventDot;
    if (dot < 317) return dot;
    if (dot < 320) return 320;
    if (dot <= 336) return dot;
    return dot < LAST_DOT - 1 ? LAST_DOT - 1 : dot;
}

void CPPU::CatchUp() {
    if (m_timeline == nullptr) return;
    const int32_t owed = m_timeline->TakeOwedDots();
    if (owed <= 0) return;
    StepDots(owed);
    // Vertical blank stays where it was until the dots pass it or the NMI
    // enable changes (which pushes).
    if (DeadlinePassed()) PushDeadline();
}

void CPPU::CatchUpForPoll() {
    CatchUp();
    PushDeadline();
}

void CPPU::PushDeadline() {
    if (m_timeline == nullptr) return;
    PushDeadlineCycle(m_nmiEnabled ? m_timeline->CycleOwingDots(DotsBeforeNmi()) : CTimeline::NEVER);
}
