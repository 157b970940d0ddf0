#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "cartridge/InesHeader.h"

class CMemoryMapper;
class CSystem;

constexpr int32_t MIRROR_HORIZONTAL = 0;
constexpr int32_t MIRROR_VERTICAL = 1;
constexpr int32_t MIRROR_FOUR_SCREEN = 2;
// The mapper arranges the nametables itself.
constexpr int32_t MIRROR_MAPPER = 3;

constexpr int INES_TRAINER_BYTES = 512;
constexpr uint32_t PRG_ROM_BANK_BYTES = 16384;
constexpr uint32_t PRG_RAM_BANK_BYTES = 8192;
constexpr uint32_t CHR_BANK_BYTES = 8192;

// The cartridge record: reads an iNES image, keeps its header and the values
// derived from it, and fills slots 11-15 of the system with the mapper and
// the cartridge's memory blocks. One record serves every image the system
// loads.
class CCartridge {
public:
    explicit CCartridge(CSystem* system) : m_system(system) {}
    // Unloads a loaded cartridge.
    virtual ~CCartridge();

    CCartridge(const CCartridge&) = delete;
    CCartridge& operator=(const CCartridge&) = delete;

    // Logs the loading line and loads the image file at `path` (UTF-8),
    // replacing the cartridge loaded before. False when the image is refused
    // (no such file or not readable, no iNES header, an unsupported mapper,
    // no program ROM, fewer bytes than the header announces): the cartridge
    // loaded before stays loaded and untouched, m_refusal says why, and the
    // log has a line with the reason (none for an unsupported mapper, whose
    // log ends with the mapper line).
    bool Load(const std::string& path);
    // Everything of Load after the loading line and the opening of the file:
    // reads the image from the current position of a seekable stream.
    bool LoadImage(std::istream& image);
    // Empties slots 11-255 and destroys their components; every CPU and PPU
    // bus page that routes to one of them is unmapped first.
    void Unload();
    // Creates the board for m_mapperNumber (0-5, 7, 11, 34 without more than
    // 8 KB of character ROM, 66; 9, 10, 13, 28, 47, 76, 78, 88, 95, 118, 119,
    // 154, 180, 206, 210, 69, 19; 16, 18, 21, 22, 23, 25, 32, 33, 48, 64, 65,
    // 67, 68, 75, 80, 82, 159, 207; the simple boards of SimpleBoards.h, 70,
    // 71, 72, 77, 79, 86, 87, 89, 92, 93, 97, 140, 152, 184, 185, 232) and
    // places it in SLOT_MAPPER; null for any other, the slot left as it was.
    CMemoryMapper* CreateMapper();

    CSystem* m_system;
    bool m_loaded = false;
    // The header as read, except byte 8 of an iNES header, which the
    // program-RAM rule rewrites.
    uint8_t m_header[INES_HEADER_BYTES] = {};
    HeaderFormat m_headerFormat = HeaderFormat::INES;
    uint8_t m_prgRamBanks = 0;   // 8 KB units
    uint16_t m_prgRomBanks = 0;  // 16 KB units, a part-filled one counted
    uint16_t m_chrRomBanks = 0;  // 8 KB units, a part-filled one counted
    uint8_t m_chrRamBanks = 0;   // 8 KB units; NES 2.0 gives the size, a board may ask for some beside ROM
    // Bytes a board's chip keeps after the program RAM, in the same block
    // and so in the .sav with it (the Namco 163's internal RAM, a Bandai
    // board's EEPROM, which is all of the block).
    uint32_t m_prgRamExtraBytes = 0;
    // The ROM sizes themselves: a NES 2.0 header may give sizes that are no
    // whole number of units.
    uint32_t m_prgRomBytes = 0;
    uint32_t m_chrRomBytes = 0;
    bool m_hasTrainer = false;
    int32_t m_mirroring = MIRROR_HORIZONTAL;
    int32_t m_isPal = 0;
    int32_t m_mapperNumber = 0;
    uint8_t m_submapper = 0;  // NES 2.0 only, else 0
    // Why the last refused load was refused, as one sentence for the user
    // ("Mapper 6 is not supported."); empty after a load that succeeded.
    std::string m_refusal;

private:
    // Takes the header's values into the record.
    void TakeHeader(const uint8_t* bytes, const InesHeader& header);
    // Keeps the reason, logs it, and yields false for Load to return.
    bool Refuse(const std::string& reason);
};
