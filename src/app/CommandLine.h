#pragma once

#include <cstdint>
#include <string>
#include <vector>

// From pass `pass` on (passes count from 1), joypad 1 holds exactly the
// buttons whose entries are 1, in the order A, B, Select, Start, Up, Down,
// Left, Right.
struct PressStep {
    int pass = 0;
    uint8_t buttons[8] = {};
};

// Parses "120:start 130: 200:a+right" (an empty list releases all); false
// and a message on a malformed step or an unknown button.
bool ParsePressScript(const std::string& script, std::vector<PressStep>& steps, std::string& error);

// Options of a run without a window.
struct HeadlessOptions {
    int frames = 600;          // main-loop passes to run (at most, with --test-rom)
    std::string screenshot;    // PNG of the last finished picture
    std::string wav;           // the whole sound stream
    std::string trace;         // one line per CPU instruction
    std::string sav;           // battery RAM: read at load, written at the end
    std::string saveState;     // the machine's state at the end of the run
    std::string loadState;     // a state to start from, after the reset
    std::vector<PressStep> presses;
    bool hash = false;         // print "picture HEX audio HEX"
    bool testRom = false;      // run until the cartridge reports a result
    std::string rom;
};

struct CommandLine {
    enum class Mode { Desktop, Headless, Help, Version, UsageError };
    Mode mode = Mode::Desktop;
    std::string desktopPath;  // empty: start with nothing loaded
    HeadlessOptions headless;
    std::string error;
};

// Options take the form --name value, and any other argument that starts
// with a dash is an unknown option; a path that starts with one can follow
// "--". Without options, the one argument is the cartridge of the
// desktop program.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

extern const char* const USAGE_TEXT;
