#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "app/Log.h"
#include "cartridge/CartridgeFuzzInput.h"
#include "cartridge/InesHeader.h"

namespace {

// 100,000 inputs in all, in shards that ctest runs side by side.
constexpr int SHARD_COUNT = 4;
constexpr int INPUTS_PER_SHARD = 25000;
// Room for the largest image a header can announce: 255 program and 255
// character banks plus a trainer.
constexpr size_t LARGEST_IMAGE_BYTES =
    INES_HEADER_BYTES + INES_TRAINER_BYTES + 255 * PRG_ROM_BANK_BYTES + 255 * CHR_BANK_BYTES;

// The mappers of the plausible headers, each as often as it stands here: the
// first boards twice, and 255, which is refused.
constexpr uint8_t MUTATED_MAPPERS[] = {0,   1,   4,   0,   1,   4,   2,   3,   7,   11,  34,  66,  255, 9,   10,
                                       13,  28,  47,  69,  76,  78,  88,  95,  118, 119, 154, 180, 206, 210, 70,
                                       71,  72,  77,  79,  86,  87,  89,  92,  93,  97,  140, 152, 184, 185, 232,
                                       18,  32,  33,  65,  67,  68,  75,  85,  80,  82,  207, 21,  22,  23,  25,  19,  5,
                                       24,  26,  16,  159, 48,  64};
constexpr uint8_t REFUSED_MAPPER = 255;

// Builds inputs in place at the front of one large buffer of random bytes:
// a header of 16 bytes, then whatever the buffer holds, cut to the chosen
// length. Most headers are plausible (the supported boards, small sizes, a
// quarter of them NES 2.0) so that many images load and their mappers are
// driven; the rest are random, extreme, without the iNES signature, with an
// unsupported mapper, cut inside the header, or cut or padded around the
// announced size.
class CMutator {
public:
    explicit CMutator(uint32_t seed) : m_random(seed), m_buffer(LARGEST_IMAGE_BYTES + 4096) {
        for (uint8_t& byte : m_buffer) byte = static_cast<uint8_t>(m_random());
    }

    // The next input's length; its bytes are Data()[0 .. length).
    size_t Next() {
        uint8_t* header = m_buffer.data();
        const uint32_t strategy = Below(100);
        if (strategy < 5) return Below(INES_HEADER_BYTES);  // cut inside the header
        if (strategy < 12) {                                 // random header, random length
            for (int i = 0; i < INES_HEADER_BYTES; ++i) header[i] = static_cast<uint8_t>(m_random());
            if (Below(2) == 0) SetSignature(header);
            return Below(1 << 17);
        }
        SetSignature(header);
        if (strategy < 14) header[Below(4)] ^= static_cast<uint8_t>(1 + Below(255));  // a broken signature
        const uint8_t mapper = MUTATED_MAPPERS[Below(sizeof MUTATED_MAPPERS)];
        const bool nes2 = Below(4) == 0;
        // Small sizes keep the run short; the largest ones, loaded in full,
        // and larger random ones come now and then.
        const uint32_t sizeClass = Below(5000);
        static constexpr uint8_t prgChoices[] = {0, 1, 1, 1, 2, 2, 3, 4, 8};
        static constexpr uint8_t chrChoices[] = {0, 0, 1, 1, 2, 4};
        if (sizeClass == 0) {
            header[4] = 255;
            header[5] = static_cast<uint8_t>(255 * Below(2));
        } else if (sizeClass < 50) {
            header[4] = static_cast<uint8_t>(Below(33));
            header[5] = static_cast<uint8_t>(Below(17));
        } else {
            header[4] = prgChoices[Below(sizeof prgChoices)];
            header[5] = chrChoices[Below(sizeof chrChoices)];
            // Mapper 34 is BNROM only with 8 KB of character ROM or none.
            if (mapper == 34 && Below(4) != 0) header[5] = static_cast<uint8_t>(Below(2));
        }
        header[6] = static_cast<uint8_t>((mapper << 4) | Below(16));
        // The low nibble of byte 7 is ignored by iNES; bits 2-3 = 2 would mean NES 2.0.
        header[7] = static_cast<uint8_t>((mapper & 0xF0) | (Below(8) == 0 ? 0x04 : Below(4)));
        for (int i = 10; i < INES_HEADER_BYTES; ++i) header[i] = static_cast<uint8_t>(Below(8) == 0 ? m_random() : 0);
        if (nes2) {
            header[7] = static_cast<uint8_t>((header[7] & 0xF3) | 0x08);
            // Mapper bits 8-11 now and then (refused by number), a submapper.
            header[8] = static_cast<uint8_t>((Below(4) << 4) | (Below(16) == 0 ? 1 + Below(15) : 0));
            // Size MSBs: mostly none, sometimes the exponent form with a
            // small size, rarely anything.
            header[9] = 0;
            for (int shift : {0, 4}) {
                const uint32_t form = Below(16);
                uint8_t& sizeByte = header[shift == 0 ? 4 : 5];
                if (form == 0) {
                    header[9] |= static_cast<uint8_t>(0x0F << shift);
                    sizeByte = static_cast<uint8_t>(((10 + Below(6)) << 2) | Below(4));
                } else if (form == 1) {
                    header[9] |= static_cast<uint8_t>(Below(16) << shift);
                    if (Below(2) == 0) sizeByte = static_cast<uint8_t>(m_random());
                }
            }
            header[10] = static_cast<uint8_t>(Below(4) == 0 ? m_random() : 0);
            header[12] = static_cast<uint8_t>(Below(4));
        } else {
            header[8] = static_cast<uint8_t>(Below(64) == 0 ? m_random() : Below(3));  // program RAM banks
            header[9] = static_cast<uint8_t>(m_random());
        }

        InesHeader read;
        std::string reason;
        size_t announced = INES_HEADER_BYTES;
        if (ReadInesHeader(header, INES_HEADER_BYTES, read, reason)) {
            announced += (read.trainer ? INES_TRAINER_BYTES : 0) + size_t{read.prgRomBytes} + read.chrRomBytes;
        }
        size_t length = announced;
        const uint32_t cut = Below(16);
        if (cut < 2 && announced > INES_HEADER_BYTES) {
            length = announced - 1 - Below(static_cast<uint32_t>(announced - INES_HEADER_BYTES));
        } else if (cut < 4) {
            length = announced + 1 + Below(4096);
        }
        // An announced size beyond the buffer is refused as cut short.
        length = std::min(length, m_buffer.size());
        ShapeAccessScript(length);
        return length;
    }

