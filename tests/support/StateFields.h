#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/SaveState.h"
#include "system/System.h"

// Hand-made save states: one field of a state the machine saved changed and
// the checksum made right again, as a file written by hand would be.

// The state file with its checksum (the last 8 bytes, an FNV-1a hash of
// everything before) made to fit its bytes again.
inline std::vector<uint8_t> Resealed(std::vector<uint8_t> bytes) {
    if (bytes.size() < 8) return bytes;
    uint64_t hash = 0xcbf29ce484222325ull;
    for (size_t i = 0; i + 8 < bytes.size(); ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3ull;
    }
    for (int i = 0; i < 8; ++i) bytes[bytes.size() - 8 + static_cast<size_t>(i)] = static_cast<uint8_t>(hash >> (8 * i));
    return bytes;
}

// Where a component's field lies: the `occurrence`-th (from 0) four-letter
// tag `tag` of the machine's part, `offset` bytes after the tag, `width`
// bytes little-endian.
struct StateField {
    char tag[5];
    size_t offset;
    int width = 1;
    int occurrence = 0;
};

// The state with `field` set to `value` and resealed; empty when the tag is
// not there.
inline std::vector<uint8_t> WithField(std::vector<uint8_t> state, const StateField& field, uint64_t value) {
    constexpr size_t HEADER_BYTES = 24;
    auto at = state.begin() + static_cast<std::ptrdiff_t>(std::min(HEADER_BYTES, state.size()));
    for (int n = 0; n <= field.occurrence; ++n) {
        if (n > 0) ++at;
        at = std::search(at, state.end(), field.tag, field.tag + 4);
        if (at == state.end()) return {};
    }
    const size_t start = static_cast<size_t>(at - state.begin()) + 4 + field.offset;
    if (start + static_cast<size_t>(field.width) + 8 > state.size()) return {};
    for (int i = 0; i < field.width; ++i) state[start + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    return Resealed(state);
}

// The machine refuses `changed` as damaged and is left exactly as it was.
inline ::testing::AssertionResult RefusedWithNothingChanged(CSystem& system, const std::vector<uint8_t>& changed) {
    if (changed.empty()) return ::testing::AssertionFailure() << "the field is not in the state";
    const std::vector<uint8_t> before = EncodeState(system);
    const StateRefusal refusal = DecodeState(system, changed.data(), changed.size());
    if (refusal != StateRefusal::Damaged)
        return ::testing::AssertionFailure() << "refused as " << static_cast<int>(refusal) << ", not as damaged";
    if (EncodeState(system) != before) return ::testing::AssertionFailure() << "the refusal changed the machine";
    return ::testing::AssertionSuccess();
}

// The state the machine would save after `change` to its live components,
// with the machine put back as it was.
template <typename Change>
std::vector<uint8_t> StateAfterChange(CSystem& system, Change change) {
    const std::vector<uint8_t> before = EncodeState(system);
    change(system);
    std::vector<uint8_t> changed = EncodeState(system);
    EXPECT_EQ(DecodeState(system, before.data(), before.size()), StateRefusal::None) << "the machine is put back";
    return changed;
}
