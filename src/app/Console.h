#pragma once

#include <memory>
#include <string>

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

    // Unloads the current cartridge and loads `path`. A loaded one sets the
    // TV system from its header and resets the system; false when it was
    // refused, which leaves nothing loaded.
    bool Load(const std::string& path);
    bool IsLoaded() const;

    CSystem& System() const { return *m_system; }
    // The first joypad, which the keyboard drives.
    CController& Controller1() const { return *m_controller1; }

private:
    std::unique_ptr<CSystem> m_system;
    CController* m_controller1 = nullptr;
};
