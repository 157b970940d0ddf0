#pragma once

#include <string>

// Runs the desktop program with its window; `commandLinePath` is the
// cartridge to load at start (empty: none). Returns the exit code.
int RunDesktop(const std::string& commandLinePath);
