#include "cartridge/Cartridge.h"

#include <filesystem>
#include <fstream>
#include <istream>
#include <memory>
#include <system_error>

#include "app/Log.h"
#include "cartridge/MMC1MemoryMapper.h"
#include "cartridge/MMC3MemoryMapper.h"
#include "cartridge/NoMemoryMapper.h"
#include "system/Bus.h"
#include "system/Memory.h"
#include "system/System.h"

namespace {

// Bytes left in `image` from its current position; 0 when the stream cannot
// tell (the image is then treated as cut short).
int64_t RemainingBytes(std::istream& image) {
    const std::streampos position = image.tellg();
    if (position == std::streampos(-1)) return 0;
    image.seekg(0, std::ios::end);
    const std::streampos end = image.tellg();
    image.seekg(position);
    if (end == std::streampos(-1) || !image) return 0;
    return static_cast<int64_t>(end - position);
}

std::unique_ptr<CMemory> MakeBlock(uint32_t size, int16_t bankShift, uint16_t offsetMask) {
    auto block = std::make_unique<CMemory>(size);
    block->m_bankShift = bankShift;
    block->m_offsetMask = offsetMask;
    return block;
}

bool ReadInto(std::istream& image, CMemory* block) {
    image.read(reinterpret_cast<char*>(block->Data()), static_cast<std::streamsize>(block->m_size));
    return image.gcount() == static_cast<std::streamsize>(block->m_size);
}

}  // namespace

CCartridge::~CCartridge() {
    if (m_loaded) Unload();
}

bool CCartridge::Load(const std::string& path) {
    WriteLoadingLine(path);
    // Only a regular file is opened: a directory opens but cannot be read,
    // and a pipe or device could block or never end.
    std::error_code error;
    std::ifstream file;
    if (std::filesystem::is_regular_file(std::filesystem::path(path), error)) {
        file.open(path, std::ios::in | std::ios::binary);
    }
    if (!file.is_open()) return Refuse("- Refused: the file cannot be opened");
    return LoadImage(file);
}

bool CCartridge::LoadImage(std::istream& image) {
    // A load always starts from an empty cartridge, so a caller that did not
    // unload first leaks nothing and leaves no stale mapping.
    Unload();

    uint8_t header[INES_HEADER_BYTES];
    image.read(reinterpret_cast<char*>(header), INES_HEADER_BYTES);
    if (image.gcount() != INES_HEADER_BYTES) return Refuse("- Refused: the header is shorter than 16 bytes");
    ReadHeader(header);
    WriteLogLine(m_mapperNumber, "- Mapper-ID is %d");

    CMemoryMapper* mapper = CreateMapper();
    if (mapper == nullptr) {
        Unload();
        return false;
    }
    mapper->ConfigureCartridge();

    WriteLogLine(m_prgRamBanks * 8, "- RAM: %dkb");
    WriteLogLine(m_prgRomBanks * 16, "- ROM: %dkb");
    WriteLogLine(m_chrRomBanks * 8, "-VROM: %dkb");
    WriteLogLine(m_chrRamBanks * 8, "-VRAM: %dkb");

    // A block of size 0 has no cell to answer with.
    if (m_prgRomBanks == 0) return Refuse("- Refused: the header announces no program ROM");
    const int64_t trainerBytes = m_hasTrainer ? INES_TRAINER_BYTES : 0;
    const int64_t bodyBytes = trainerBytes + int64_t{m_prgRomBanks} * PRG_ROM_BANK_BYTES +
                              int64_t{m_chrRomBanks} * CHR_BANK_BYTES;
    if (RemainingBytes(image) < bodyBytes) {
        return Refuse("- Refused: the file holds fewer than the %d bytes its header announces",
                      static_cast<int>(INES_HEADER_BYTES + bodyBytes));
    }

    std::unique_ptr<CMemory> prgRam;
    if (m_prgRamBanks > 0) prgRam = MakeBlock(m_prgRamBanks * PRG_RAM_BANK_BYTES, 13, 0x1FFF);
    std::unique_ptr<CMemory> prgRom = MakeBlock(m_prgRomBanks * PRG_ROM_BANK_BYTES, 14, 0x3FFF);
    std::unique_ptr<CMemory> chrRom;
    std::unique_ptr<CMemory> chrRam;
    if (m_chrRomBanks > 0) {
        chrRom = MakeBlock(m_chrRomBanks * CHR_BANK_BYTES, 13, 0x1FFF);
    } else {
        chrRam = MakeBlock(m_chrRamBanks * CHR_BANK_BYTES, 13, 0x1FFF);
    }

    if (m_hasTrainer) image.ignore(INES_TRAINER_BYTES);
    // The size was checked above; a file that shrinks while it is read is
    // still caught here, before any block is placed.
    if (!ReadInto(image, prgRom.get()) || (chrRom && !ReadInto(image, chrRom.get()))) {
        return Refuse("- Refused: the file holds fewer than the %d bytes its header announces",
                      static_cast<int>(INES_HEADER_BYTES + bodyBytes));
    }

    if (prgRam) m_system->SetComponent(SLOT_PRG_RAM, prgRam.release());
    m_system->SetComponent(SLOT_PRG_ROM, prgRom.release());
    if (chrRom) {
        m_system->SetComponent(SLOT_CHR_ROM, chrRom.release());
    } else {
        m_system->SetComponent(SLOT_CHR_RAM, chrRam.release());
    }
    m_loaded = true;
    // A mapping that fails (four-screen on mapper 0) still counts as loaded.
    mapper->Install();
    return true;
}

