#pragma once

// What a board shows through the CPU and PPU buses, window by window, for
// the table-driven board tests: images whose every 1 KB tells its bank.

#include <gtest/gtest.h>

#include <ostream>
#include <utility>
#include <vector>

#include "cartridge/CartridgeFixture.h"

// What a board shows, window by window: the 8 KB program bank of each of
// $8000, $A000, $C000, $E000, the 1 KB character bank of each kilobyte of
// PPU $0000-$1FFF (RAM: -1 where no ROM bank matches, OPEN: open bus), and
// the nametable kilobyte of each of $2000-$2C00 (FOUR: four of their own).
struct Shown {
    std::vector<int> prg;
    std::vector<int> chr;
    std::vector<int> nametables;
    bool operator==(const Shown&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Shown& s) {
    for (const auto& [name, list] : {std::pair{"program", &s.prg}, {"character", &s.chr}, {"nametables", &s.nametables}}) {
        out << name;
        for (int value : *list) out << " " << value;
        out << "; ";
    }
    return out;
}

inline constexpr int RAM = -1;
inline constexpr int OPEN = -2;
inline const std::vector<int> HORIZONTAL = {0, 0, 1, 1};
inline const std::vector<int> VERTICAL = {0, 1, 0, 1};
inline const std::vector<int> LOWER = {0, 0, 0, 0};
inline const std::vector<int> UPPER = {1, 1, 1, 1};
inline const std::vector<int> FOUR = {0, 1, 2, 3};

// Program windows of 16 KB banks at $8000 and $C000.
inline std::vector<int> P16(int low, int high) { return {2 * low, 2 * low + 1, 2 * high, 2 * high + 1}; }
inline std::vector<int> P32(int bank) { return P16(2 * bank, 2 * bank + 1); }
inline std::vector<int> C8(int bank) {
    std::vector<int> kilobytes;
    for (int i = 0; i < 8; ++i) kilobytes.push_back(8 * bank + i);
    return kilobytes;
}
inline std::vector<int> C4(int low, int high) {
    return {4 * low, 4 * low + 1, 4 * low + 2, 4 * low + 3, 4 * high, 4 * high + 1, 4 * high + 2, 4 * high + 3};
}
inline const std::vector<int> CRAM(8, RAM);
inline const std::vector<int> COPEN(8, OPEN);

class BoardWindowsTest : public CartridgeFixture {
protected:
    // `prgBanks` of 16 KB, `chrBanks` of 8 KB (0: character RAM); every 16 KB
    // bank holds $FF at offset $3FF0, so $BFF0 and $FFF0 meet no bus
    // conflict. A submapper of 0 or more makes the header NES 2.0.
    void LoadBoard(int mapper, uint8_t prgBanks, uint8_t chrBanks, uint8_t flags, int submapper = -1) {
        ImageHeader header = WithMapper(ImageHeader{}, mapper);
        header.prgRomBanks = prgBanks;
        header.chrRomBanks = chrBanks;
        header.flags6 = static_cast<uint8_t>(header.flags6 | flags);
        if (submapper >= 0) {
            header.flags7 = static_cast<uint8_t>(header.flags7 | 0x08);
            header.prgRamBanks = static_cast<uint8_t>(submapper << 4);
        }
        std::vector<uint8_t> image = MakeImage(header);
        for (uint32_t bank = 0; bank < prgBanks; ++bank) image[INES_HEADER_BYTES + bank * 0x4000 + 0x3FF0] = 0xFF;
        ASSERT_TRUE(LoadBytes(image));
        m_prgBytes = prgBanks * PRG_ROM_BANK_BYTES;
        m_chrBytes = chrBanks * CHR_BANK_BYTES;
    }

    Shown Now() {
        Shown shown;
        for (uint16_t window = 0; window < 4; ++window) {
            shown.prg.push_back(ShownBank(CpuBus(), static_cast<uint16_t>(0x8000 + window * 0x2000), 0x2000, false, m_prgBytes));
        }
        for (uint16_t window = 0; window < 8; ++window) {
            const auto base = static_cast<uint16_t>(window * 0x400);
            const bool open = PpuBus()->Read(static_cast<uint16_t>(base + 0x21)) == 0x21 &&
                              PpuBus()->Read(static_cast<uint16_t>(base + 0x3C6)) == 0xC6;
            shown.chr.push_back(open ? OPEN : m_chrBytes == 0 ? RAM : ShownBank(PpuBus(), base, 0x400, true, m_chrBytes));
        }
        // Four nametables of their own hold four different bytes.
        for (uint16_t base : {0x2000, 0x2400, 0x2800, 0x2C00}) PpuBus()->Write(base, static_cast<uint8_t>(base >> 10));
        bool four = true;
        for (uint16_t base : {0x2000, 0x2400, 0x2800, 0x2C00}) four = four && PpuBus()->Read(base) == (base >> 10);
        shown.nametables = four ? FOUR : NametableKilobytes(PpuBus(), Block(SLOT_NAMETABLE_RAM));
        return shown;
    }

    uint32_t m_prgBytes = 0;
    uint32_t m_chrBytes = 0;
};

