#include "app/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>

namespace {

std::FILE* g_logFile = nullptr;
std::ostream* g_logStream = nullptr;

void WriteLine(const char* text) {
    if (g_logStream != nullptr) {
        *g_logStream << text << '\n';
        g_logStream->flush();
    } else if (g_logFile != nullptr) {
        std::fprintf(g_logFile, "%s\n", text);
        std::fflush(g_logFile);
    }
}

void CloseLogFile() {
    if (g_logFile != nullptr) std::fclose(g_logFile);
    g_logFile = nullptr;
}

}  // namespace

void OpenLogFile(const char* path) {
    CloseLogFile();
    g_logStream = nullptr;
    // Opened without waiting (a FIFO with no reader would block the start
    // for ever) and without emptying, until it is known to be a regular file:
    // a FIFO, a device or a folder of that name means no log.
    const int fd = open(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || ftruncate(fd, 0) != 0) {
        close(fd);
        return;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    g_logFile = fdopen(fd, "w");
    if (g_logFile == nullptr) close(fd);
}

void SetLogStream(std::ostream* stream) { g_logStream = stream; }

void WriteLogLine(int value, const char* format) {
    char line[LOG_LINE_CHARACTERS];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(line, sizeof line, format, value);
#pragma GCC diagnostic pop
    WriteLine(line);
}

void WriteLogText(const std::string& text) {
    char line[LOG_LINE_CHARACTERS];
    std::snprintf(line, sizeof line, "%s", text.c_str());
    WriteLine(line);
}

void WriteLoadingLine(const std::string& path) {
    char line[LOG_LINE_CHARACTERS];
    std::snprintf(line, sizeof line, "Loading cartridge \"%s\"...", path.c_str());
    WriteLine(line);
}


