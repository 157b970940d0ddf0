#include <iostream>
#include <string>
#include <vector>

#include "app/Log.h"
#include "app/Program.h"
#ifdef VARNIX_HAVE_DESKTOP
#include "app/host/Desktop.h"
#endif

int main(int argc, char** argv) {
    // The log is open before anything else runs, so every load is recorded.
    OpenLogFile("log.txt");
#ifdef VARNIX_HAVE_DESKTOP
    const DesktopEntry desktop = RunDesktop;
#else
    const DesktopEntry desktop = nullptr;
#endif
    return RunProgram(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr, desktop);
}