    const uint8_t* Data() const { return m_buffer.data(); }

private:
    uint32_t Below(uint64_t bound) { return static_cast<uint32_t>(m_random() % bound); }

    static void SetSignature(uint8_t* header) {
        header[0] = 'N';
        header[1] = 'E';
        header[2] = 'S';
        header[3] = 0x1A;
    }

    // The last bytes of an input script its bus accesses (kind, address
    // high, low, value): mostly mapper register writes with bit 7 clear, so
    // that MMC1 serial loads complete.
    void ShapeAccessScript(size_t length) {
        const size_t start = length > 192 ? length - 192 : INES_HEADER_BYTES;
        for (size_t i = start; i + 4 <= length; i += 4) {
            const uint32_t kind = Below(4);
            m_buffer[i] = static_cast<uint8_t>(kind);
            // Now and then below $8000, where some boards have their registers.
            const uint32_t high = Below(8) == 0 ? 0x41 + Below(0x3F) : 0x80 | Below(128);
            m_buffer[i + 1] = static_cast<uint8_t>(kind == 0 ? high : Below(256));
            m_buffer[i + 2] = static_cast<uint8_t>(m_random());
            m_buffer[i + 3] = static_cast<uint8_t>(Below(8) == 0 ? m_random() : Below(128));
        }
    }

    std::mt19937 m_random;
    std::vector<uint8_t> m_buffer;
};

class CartridgeMutationTest : public ::testing::TestWithParam<int> {};

TEST_P(CartridgeMutationTest, MutatedImagesLoadOrRefuseAndUnloadCleanly) {
    CSystem system;
    system.BuildComponents();
    CNullRenderer video;
    CNullSoundRenderer sound;
    system.ConnectRenderer(&video);
    system.ConnectSoundRenderer(&sound);
    SetLogStream(nullptr);

    const int shard = GetParam();
    CMutator mutator(0x5EED1234u + static_cast<uint32_t>(shard));
    int loadedByMapper[4096] = {};
    int loadedNes2 = 0;
    int loadedNes2OfMoreMappers = 0;
    int refused = 0;
    for (int input = 0; input < INPUTS_PER_SHARD; ++input) {
        const size_t length = mutator.Next();
        bool loaded = false;
        ASSERT_TRUE(RunCartridgeFuzzInput(system, mutator.Data(), length, &loaded)) << "input " << input;
        // The record keeps the header's values after the unload.
        if (loaded) {
            ++loadedByMapper[system.m_cartridge->m_mapperNumber];
            if (system.m_cartridge->m_headerFormat == HeaderFormat::NES_2_0) {
                ++loadedNes2;
                for (int board : {13, 47, 76, 88, 95, 118, 119, 154, 206})
                    if (system.m_cartridge->m_mapperNumber == board) ++loadedNes2OfMoreMappers;
            }
        } else {
            ++refused;
        }
    }
    std::cout << "[ mutation ] shard " << shard << ", " << INPUTS_PER_SHARD << " inputs: loaded";
    int boardLoads = 0;
    int boardEntries = 0;
    for (size_t i = 0; i < sizeof MUTATED_MAPPERS; ++i) {
        const uint8_t board = MUTATED_MAPPERS[i];
        if (board == REFUSED_MAPPER) continue;
        ++boardEntries;
        if (std::find(MUTATED_MAPPERS, MUTATED_MAPPERS + i, board) != MUTATED_MAPPERS + i) continue;
        boardLoads += loadedByMapper[board];
        std::cout << " mapper " << int{board} << ": " << loadedByMapper[board] << ",";
    }
    std::cout << " NES 2.0: " << loadedNes2 << " (" << loadedNes2OfMoreMappers << " of mappers 13-206); refused: "
              << refused << "\n";
    // The run must reach every board's paths, NES 2.0 headers, and the
    // refusals: each board loads at least half its share of the loads.
    EXPECT_EQ(loadedByMapper[REFUSED_MAPPER], 0);
    for (uint8_t board : MUTATED_MAPPERS) {
        if (board == REFUSED_MAPPER) continue;
        const auto entries = std::count(std::begin(MUTATED_MAPPERS), std::end(MUTATED_MAPPERS), board);
        EXPECT_GT(loadedByMapper[board], boardLoads * entries / boardEntries / 2) << "mapper " << int{board};
    }
    EXPECT_GT(loadedNes2OfMoreMappers, INPUTS_PER_SHARD / 250) << "NES 2.0 headers of the MMC3's boards and the Namco 108s";
    EXPECT_GT(loadedNes2, INPUTS_PER_SHARD / 20);
    EXPECT_GT(refused, INPUTS_PER_SHARD / 20);
}

INSTANTIATE_TEST_SUITE_P(Shards, CartridgeMutationTest, ::testing::Range(0, SHARD_COUNT));

}  // namespace
