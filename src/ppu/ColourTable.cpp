#include "ppu/ColourTable.h"

// The console's palette as it is usually measured, with 6-bit components,
// each multiplied by 4 to fill the 8-bit range: every component is a
// multiple of 4. $23 is a violet; $2D (dark) and $3D (light) are greys that
// programs use for text and backdrops; $0D, $1D, $xE and $xF are black.
const uint32_t COLOUR_TABLE[64] = {
    0x747474, 0x24188C, 0x0000A8, 0x44009C, 0x8C0074, 0xA80010, 0xA40000, 0x7C0800,
    0x402C00, 0x004400, 0x005000, 0x003C14, 0x183C5C, 0x000000, 0x000000, 0x000000,
    0xBCBCBC, 0x0070EC, 0x2038EC, 0x8000F0, 0xBC00BC, 0xE40058, 0xD82800, 0xC84C0C,
    0x887000, 0x009400, 0x00A800, 0x009038, 0x008088, 0x000000, 0x000000, 0x000000,
    0xFCFCFC, 0x3CBCFC, 0x5C94FC, 0xCC88FC, 0xF478FC, 0xFC74B4, 0xFC7460, 0xFC9838,
    0xF0BC3C, 0x80D010, 0x4CDC48, 0x58F898, 0x00E8D8, 0x787878, 0x000000, 0x000000,
    0xFCFCFC, 0xA8E4FC, 0xC4D4FC, 0xD4C8FC, 0xFCC4FC, 0xFCC4D8, 0xFCBCB0, 0xFCD8A8,
    0xFCE4A0, 0xE0FCA0, 0xA8F0BC, 0xB0FCCC, 0x9CFCF0, 0xC4C4C4, 0x000000, 0x000000,
};

namespace {

// A component not emphasised keeps this many 256ths of its level.
constexpr uint32_t DIMMED_256THS = 192;

uint32_t Emphasise(uint32_t rgb, bool keepRed, bool keepGreen, bool keepBlue) {
    const auto component = [rgb](int shift, bool keep) {
        const uint32_t level = (rgb >> shift) & 0xFF;
        return (keep ? level : level * DIMMED_256THS / 256) << shift;
    };
    return component(16, keepRed) | component(8, keepGreen) | component(0, keepBlue);
}

}  // namespace

void BuildShownColours(uint8_t mask, bool pal, uint32_t (&colours)[64]) {
    const uint8_t indexMask = (mask & MASK_GREYSCALE) != 0 ? 0x30 : COLOUR_MASK;
    const bool emphasis = (mask & MASK_EMPHASIS) != 0;
    const bool bit5 = (mask & 0x20) != 0;
    const bool bit6 = (mask & 0x40) != 0;
    // Each bit darkens the signal outside its own colour's phases; with all
    // three set no phase is spared.
    const bool all = (mask & MASK_EMPHASIS) == MASK_EMPHASIS;
    const bool blue = (mask & 0x80) != 0 && !all;
    const bool red = (pal ? bit6 : bit5) && !all;
    const bool green = (pal ? bit5 : bit6) && !all;
    for (int index = 0; index < 64; ++index) {
        const uint32_t rgb = COLOUR_TABLE[index & indexMask];
        colours[index] = emphasis ? Emphasise(rgb, red, green, blue) : rgb;
    }
}
