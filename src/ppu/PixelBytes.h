#pragma once

// Eight pixels in the eight bytes of a 64-bit word, leftmost in the low
// byte: the background and sprite steps work on a row of pixels at once.

#include <array>
#include <cstdint>
#include <cstring>

namespace pixel_bytes {

// Byte i holds bit 7 - i of the index: a pattern byte's pixels, leftmost
// in the low byte.
inline constexpr auto SPREAD = [] {
    std::array<uint64_t, 256> table{};
    for (unsigned value = 0; value < 256; ++value)
        for (unsigned i = 0; i < 8; ++i) table[value] |= static_cast<uint64_t>((value >> (7 - i)) & 1) << (8 * i);
    return table;
}();

// The same for a pattern byte drawn mirrored: byte i holds bit i.
inline constexpr auto SPREAD_MIRRORED = [] {
    std::array<uint64_t, 256> table{};
    for (unsigned value = 0; value < 256; ++value)
        for (unsigned i = 0; i < 8; ++i) table[value] |= static_cast<uint64_t>((value >> i) & 1) << (8 * i);
    return table;
}();

inline constexpr uint64_t EACH_BYTE = 0x0101010101010101;

// $FF in each byte that is not 0, for bytes below $80.
inline uint64_t NonZero(uint64_t bytes) { return (((bytes + 0x7F * EACH_BYTE) >> 7) & EACH_BYTE) * 0xFF; }

// The first `count` (0-8) bytes: $FF, the others 0.
inline uint64_t FirstBytes(int count) { return count >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * count)) - 1; }

inline uint64_t Load(const uint8_t* bytes) {
    uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

inline void Store(uint8_t* bytes, uint64_t value) { std::memcpy(bytes, &value, sizeof value); }

}  // namespace pixel_bytes
