#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

class CMemoryMapper;
class CSystem;

constexpr int32_t MIRROR_HORIZONTAL = 0;
constexpr int32_t MIRROR_VERTICAL = 1;
constexpr int32_t MIRROR_FOUR_SCREEN = 2;
// The mapper arranges the nametables itself.
constexpr int32_t MIRROR_MAPPER = 3;

constexpr int INES_HEADER_BYTES = 16;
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

    // Logs the loading line and loads the image file at `path` (UTF-8). False
    // when the mapper is not supported or the file is unusable (cannot be
    // opened, header cut short, no program ROM, fewer bytes than the header
    // announces); a refused load ends unloaded, with one log line naming the
    // reason (none for an unsupported mapper).
    bool Load(const std::string& path);
    // Everything of Load after the loading line and the opening of the file:
    // reads the image from the current position of a seekable stream.
    bool LoadImage(std::istream& image);
    // Empties slots 11-255 and destroys their components; every CPU and PPU
    // bus page that routes to one of them is unmapped first.
    void Unload();
    // Creates the mapper for m_mapperNumber (0, 1 or 4) and places it in
    // SLOT_MAPPER; null for any other number, the slot left as it was.
    CMemoryMapper* CreateMapper();

    CSystem* m_system;
    bool m_loaded = false;
    // The header as read, except byte 8, which the program-RAM rule rewrites.
    uint8_t m_header[INES_HEADER_BYTES] = {};
    uint8_t m_prgRamBanks = 0;  // 8 KB units
    uint8_t m_prgRomBanks = 0;  // 16 KB units
    uint8_t m_chrRomBanks = 0;  // 8 KB units
    uint8_t m_chrRamBanks = 0;  // 8 KB units
    bool m_hasTrainer = false;
    int32_t m_mirroring = MIRROR_HORIZONTAL;
    int32_t m_isPal = 0;
    int32_t m_mapperNumber = 0;

private:
    void ReadHeader(const uint8_t* header);
    // Writes the reason (a format taking `value`), unloads, and yields false
    // for Load to return.
    bool Refuse(const char* reason, int value = 0) __attribute__((format(printf, 2, 0)));
};
