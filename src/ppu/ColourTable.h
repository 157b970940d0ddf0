#pragma once

#include <cstdint>

// The console's 64 colours as $00RRGGBB, indexed by the low six bits of a
// palette RAM byte.
extern const uint32_t COLOUR_TABLE[64];

// Palette bytes are stored whole, but only their low six bits name a colour,
// so a byte of 64 or more never reaches past the table.
constexpr uint8_t COLOUR_MASK = 0x3F;

// The colour a palette RAM byte names.
inline uint32_t ColourOfPaletteByte(uint8_t paletteByte) { return COLOUR_TABLE[paletteByte & COLOUR_MASK]; }
