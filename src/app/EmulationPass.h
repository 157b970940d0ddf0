#pragma once

class CSystem;

// The part of a main-loop pass that runs while a cartridge is loaded:
// `frameSteps` steps of the frame schedule (PAL skips every sixth step, so
// 50 frames are spread over 60 steps), then audio pacing and presentation,
// both also in a pass that ran no frame. One step is the normal pass; none
// stands still (paused) and shows the last picture again; more run ahead,
// the audio pacing taking back the sound that went beyond wall-clock time.
void RunEmulationPass(CSystem& system, int frameSteps = 1);

// One step of the frame schedule: a frame, or none on PAL's sixth step.
void RunFrameStep(CSystem& system);

// Audio pacing and presentation of a pass.
void FinishEmulationPass(CSystem& system);
