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

// $2001 bits 0 and 5-7 as they change the colours: greyscale keeps only the
// brightness bits of a palette byte (AND $30); an emphasis bit keeps its
// component at its level and dims the others to about three quarters, and
// with all three set every component dims (programs set $E0 to darken). The
// NTSC console's bits 5, 6 and 7 emphasise red, green and blue; the PAL
// console swaps red and green.
constexpr uint8_t MASK_GREYSCALE = 0x01;
constexpr uint8_t MASK_EMPHASIS = 0xE0;

// The 64 colours as a mask value `mask` shows them.
void BuildShownColours(uint8_t mask, bool pal, uint32_t (&colours)[64]);
