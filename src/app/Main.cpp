/*
 * Turns the process arguments into an exit code, with help and version giving 0, a usage error 2,
 * and a headless run its own result.
 */
#include <iostream>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/Headless.h"
#include "app/Log.h"

int main(int argc, char** argv) {
    // Runs before parsing, so even --help creates or empties log.txt in the working directory.
    OpenLogFile("log.txt");
    const CommandLine commandLine = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (commandLine.mode) {
        case CommandLine::Mode::Help:
            std::cout << USAGE_TEXT;
            return 0;
        case CommandLine::Mode::Version:
            std::cout << "Varnix, Version 0.9\n";
            return 0;
        case CommandLine::Mode::UsageError:
            std::cerr << "varnix: " << commandLine.error << "\n" << USAGE_TEXT;
            return 2;
        case CommandLine::Mode::Headless:
            return RunHeadless(commandLine.headless, std::cout, std::cerr);
        // Leaves the switch for the message below.
        case CommandLine::Mode::Desktop:
            break;
    }
    std::cerr << "This build has no desktop window; use --headless.\n";
    return 2;
}
