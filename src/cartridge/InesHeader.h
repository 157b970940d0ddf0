#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The kinds of header a cartridge image starts with.
enum class HeaderFormat {
    // The original iNES header: bytes 12-15 are zero.
    INES,
    // NES 2.0: byte 7 bits 2-3 are 2; wider mapper numbers and ROM sizes.
    NES_2_0,
    // An iNES header whose bytes 7-15 hold something else (often a tool's
    // name): only bytes 4-6 mean anything.
    ARCHAIC_INES,
};

constexpr int INES_HEADER_BYTES = 16;
// The largest ROM areas the plain NES 2.0 size form can announce, rounded
// up; the exponent form may announce more, which no cartridge holds.
constexpr uint32_t MAX_PRG_ROM_BYTES = 64u << 20;
constexpr uint32_t MAX_CHR_ROM_BYTES = 32u << 20;

// What a cartridge image's header says, in numbers and bytes.
struct InesHeader {
    HeaderFormat format = HeaderFormat::INES;
    int32_t mapperNumber = 0;  // 0-255; NES 2.0: 0-4095
    uint8_t submapper = 0;     // NES 2.0 only, else 0
    uint32_t prgRomBytes = 0;
    uint32_t chrRomBytes = 0;  // 0: the cartridge has character RAM
    // Program RAM in 8 KB units: the header's own count when the battery
    // bit is set (at least one unit), none without it; NES 2.0 gives the
    // sizes of its own, battery-backed or not.
    uint8_t prgRamBanks = 0;
    // Character RAM in 8 KB units when there is no character ROM: NES 2.0
    // gives its size (at least one unit is made), the others always one.
    uint8_t chrRamBanks = 0;
    bool battery = false;
    bool trainer = false;
    bool fourScreen = false;
    bool verticalMirroring = false;
    bool isPal = false;
    // NES 2.0 timing 3: the Dendy console (PAL's 50 frames a second with
    // NTSC's three dots per CPU cycle), which is run as NTSC.
    bool dendy = false;
};

// Reads the first `count` bytes of an image (at most 16 are looked at).
// False, with a sentence for the user in `reason`, when they are no iNES or
// NES 2.0 header or announce more ROM than a cartridge can hold.
bool ReadInesHeader(const uint8_t* bytes, size_t count, InesHeader& header, std::string& reason);
