#include "cartridge/Cartridge.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <memory>
#include <system_error>

#include "app/Log.h"
#include "cartridge/Action53MemoryMapper.h"
#include "cartridge/AxROMMemoryMapper.h"
#include "cartridge/BNROMMemoryMapper.h"
#include "cartridge/CNROMMemoryMapper.h"
#include "cartridge/CPROMMemoryMapper.h"
#include "cartridge/ColorDreamsMemoryMapper.h"
#include "cartridge/GxROMMemoryMapper.h"
#include "cartridge/Irem74HC161MemoryMapper.h"
#include "cartridge/MMC1MemoryMapper.h"
#include "cartridge/MMC2MemoryMapper.h"
#include "cartridge/MMC3MemoryMapper.h"
#include "cartridge/MMC5MemoryMapper.h"
#include "cartridge/Namco108MemoryMapper.h"
#include "cartridge/Namco163MemoryMapper.h"
#include "cartridge/Namco175MemoryMapper.h"
#include "cartridge/NesQjMemoryMapper.h"
#include "cartridge/NoMemoryMapper.h"
#include "cartridge/SunsoftFME7MemoryMapper.h"
#include "cartridge/TQROMMemoryMapper.h"
#include "cartridge/TxSROMMemoryMapper.h"
#include "cartridge/Unrom180MemoryMapper.h"
#include "cartridge/UxROMMemoryMapper.h"
// The Famicom library's boards.
#include "cartridge/BandaiFcgBoard.h"
#include "cartridge/IremG101Board.h"
#include "cartridge/IremH3001Board.h"
#include "cartridge/JalecoSS88006Board.h"
#include "cartridge/KonamiVrc1Board.h"
#include "cartridge/KonamiVrc2Vrc4Board.h"
#include "cartridge/KonamiVrc6Board.h"
#include "cartridge/KonamiVrc7Board.h"
#include "cartridge/SimpleBoards.h"
#include "cartridge/Sunsoft3Board.h"
#include "cartridge/Sunsoft4Board.h"
#include "cartridge/TaitoTC0190Board.h"
#include "cartridge/TaitoTC0690Board.h"
#include "cartridge/TaitoX1Boards.h"
#include "cartridge/TengenRambo1Board.h"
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

// The board of a mapper number, in no slot yet; null when there is none.
CMemoryMapper* NewBoard(int32_t mapperNumber, uint32_t chrRomBytes) {
    switch (mapperNumber) {
    case 0: return new CNoMemoryMapper();
    case 1: return new CMMC1MemoryMapper();
    case 2: return new CUxROMMemoryMapper();
    case 3: return new CCNROMMemoryMapper();
    case 4: return new CMMC3MemoryMapper();
    case 5: return new CMMC5MemoryMapper();
    case 7: return new CAxROMMemoryMapper();
    case 11: return new CColorDreamsMemoryMapper();
    case 19: return new CNamco163MemoryMapper();
    // More character ROM makes mapper 34 the NINA-001, a board of its own.
    case 34: return chrRomBytes <= CHR_BANK_BYTES ? new CBNROMMemoryMapper() : nullptr;
    case 66: return new CGxROMMemoryMapper();
    case 9: return new CMMC2MemoryMapper(CMMC2MemoryMapper::Variant::MMC2);
    case 10: return new CMMC2MemoryMapper(CMMC2MemoryMapper::Variant::MMC4);
    case 28: return new CAction53MemoryMapper();
    case 78: return new CIrem74HC161MemoryMapper();
    case 180: return new CUnrom180MemoryMapper();
    case 210: return new CNamco175MemoryMapper();
    case 13: return new CCPROMMemoryMapper();
    case 47: return new CNesQjMemoryMapper();
    case 118: return new CTxSROMMemoryMapper();
    case 119: return new CTQROMMemoryMapper();
    case 69: return new CSunsoftFME7MemoryMapper();
    // The Famicom library's banking chips; the small boards follow the switch.
    case 16:
    case 159: return new CBandaiFcgBoard(mapperNumber);
    case 18: return new CJalecoSS88006Board();
    case 21:
    case 22:
    case 23:
    case 25: return new CKonamiVrc2Vrc4Board();
    case 24:
    case 26: return new CKonamiVrc6Board();
    case 32: return new CIremG101Board();
    case 33: return new CTaitoTC0190Board();
    case 48: return new CTaitoTC0690Board();
    case 64: return new CTengenRambo1Board();
    case 65: return new CIremH3001Board();
    case 67: return new CSunsoft3Board();
    case 68: return new CSunsoft4Board();
    case 75: return new CKonamiVrc1Board();
    case 85: return new CKonamiVrc7Board();
    case 80: return new CTaitoX1Board(CTaitoX1Board::Chip::X1_005);
    case 82: return new CTaitoX1Board(CTaitoX1Board::Chip::X1_017);
    case 207: return new CTaitoX1Board(CTaitoX1Board::Chip::X1_005_NAMETABLES_FROM_BANKS);
    default: break;
    }
    if (const Namco108Variant* variant = CNamco108MemoryMapper::VariantOf(mapperNumber)) {
        return new CNamco108MemoryMapper(*variant);
    }
    if (const SimpleBoardWiring* wiring = FindSimpleBoardWiring(mapperNumber)) return new CSimpleBoard(*wiring);
    return nullptr;
}

