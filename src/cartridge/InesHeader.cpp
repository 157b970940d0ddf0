#include "cartridge/InesHeader.h"

namespace {

constexpr uint8_t MAGIC[4] = {'N', 'E', 'S', 0x1A};
constexpr uint32_t PRG_ROM_UNIT_BYTES = 16384;
constexpr uint32_t CHR_ROM_UNIT_BYTES = 8192;
constexpr uint32_t PRG_RAM_UNIT_BYTES = 8192;

// A NES 2.0 ROM size: the size byte with its most significant nibble, in
// units; nibble $F turns the byte into 2^E x (2M + 1) bytes (E in bits 2-7,
// M in bits 0-1). False when the size exceeds `limit`.
bool Nes2RomBytes(uint8_t sizeByte, uint8_t msbNibble, uint32_t unitBytes, uint32_t limit, uint32_t& bytes) {
    uint64_t size = 0;
    if (msbNibble == 0x0F) {
        const int exponent = sizeByte >> 2;
        const uint64_t multiplier = 2u * (sizeByte & 3u) + 1u;
        // Past 2^26 every product is over both limits.
        if (exponent > 26) return false;
        size = (uint64_t{1} << exponent) * multiplier;
    } else {
        size = ((uint64_t{msbNibble} << 8) | sizeByte) * unitBytes;
    }
    if (size > limit) return false;
    bytes = static_cast<uint32_t>(size);
    return true;
}

// A NES 2.0 RAM size nibble: none for 0, else 64 << n bytes.
uint32_t Nes2RamBytes(uint8_t nibble) { return nibble == 0 ? 0 : 64u << nibble; }

}  // namespace

bool ReadInesHeader(const uint8_t* bytes, size_t count, InesHeader& header, std::string& reason) {
    if (count == 0) {
        reason = "The file is empty.";
        return false;
    }
    for (size_t i = 0; i < sizeof MAGIC && i < count; ++i) {
        if (bytes[i] != MAGIC[i]) {
            reason = "This is not an iNES file.";
            return false;
        }
    }
    if (count < static_cast<size_t>(INES_HEADER_BYTES)) {
        reason = "The file ends inside its 16-byte header.";
        return false;
    }

    header = InesHeader{};
    const uint8_t flags6 = bytes[6];
    const uint8_t flags7 = bytes[7];
    header.battery = flags6 & 0x02;
    header.trainer = flags6 & 0x04;
    header.fourScreen = flags6 & 0x08;
    header.verticalMirroring = flags6 & 0x01;
    const bool tailClear = bytes[12] == 0 && bytes[13] == 0 && bytes[14] == 0 && bytes[15] == 0;
    if ((flags7 & 0x0C) == 0x08) {
        header.format = HeaderFormat::NES_2_0;
    } else if (!tailClear) {
        header.format = HeaderFormat::ARCHAIC_INES;
    }

    switch (header.format) {
    case HeaderFormat::INES:
        header.mapperNumber = (flags7 & 0xF0) | (flags6 >> 4);
        header.prgRomBytes = bytes[4] * PRG_ROM_UNIT_BYTES;
        header.chrRomBytes = bytes[5] * CHR_ROM_UNIT_BYTES;
        // Without the battery bit the header's RAM size is not trusted.
        header.prgRamBanks = header.battery ? (bytes[8] == 0 ? 1 : bytes[8]) : 0;
        header.isPal = bytes[9] & 0x01;
        break;
    case HeaderFormat::ARCHAIC_INES:
        // Bytes 7-15 are not header: a PAL bit or RAM size read from a
        // tool's name would be as wrong as its mapper bits.
        header.mapperNumber = flags6 >> 4;
        header.prgRomBytes = bytes[4] * PRG_ROM_UNIT_BYTES;
        header.chrRomBytes = bytes[5] * CHR_ROM_UNIT_BYTES;
        header.prgRamBanks = header.battery ? 1 : 0;
        break;
    case HeaderFormat::NES_2_0: {
        header.mapperNumber = ((bytes[8] & 0x0F) << 8) | (flags7 & 0xF0) | (flags6 >> 4);
        header.submapper = bytes[8] >> 4;
        if (!Nes2RomBytes(bytes[4], bytes[9] & 0x0F, PRG_ROM_UNIT_BYTES, MAX_PRG_ROM_BYTES, header.prgRomBytes)) {
            reason = "The header announces more than 64 MB of program ROM.";
            return false;
        }
        if (!Nes2RomBytes(bytes[5], bytes[9] >> 4, CHR_ROM_UNIT_BYTES, MAX_CHR_ROM_BYTES, header.chrRomBytes)) {
            reason = "The header announces more than 32 MB of character ROM.";
            return false;
        }
        // Volatile RAM in the low nibble, battery-backed in the high one.
        const uint32_t ramBytes = Nes2RamBytes(bytes[10] & 0x0F) + Nes2RamBytes(bytes[10] >> 4);
        const uint32_t ramBanks = (ramBytes + PRG_RAM_UNIT_BYTES - 1) / PRG_RAM_UNIT_BYTES;
        header.prgRamBanks = static_cast<uint8_t>(ramBanks > 255 ? 255 : ramBanks);
        // A battery with no size given still gets the 8 KB an iNES header would.
        if (header.battery && header.prgRamBanks == 0) header.prgRamBanks = 1;
        // Byte 11 in the same form for character RAM.
        const uint32_t chrRamBytes = Nes2RamBytes(bytes[11] & 0x0F) + Nes2RamBytes(bytes[11] >> 4);
        const uint32_t chrRamBanks = (chrRamBytes + CHR_ROM_UNIT_BYTES - 1) / CHR_ROM_UNIT_BYTES;
        header.chrRamBanks = static_cast<uint8_t>(chrRamBanks > 255 ? 255 : chrRamBanks);
        // Byte 12: 0 NTSC, 1 PAL, 2 either (run as NTSC), 3 Dendy, whose
        // 50 frames a second come with NTSC's ratio of three dots to a CPU
        // cycle: neither PAL's timing nor NTSC's, so it runs as NTSC, with
        // the ratio its program counts on.
        const uint8_t timing = bytes[12] & 0x03;
        header.isPal = timing == 1;
        header.dendy = timing == 3;
        break;
    }
    }
    if (header.chrRomBytes == 0 && header.chrRamBanks == 0) header.chrRamBanks = 1;
    if (header.chrRomBytes != 0) header.chrRamBanks = 0;
    return true;
}
