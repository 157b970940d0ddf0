#include "app/host/Desktop.h"

#include "app/Application.h"
#include "app/host/SdlHost.h"

int RunDesktop(const std::string& commandLinePath) {
    // The host outlives the shell's teardown: the video output releases its
    // device objects in the host's OpenGL context.
    CSdlHost host;
    return RunShell(host, commandLinePath, CSettings::DefaultPath());
}
