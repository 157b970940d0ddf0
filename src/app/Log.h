#pragma once

#include <iosfwd>
#include <string>

// The plain text log: one line per call, each followed by a line end and a
// flush. Lines go nowhere until a stream or file is attached.

// Empties (or creates) the file and sends the log lines there. Never waits:
// anything but a regular file (a FIFO, a device, a folder), like a file that
// cannot be written, means no log.
void OpenLogFile(const char* path);
// Sends the log lines to `stream` instead of the file (null: back to the
// file, if one is open); for tests.
void SetLogStream(std::ostream* stream);

constexpr int LOG_LINE_CHARACTERS = 512;

// Formats `format` with the one integer into a 512-character buffer (longer
// lines are truncated) and writes it as a line.
void WriteLogLine(int value, const char* format) __attribute__((format(printf, 2, 0)));
// Writes `text` as a line, truncated to the same buffer.
void WriteLogText(const std::string& text);
// Writes "Loading cartridge \"<path>\"..." truncated to the same buffer.
void WriteLoadingLine(const std::string& path);
