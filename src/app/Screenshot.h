#pragma once

#include <cstdint>
#include <string>

// Pictures of the window's game as PNG files beside the saves.
namespace Screenshot {

constexpr int WIDTH = 256;
constexpr int HEIGHT = 240;
// Numbers tried before the folder counts as full of screenshots.
constexpr int NUMBER_MAX = 9999;

// The first free name "game-1.png", "game-2.png", ... where the saves of
// `cartridgePath` go; empty when all are taken.
std::string NextPath(const std::string& cartridgePath);

// Writes the 256 x 240 $00RRGGBB pixels (rows top first) as an 8-bit RGB
// PNG, whole or not at all; false with the reason.
bool WritePng(const std::string& path, const uint32_t* pixels, std::string& error);

}  // namespace Screenshot
