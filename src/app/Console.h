#pragma once

#include <memory>
#include <string>
#include <vector>

class CController;
class CPerformanceCounter;
class CRenderer;
class CSoundRenderer;
class CSystem;

// The console as both shells run it, the window and the headless runner: one
// system built in slots 0-10 and connected to the two outputs, cartridges
// loaded into it, and the teardown in its fixed order. The outputs and the
// clock belong to the caller and must outlive the console.
class CConsole {
public:
    // Builds the fixed components, connects the video output, then the sound
    // output, and lets audio pacing run against `counter`.
    CConsole(CRenderer& video, CSoundRenderer& sound, CPerformanceCounter* counter);
    // Unloads the cartridge, destroys the fixed components in slot order,
    // then the system.
    ~CConsole();
    CConsole(const CConsole&) = delete;
    CConsole& operator=(const CConsole&) = delete;

    // Loads `path` in place of the current cartridge; false when it is
    // refused, which leaves the earlier one as it was (the cartridge's
    // m_refusal says why). The system is not reset: what belongs to the new
    // cartridge (its battery RAM) can be put in place first.
    bool Load(const std::string& path);
    // The same for an image already in memory (unpacked from an archive).
    bool LoadImage(const std::vector<uint8_t>& image);
    // What follows every load: the TV system from the cartridge's header,
    // then a system reset.
    void PowerOn();
    bool IsLoaded() const;

    CSystem& System() const { return *m_system; }
    // The joypads; the keyboard drives the first.
    CController& Controller1() const { return *m_controller1; }
    CController& Controller2() const { return *m_controller2; }

private:
    std::unique_ptr<CSystem> m_system;
    CController* m_controller1 = nullptr;
    CController* m_controller2 = nullptr;
};
