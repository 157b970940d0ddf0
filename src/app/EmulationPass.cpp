#include "app/EmulationPass.h"

#include "app/Renderer.h"
#include "apu/APU.h"
#include "system/Clock.h"
#include "system/System.h"

void RunFrameStep(CSystem& system) {
    // The counter goes round 1 to 6; PAL runs no frame on the sixth step.
    ++system.m_skipCounter;
    const bool sixth = system.m_skipCounter >= 6;
    if (sixth) system.m_skipCounter = 0;
    if (!sixth || system.m_tvSystem == TV_NTSC) system.m_clock->RunFrame();
}

void FinishEmulationPass(CSystem& system) {
    system.m_apu->SyncAudio();
    system.m_renderer->Present();
}

void RunEmulationPass(CSystem& system, int frameSteps) {
    for (int step = 0; step < frameSteps; ++step) RunFrameStep(system);
    FinishEmulationPass(system);
}
