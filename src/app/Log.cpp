#include "app/Log.h"

#include <cstdio>
#include <fstream>
#include <ostream>

namespace {

std::ofstream g_logFile;
std::ostream* g_logStream = nullptr;
bool g_muted = false;

void WriteLine(const char* text) {
    if (g_logStream == nullptr || g_muted) return;
    *g_logStream << text << '\n';
    g_logStream->flush();
}

}  // namespace

void OpenLogFile(const char* path) {
    g_logFile.close();
    g_logFile.open(path, std::ios::out | std::ios::trunc);
    g_logStream = g_logFile.is_open() ? &g_logFile : nullptr;
}

void SetLogStream(std::ostream* stream) { g_logStream = stream; }

void MuteLog(bool muted) { g_muted = muted; }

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