std::string UnsupportedBoardReason(int32_t mapperNumber) {
    if (mapperNumber == 34) return "Mapper 34 with more than 8 KB of character ROM is not supported.";
    return "Mapper " + std::to_string(mapperNumber) + " is not supported.";
}

// Why a path cannot be read as an image file; empty when it can be opened.
std::string OpenFile(const std::string& path, std::ifstream& file) {
    // Only a regular file is opened: a directory opens but cannot be read,
    // and a pipe or device could block or never end.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(std::filesystem::path(path), error);
    if (status.type() == std::filesystem::file_type::not_found) return "The file does not exist.";
    if (error) return "The file cannot be read: " + error.message() + ".";
    if (status.type() == std::filesystem::file_type::directory) return "This is a folder, not a file.";
    if (status.type() != std::filesystem::file_type::regular) return "This is not a regular file.";
    errno = 0;
    file.open(path, std::ios::in | std::ios::binary);
    if (file.is_open()) return {};
    const int cause = errno;
    if (cause == 0) return "The file cannot be opened.";
    return std::string("The file cannot be opened: ") + std::strerror(cause) + ".";
}

std::string ShortFileReason(int64_t held, int64_t announced) {
    char text[128];
    std::snprintf(text, sizeof text, "The file holds %lld of the %lld bytes its header announces.",
                  static_cast<long long>(held), static_cast<long long>(announced));
    return text;
}

}  // namespace

CCartridge::~CCartridge() {
    if (m_loaded) Unload();
}

bool CCartridge::Load(const std::string& path) {
    WriteLoadingLine(path);
    std::ifstream file;
    const std::string reason = OpenFile(path, file);
    if (!reason.empty()) return Refuse(reason);
    return LoadImage(file);
}

