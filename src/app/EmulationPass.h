#pragma once

class CSystem;

// The part of a main-loop pass that runs while a cartridge is loaded: one
// frame (PAL skips every sixth pass, so 50 frames are spread over 60
// passes), then audio pacing and presentation, both also in a pass that ran
// no frame.
void RunEmulationPass(CSystem& system);
