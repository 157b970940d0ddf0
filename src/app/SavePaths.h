#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The files Varnix keeps for a cartridge: the battery RAM ("game.sav") and
// the save states ("game.state0" to "game.state9") of "game.nes" lie beside
// the cartridge, or in the fallback folder (named with a tag of the
// cartridge's contents) when the cartridge's folder cannot be written.
// Only regular files are read and written.

// --- Where they go ---

// $XDG_DATA_HOME/varnix/saves, with ~/.local/share standing in for an unset
// or relative XDG_DATA_HOME; empty when not even HOME is known.
std::string FallbackSaveFolder();

// The cartridge's file name without its extension, followed by `suffix`,
// beside it; in the fallback folder the name is followed by "-" and the
// cartridge's ContentTag ("Zelda-1a2b3c4d.sav"), so that two cartridges of
// one name in read-only folders keep their own saves.
std::string CartridgeCompanionPath(const std::string& cartridgePath, const std::string& suffix);

// Eight hex digits of a hash of the file's contents (at most its first
// CONTENT_TAG_MAX_BYTES); the hash of nothing for a file that cannot be read.
constexpr uint64_t CONTENT_TAG_MAX_BYTES = 64u << 20;
std::string ContentTag(const std::string& path);
// The path lies in the fallback folder.
bool IsInFallbackFolder(const std::string& path);

// Creates the folder that will hold `path`; false, with the reason, when it
// cannot be made.
bool PrepareFolderOf(const std::string& path, std::string& error);

// --- Reading and writing ---
// Writes `size` bytes to `path`, making its folder first, whole or not at
// all: on any failure an earlier file stays as it was, a device or a pipe
// at that name is left alone, and `error` gets one line with the reason.
bool WriteKeptFile(const std::string& path, const uint8_t* data, size_t size, std::string& error);
// Reads the whole of a regular file of at most `maxBytes` bytes. False, with
// the reason, when it is missing, no regular file, unreadable or larger.
bool ReadKeptFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& data, std::string& error);
