#pragma once

#include "app/FramePacer.h"
#include "system/Clock.h"

class CSystem;

// One video frame: 357366 master ticks at 236.25 / 11 MHz on NTSC
// (1 / 60.0988 s), 531960 at 26.6017125 MHz on PAL (1 / 50.0070 s).
inline constexpr PassPeriod NTSC_FRAME_PERIOD =
    FramePeriod(CClock::NTSC_TICKS_PER_VIDEO_FRAME, CClock::NTSC_MASTER_HZ_NUMERATOR, CClock::NTSC_MASTER_HZ_DENOMINATOR);
inline constexpr PassPeriod PAL_FRAME_PERIOD =
    FramePeriod(CClock::PAL_TICKS_PER_VIDEO_FRAME, CClock::PAL_MASTER_HZ_NUMERATOR, CClock::PAL_MASTER_HZ_DENOMINATOR);

// The period of the system's TV system (NTSC's while none is chosen).
PassPeriod VideoFramePeriod(const CSystem& system);

// The part of a main-loop pass that runs while a cartridge is loaded:
// `frames` video frames of the console (each from one start of vertical
// blank to the next, so each finishes one picture), then audio pacing and
// presentation, both also in a pass that ran no frame. One frame is the
// normal pass; none stands still (paused) and shows the last picture again;
// more run ahead, the audio pacing taking back the sound beyond one frame's.
void RunEmulationPass(CSystem& system, int frames = 1);

// One video frame.
void RunFrameStep(CSystem& system);

// Audio pacing and presentation of a pass that ran `frames` frames.
void FinishEmulationPass(CSystem& system, int frames = 1);
