#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Files that are there whole or not at all.

// Writes `size` bytes to a temporary file beside `path`, flushes it to the
// disk and renames it over `path`. On any failure the temporary file is
// removed, an earlier file of that name stays as it was, and `error` gets
// one line naming the file and the reason.
bool WriteWholeFile(const std::string& path, const uint8_t* data, size_t size, std::string& error);

// Reads the whole of a regular file of at most `maxBytes` bytes. False, with
// the reason, when it is missing, no regular file, unreadable or larger.
bool ReadWholeFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& data, std::string& error);