bool CCartridge::LoadImage(std::istream& image) {
    // Everything that can refuse the image comes before the cartridge
    // loaded now is touched: a refused image leaves it running.
    uint8_t bytes[INES_HEADER_BYTES] = {};
    image.read(reinterpret_cast<char*>(bytes), INES_HEADER_BYTES);
    InesHeader header;
    std::string reason;
    if (!ReadInesHeader(bytes, static_cast<size_t>(image.gcount()), header, reason)) return Refuse(reason);
    WriteLogLine(header.mapperNumber, "- Mapper-ID is %d");

    // A board made only to learn that there is one: the one that goes in the
    // slot is made once the cartridge loaded now is gone.
    if (std::unique_ptr<CMemoryMapper>(NewBoard(header.mapperNumber, header.chrRomBytes)) == nullptr) {
        // No log line: the mapper line names the refused number.
        m_refusal = UnsupportedBoardReason(header.mapperNumber);
        return false;
    }
    // A block of size 0 has no cell to answer with.
    if (header.prgRomBytes == 0) return Refuse("The header announces no program ROM.");
    const int64_t trainerBytes = header.trainer ? INES_TRAINER_BYTES : 0;
    const int64_t bodyBytes = trainerBytes + int64_t{header.prgRomBytes} + int64_t{header.chrRomBytes};
    const int64_t remaining = RemainingBytes(image);
    if (remaining < bodyBytes) {
        return Refuse(ShortFileReason(INES_HEADER_BYTES + remaining, INES_HEADER_BYTES + bodyBytes));
    }

    std::unique_ptr<CMemory> prgRom = MakeBlock(header.prgRomBytes, 14, 0x3FFF);
    std::unique_ptr<CMemory> chrRom;
    if (header.chrRomBytes > 0) chrRom = MakeBlock(header.chrRomBytes, 13, 0x1FFF);
    if (header.trainer) image.ignore(INES_TRAINER_BYTES);
    // The size was checked above; a file that shrinks while it is read is
    // still caught here, before anything is placed.
    if (!ReadInto(image, prgRom.get()) || (chrRom && !ReadInto(image, chrRom.get()))) {
        return Refuse("The file became shorter while it was read.");
    }

    Unload();
    m_refusal.clear();
    TakeHeader(bytes, header);
    CMemoryMapper* mapper = CreateMapper();
    mapper->ConfigureCartridge();

    WriteLogLine(m_prgRamBanks * 8, "- RAM: %dkb");
    WriteLogLine(static_cast<int>(m_prgRomBytes / 1024), "- ROM: %dkb");
    WriteLogLine(static_cast<int>(m_chrRomBytes / 1024), "-VROM: %dkb");
    WriteLogLine(m_chrRamBanks * 8, "-VRAM: %dkb");
    if (header.dendy) WriteLogText("- Timing: Dendy, which is not emulated: the cartridge runs as NTSC");

    if (m_prgRamBanks > 0 || m_prgRamExtraBytes > 0) {
        const uint32_t ramBytes = m_prgRamBanks * PRG_RAM_BANK_BYTES + m_prgRamExtraBytes;
        m_system->SetComponent(SLOT_PRG_RAM, MakeBlock(ramBytes, 13, 0x1FFF).release());
    }
    m_system->SetComponent(SLOT_PRG_ROM, prgRom.release());
    const bool hasChrRom = chrRom != nullptr;
    if (hasChrRom) m_system->SetComponent(SLOT_CHR_ROM, chrRom.release());
    // Character RAM when there is no ROM, or beside it where the board asks for some.
    if (!hasChrRom || m_chrRamBanks > 0) {
        const uint32_t ramBanks = m_chrRamBanks > 0 ? m_chrRamBanks : 1;
        m_system->SetComponent(SLOT_CHR_RAM, MakeBlock(ramBanks * CHR_BANK_BYTES, 13, 0x1FFF).release());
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
        if (bus->m_addressWatcher != nullptr && isDoomed(bus->m_addressWatcher)) bus->WatchAddressLines(nullptr);
        if (bus->m_readsWatcher != nullptr && isDoomed(bus->m_readsWatcher)) bus->WatchVideoReads(nullptr);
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
    CMemoryMapper* mapper = NewBoard(m_mapperNumber, m_chrRomBytes);
    if (mapper != nullptr) m_system->SetComponent(SLOT_MAPPER, mapper);
    return mapper;
}

void CCartridge::TakeHeader(const uint8_t* bytes, const InesHeader& header) {
    for (int i = 0; i < INES_HEADER_BYTES; ++i) m_header[i] = bytes[i];
    // In NES 2.0 byte 8 holds mapper bits, which stay as read.
    if (header.format != HeaderFormat::NES_2_0) m_header[8] = header.prgRamBanks;
    m_headerFormat = header.format;
    m_prgRamBanks = header.prgRamBanks;
    m_prgRomBytes = header.prgRomBytes;
    m_chrRomBytes = header.chrRomBytes;
    m_prgRomBanks = static_cast<uint16_t>((header.prgRomBytes + PRG_ROM_BANK_BYTES - 1) / PRG_ROM_BANK_BYTES);
    m_chrRomBanks = static_cast<uint16_t>((header.chrRomBytes + CHR_BANK_BYTES - 1) / CHR_BANK_BYTES);
    m_chrRamBanks = header.chrRamBanks;
    m_prgRamExtraBytes = 0;
    m_hasTrainer = header.trainer;
    // Four-screen wins over bit 0.
    m_mirroring = header.fourScreen          ? MIRROR_FOUR_SCREEN
                  : header.verticalMirroring ? MIRROR_VERTICAL
                                             : MIRROR_HORIZONTAL;
    m_isPal = header.isPal ? 1 : 0;
    m_mapperNumber = header.mapperNumber;
    m_submapper = header.submapper;
}

bool CCartridge::Refuse(const std::string& reason) {
    m_refusal = reason;
    WriteLogText("- Refused: " + reason);
    return false;
}
