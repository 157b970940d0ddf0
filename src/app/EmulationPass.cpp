#include "app/EmulationPass.h"

#include "app/Renderer.h"
#include "apu/APU.h"
#include "system/Clock.h"
#include "system/System.h"

void RunFrameStep(CSystem& system) {
    ++system.m_skipCounter;
    if (system.m_skipCounter < 6 || system.m_tvSystem == TV_NTSC) {
        system.m_clock->RunFrame();
    } else if (system.m_skipCounter == 6) {
        system.m_skipCounter = 0;
    }
}

void FinishEmulationPass(CSystem& system) {
    system.m_apu->SyncAudio();
    system.m_renderer->Present();
}

void RunEmulationPass(CSystem& system, int frameSteps) {
    for (int step = 0; step < frameSteps; ++step) RunFrameStep(system);
    FinishEmulationPass(system);
}
