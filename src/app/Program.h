#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// Starts the desktop program with a cartridge path (empty: nothing loaded)
// and returns its exit code; null where the build has no window.
using DesktopEntry = int (*)(const std::string& path);

// The program for the arguments after its name: --help, --version, a
// headless run, or the desktop. A usage error prints the usage and gives 2.
int RunProgram(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
               DesktopEntry desktop);
