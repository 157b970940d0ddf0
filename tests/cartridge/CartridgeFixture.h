#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/Log.h"
#include "app/MemoryRenderer.h"
#include "cartridge/Cartridge.h"
#include "system/Bus.h"
#include "system/Memory.h"
#include "system/System.h"

// The header fields a test image sets; everything else in the header is 0.
struct ImageHeader {
    uint8_t prgRomBanks = 1;  // byte 4
    uint8_t chrRomBanks = 1;  // byte 5
    uint8_t flags6 = 0;
    uint8_t flags7 = 0;
    uint8_t prgRamBanks = 0;  // byte 8
    uint8_t flags9 = 0;
};

// Every byte of a test image's ROM tells where it came from: reads at the
// same offset inside two different 1 KB units always differ.
inline uint8_t PrgByte(uint32_t offset) { return static_cast<uint8_t>((offset >> 10) ^ offset); }
inline uint8_t ChrByte(uint32_t offset) { return static_cast<uint8_t>(((offset >> 10) ^ offset) ^ 0x5A); }
constexpr uint8_t TRAINER_FILL = 0xEE;

// A complete image: header, trainer if flags6 bit 2 says so, program ROM and
// character ROM as announced.
inline std::vector<uint8_t> MakeImage(const ImageHeader& h) {
    std::vector<uint8_t> image(INES_HEADER_BYTES, 0);
    image[0] = 'N';
    image[1] = 'E';
    image[2] = 'S';
    image[3] = 0x1A;
    image[4] = h.prgRomBanks;
    image[5] = h.chrRomBanks;
    image[6] = h.flags6;
    image[7] = h.flags7;
    image[8] = h.prgRamBanks;
    image[9] = h.flags9;
    if (h.flags6 & 0x04) image.insert(image.end(), INES_TRAINER_BYTES, TRAINER_FILL);
    for (uint32_t offset = 0; offset < h.prgRomBanks * PRG_ROM_BANK_BYTES; ++offset) image.push_back(PrgByte(offset));
    for (uint32_t offset = 0; offset < h.chrRomBanks * CHR_BANK_BYTES; ++offset) image.push_back(ChrByte(offset));
    return image;
}

// Mapper number into bytes 6 and 7 of a header.
inline ImageHeader WithMapper(ImageHeader h, int mapper) {
    h.flags6 = static_cast<uint8_t>((h.flags6 & 0x0F) | ((mapper & 0x0F) << 4));
    h.flags7 = static_cast<uint8_t>((h.flags7 & 0x0F) | (mapper & 0xF0));
    return h;
}

// The bank of `windowBytes` that `bus` shows from `address` on, told by the
// window's first and last byte; -1 when no bank of the ROM (`romBytes` long)
// matches both.
inline int ShownBank(CBus* bus, uint16_t address, uint32_t windowBytes, bool chr, uint32_t romBytes) {
    const uint8_t first = bus->Read(address);
    const uint8_t last = bus->Read(static_cast<uint16_t>(address + windowBytes - 1));
    for (uint32_t bank = 0; bank < romBytes / windowBytes; ++bank) {
        const uint32_t offset = bank * windowBytes;
        const uint8_t expectedFirst = chr ? ChrByte(offset) : PrgByte(offset);
        const uint8_t expectedLast = chr ? ChrByte(offset + windowBytes - 1) : PrgByte(offset + windowBytes - 1);
        if (first == expectedFirst && last == expectedLast) return static_cast<int>(bank);
    }
    return -1;
}

// Which kilobyte of nametable RAM each of $2000, $2400, $2800, $2C00 shows.
inline std::vector<int> NametableKilobytes(CBus* ppuBus, CMemory* nametableRam) {
    nametableRam->Data()[0x0000] = 0xA0;
    nametableRam->Data()[0x0400] = 0xA1;
    std::vector<int> kilobytes;
    for (uint16_t base : {0x2000, 0x2400, 0x2800, 0x2C00}) {
        const uint8_t value = ppuBus->Read(base);
        kilobytes.push_back(value == 0xA0 ? 0 : value == 0xA1 ? 1 : -1);
        EXPECT_EQ(ppuBus->Read(static_cast<uint16_t>(base + 0x1000)), value) << "$3000-$3FFF repeats $2000-$2FFF";
    }
    return kilobytes;
}

// A built system with both in-memory outputs, the log captured, and a
// private folder for image files.
class CartridgeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_system.BuildComponents();
        m_system.ConnectRenderer(&m_video);
        m_system.ConnectSoundRenderer(&m_sound);
        SetLogStream(&m_log);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        m_folder = std::filesystem::temp_directory_path() / ("varnix-" + name + "-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_folder);
    }

    void TearDown() override {
        SetLogStream(nullptr);
        std::error_code error;
        std::filesystem::permissions(m_folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, error);
        std::filesystem::remove_all(m_folder, error);
    }

    std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::filesystem::path path = m_folder / name;
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    // Loads the bytes as an image file the way the load command does
    // (unload, load, TV system, reset); the log starts empty for each load.
    bool LoadBytes(const std::vector<uint8_t>& bytes, const std::string& name = "test.nes") {
        return LoadPath(WriteFile(name, bytes));
    }

    bool LoadPath(const std::string& path) {
        m_log.str("");
        m_system.m_cartridge->Unload();
        if (!m_system.m_cartridge->Load(path)) return false;
        m_system.m_tvSystem = m_system.m_cartridge->m_isPal == 1 ? TV_PAL : TV_NTSC;
        m_system.Reset();
        return true;
    }

    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        std::istringstream stream(m_log.str());
        for (std::string line; std::getline(stream, line);) lines.push_back(line);
        return lines;
    }

    CBus* CpuBus() { return GetComponentAs<CBus>(&m_system, SLOT_CPU_BUS); }
    CBus* PpuBus() { return GetComponentAs<CBus>(&m_system, SLOT_PPU_BUS); }
    CMemory* Block(int slot) { return GetComponentAs<CMemory>(&m_system, slot); }
    CCartridge& Cartridge() { return *m_system.m_cartridge; }

    // Every page of both buses routes to nothing or to one of the fixed
    // components of slots 0-10.
    ::testing::AssertionResult NoPageOutsideFixedComponents() {
        for (CBus* bus : {CpuBus(), PpuBus()}) {
            for (int page = 0; page < bus->PageCount(); ++page) {
                for (const CBusComponent* component : {bus->m_readComponent[page], bus->m_writeComponent[page]}) {
                    if (component == nullptr) continue;
                    bool fixed = false;
                    for (int slot = SLOT_CLOCK; slot <= SLOT_CONTROLLER2; ++slot) {
                        fixed = fixed || m_system.GetComponent(slot) == component;
                    }
                    if (!fixed) {
                        std::ostringstream where;
                        where << (bus == CpuBus() ? "CPU" : "PPU") << " page $" << std::hex << page;
                        return ::testing::AssertionFailure() << where.str() << " routes to a component outside slots 0-10";
                    }
                }
            }
        }
        return ::testing::AssertionSuccess();
    }

    CSystem m_system;
    CMemoryRenderer m_video;
    CMemorySoundRenderer m_sound;
    std::ostringstream m_log;
    std::filesystem::path m_folder;
};
