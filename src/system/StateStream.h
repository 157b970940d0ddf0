#pragma once

#include <cstddef>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

// The bytes of a save state: values in a fixed order, little-endian, so a
// state reads the same on every machine. Each component writes its own
// part under a four-letter tag, which the reading side checks.
class CStateWriter {
public:
    void Tag(const char (&tag)[5]) { Bytes(reinterpret_cast<const uint8_t*>(tag), 4); }
    void U8(uint8_t value) { m_bytes.push_back(value); }
    void Bool(bool value) { U8(value ? 1 : 0); }
    void U16(uint16_t value) { Unsigned(value, 2); }
    void U32(uint32_t value) { Unsigned(value, 4); }
    void I32(int32_t value) { Unsigned(static_cast<uint32_t>(value), 4); }
    void U64(uint64_t value) { Unsigned(value, 8); }
    void I64(int64_t value) { Unsigned(static_cast<uint64_t>(value), 8); }
    // A double as its IEEE 754 bits, so a state reads back exactly.
    void F64(double value) { U64(std::bit_cast<uint64_t>(value)); }
    void Bytes(const uint8_t* data, size_t size) { m_bytes.insert(m_bytes.end(), data, data + size); }

    const std::vector<uint8_t>& Data() const { return m_bytes; }

private:
    void Unsigned(uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) m_bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }

    std::vector<uint8_t> m_bytes;
};

// Reads what a CStateWriter wrote. Reading past the end, or a tag that is
// not the one expected, makes the reader fail: every later value reads as
// 0 and Ok() is false, so a short or damaged state is noticed, never read
// beyond.
class CStateReader {
public:
    CStateReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool Tag(const char (&tag)[5]) {
        uint8_t read[4] = {};
        Bytes(read, 4);
        if (m_ok && (read[0] != tag[0] || read[1] != tag[1] || read[2] != tag[2] || read[3] != tag[3])) m_ok = false;
        return m_ok;
    }
    uint8_t U8() { return static_cast<uint8_t>(Unsigned(1)); }
    // A flag is written as 0 or 1; any other byte fails the reader.
    bool Bool() {
        const uint8_t value = U8();
        if (value > 1) m_ok = false;
        return value == 1;
    }
    uint16_t U16() { return static_cast<uint16_t>(Unsigned(2)); }
    uint32_t U32() { return static_cast<uint32_t>(Unsigned(4)); }
    int32_t I32() { return static_cast<int32_t>(static_cast<uint32_t>(Unsigned(4))); }
    uint64_t U64() { return Unsigned(8); }
    // May be any bit pattern, NaN included: the caller checks the range.
    double F64() { return std::bit_cast<double>(Unsigned(8)); }
    int64_t I64() { return static_cast<int64_t>(Unsigned(8)); }
    void Bytes(uint8_t* data, size_t size) {
        if (!m_ok || size > m_size - m_position) {
            m_ok = false;
            for (size_t i = 0; i < size; ++i) data[i] = 0;
            return;
        }
        for (size_t i = 0; i < size; ++i) data[i] = m_data[m_position + i];
        m_position += size;
    }
    // A value that must lie in [0, limit): out of range fails the reader.
    int32_t Index(int32_t limit) {
        const int32_t value = I32();
        if (value < 0 || value >= limit) m_ok = false;
        return m_ok ? value : 0;
    }
    void Fail() { m_ok = false; }

    bool Ok() const { return m_ok; }
    bool AtEnd() const { return m_position == m_size; }

private:
    uint64_t Unsigned(int bytes) {
        uint8_t read[8] = {};
        Bytes(read, static_cast<size_t>(bytes));
        uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(read[i]) << (8 * i);
        return value;
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
    bool m_ok = true;
};
