/*
 * Drives one main-loop pass: RunEmulationPass steps the clock frame by frame, then hands the frame
 * count to audio pacing before presenting the picture; callers can also run the two halves
 * themselves.
 */
#include "app/EmulationPass.h"

#include "app/Renderer.h"
#include "apu/APU.h"
#include "system/Clock.h"
#include "system/System.h"

PassPeriod VideoFramePeriod(const CSystem& system) {
    return system.m_tvSystem == TV_PAL ? PAL_FRAME_PERIOD : NTSC_FRAME_PERIOD;
}

void RunFrameStep(CSystem& system) { system.m_clock->RunFrame(); }

void FinishEmulationPass(CSystem& system, int frames) {
    system.m_apu->SyncAudio(frames);
    system.m_renderer->Present();
}

void RunEmulationPass(CSystem& system, int frames) {
    for (int frame = 0; frame < frames; ++frame) RunFrameStep(system);
    FinishEmulationPass(system, frames);
}
