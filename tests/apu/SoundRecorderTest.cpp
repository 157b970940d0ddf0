/*
 * Feeds a recorder and a keep-everything renderer the same writes and rewinds, then compares the
 * recorder's running hash with one computed over the renderer's whole stream. Samples enter the
 * recorder's hash only once they are final, so Flush has to come before the comparison. A second
 * test follows three samples from held to final.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/MemoryRenderer.h"
#include "apu/SoundRecorder.h"

namespace {

// FNV-1a over the samples' bytes, low byte first.
uint64_t Fnv1a(const std::vector<int16_t>& samples) {
    // Starting from the recorder's own constant makes an empty stream hash to what a fresh
    // recorder reports.
    uint64_t hash = CSoundRecorder::HASH_START;
    for (int16_t sample : samples) {
        for (int shift : {0, 8}) {
            // Sample -2 is 0xFFFE, so 0xFE goes in first and then 0xFF, whatever the host's byte
            // order.
            hash ^= (static_cast<uint16_t>(sample) >> shift) & 0xFFu;
            hash *= 0x100000001b3ull;
        }
    }
    return hash;
}

// A recorder that holds one second hashes the same stream as one that keeps
// everything, as long as no rewind reaches further back than that second,
// and its memory stays bounded however long the stream runs.
TEST(SoundRecorderTest, ShortReachHashesTheWholeStreamInBoundedMemory) {
    struct Case {
        const char* name;
        uint32_t block;
        int blocksBetweenRewinds;
        uint32_t rewind;
    };
    const Case cases[] = {
        {"pacing blocks, small rewinds", 480, 3, 60},
        {"filler bursts, rewinds of most of a second", 4800, 5, 44000},
        {"single samples, no rewinds", 1, 0, 0},
    };
    for (const Case& c : cases) {
        CSoundRecorder recorder(CSoundRecorder::ONE_SECOND);
        CMemorySoundRenderer whole;
        std::vector<int16_t> block(c.block);
        for (int n = 0; n < 400000 / static_cast<int>(c.block) + 400; ++n) {
            // Values differ by block and position, so a lost or shifted sample changes the hash.
            // They wrap to 16 bits: block 10 starts at 33310, stored as -32226.
            for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<int16_t>(n * 3331 + static_cast<int>(i) * 7);
            recorder.Write(block.data(), c.block);
            whole.Write(block.data(), c.block);
            // The zero test must come first, as it keeps the last case from taking a remainder by
            // 0.
            if (c.blocksBetweenRewinds != 0 && n % c.blocksBetweenRewinds == 0) {
                recorder.Rewind(c.rewind);
                whole.Rewind(c.rewind);
            }
            ASSERT_LE(recorder.Held().size(), 2 * CSoundRecorder::ONE_SECOND + c.block) << c.name;
        }
        recorder.Flush();
        EXPECT_TRUE(recorder.Held().empty()) << c.name;
        EXPECT_EQ(recorder.Hash(), Fnv1a(whole.Stream())) << c.name;
    }
}

TEST(SoundRecorderTest, FlushMakesTheHeldSamplesFinal) {
    CSoundRecorder recorder(CSoundRecorder::ONE_SECOND);
    EXPECT_EQ(recorder.Hash(), CSoundRecorder::HASH_START) << "nothing recorded yet";
    const int16_t samples[] = {5, 6, 7};
    recorder.Write(samples, 3);
    EXPECT_EQ(recorder.Hash(), CSoundRecorder::HASH_START) << "still within reach of Rewind";
    recorder.Flush();
    EXPECT_EQ(recorder.Hash(), Fnv1a({5, 6, 7}));
    // Asks for exactly the three samples just flushed; with none held, the hash must stay as it
    // is.
    recorder.Rewind(3);
    recorder.Flush();
    EXPECT_EQ(recorder.Hash(), Fnv1a({5, 6, 7})) << "final samples cannot be taken back";
}

}  // namespace