void CCartridge::Unload() {
    m_loaded = false;
    if (m_system == nullptr) return;
    // The components going away, then one pass over each bus for all of
    // them: a page left on one would route accesses into freed memory.
    CSystemComponent* doomed[SLOT_COUNT];
    int doomedCount = 0;
    for (int slot = SLOT_MAPPER; slot < SLOT_COUNT; ++slot) {
        if (CSystemComponent* component = m_system->GetComponent(slot)) doomed[doomedCount++] = component;
    }
    if (doomedCount == 0) return;
    auto isDoomed = [&](const CBusComponent* component) {
        for (int i = 0; i < doomedCount; ++i) {
            if (doomed[i] == component) return true;
        }
        return false;
    };
    for (int busSlot : {SLOT_CPU_BUS, SLOT_PPU_BUS}) {
        CBus* bus = GetComponentAs<CBus>(m_system, busSlot);
        if (bus == nullptr) continue;
        bus->NoteMapChange();
        for (CBusComponent** table : {bus->m_readComponent.data(), bus->m_writeComponent.data()}) {
            // Pages come in long runs of one component: decide once per run.
            const CBusComponent* runComponent = nullptr;
            bool runDoomed = false;
            for (int page = 0; page < bus->PageCount(); ++page) {
                CBusComponent* component = table[page];
                if (component == nullptr) continue;
                if (component != runComponent) {
                    runComponent = component;
                    runDoomed = isDoomed(component);
                }
                if (runDoomed) table[page] = nullptr;
            }
        }
    }
    for (int slot = SLOT_MAPPER; slot < SLOT_COUNT; ++slot) {
        CSystemComponent* component = m_system->GetComponent(slot);
        if (component == nullptr) continue;
        m_system->SetComponent(slot, nullptr);
        delete component;
    }
}

CMemoryMapper* CCartridge::CreateMapper() {
    CMemoryMapper* mapper = nullptr;
    switch (m_mapperNumber) {
    case 0:
        mapper = new CNoMemoryMapper();
        break;
    case 1:
        mapper = new CMMC1MemoryMapper();
        break;
    case 4:
        mapper = new CMMC3MemoryMapper();
        break;
    default:
        return nullptr;
    }
    m_system->SetComponent(SLOT_MAPPER, mapper);
    return mapper;
}

void CCartridge::ReadHeader(const uint8_t* header) {
    for (int i = 0; i < INES_HEADER_BYTES; ++i) m_header[i] = header[i];
    const uint8_t flags6 = m_header[6];
    const bool battery = flags6 & 0x02;
    // Without the battery bit the header's RAM size is not trusted.
    if (!battery) {
        m_header[8] = 0;
    } else if (m_header[8] == 0) {
        m_header[8] = 1;
    }
    m_prgRamBanks = m_header[8];
    m_prgRomBanks = m_header[4];
    m_chrRomBanks = m_header[5];
    m_chrRamBanks = m_chrRomBanks == 0 ? 1 : 0;
    m_hasTrainer = flags6 & 0x04;
    m_mirroring = (flags6 & 0x08) ? MIRROR_FOUR_SCREEN : (flags6 & 0x01);
    m_isPal = m_header[9] & 0x01;
    m_mapperNumber = (m_header[7] & 0xF0) | (flags6 >> 4);
}

bool CCartridge::Refuse(const char* reason, int value) {
    WriteLogLine(value, reason);
    Unload();
    return false;
}
