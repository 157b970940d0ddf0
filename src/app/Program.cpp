/*
 * Parses the arguments and carries out the mode they choose, writing to the caller's streams and
 * returning the exit code. The desktop is reached through a function pointer, so this code needs
 * no window code of its own.
 */
#include "app/Program.h"

#include <ostream>

#include "app/CommandLine.h"
#include "app/Headless.h"

int RunProgram(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
               DesktopEntry desktop) {
    const CommandLine commandLine = ParseCommandLine(arguments);
    switch (commandLine.mode) {
        case CommandLine::Mode::Help:
            out << USAGE_TEXT;
            return 0;
        case CommandLine::Mode::Version:
            out << "Varnix, Version 0.9\n";
            return 0;
        case CommandLine::Mode::UsageError:
            err << "varnix: " << commandLine.error << "\n" << USAGE_TEXT;
            return 2;
        case CommandLine::Mode::Headless:
            return RunHeadless(commandLine.headless, out, err);
        case CommandLine::Mode::Desktop:
            break;
    }
    // Checked only after the other modes, which therefore work without a window.
    if (desktop == nullptr) {
        err << "This build has no desktop window; use --headless.\n";
        return 2;
    }
    return desktop(commandLine.desktopPath);
}
