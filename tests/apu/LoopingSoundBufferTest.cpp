#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "apu/LoopingSoundBuffer.h"

namespace {

std::vector<uint8_t> Ramp(uint32_t count, uint8_t first = 1) {
    std::vector<uint8_t> samples(count);
    std::iota(samples.begin(), samples.end(), first);
    return samples;
}

// Moves the cursor to `cursor` by writing silence from the start.
void PlaceCursor(CLoopingSoundBuffer& buffer, uint32_t cursor) {
    buffer.Restart();
    buffer.Rewind(CLoopingSoundBuffer::START_CURSOR);
    const std::vector<uint8_t> silence(cursor, 0);
    buffer.Write(silence.data(), cursor);
}

TEST(LoopingSoundBufferTest, WriteWrapsAtTheEndOfTheBuffer) {
    CLoopingSoundBuffer buffer;
    buffer.Restart();
    EXPECT_EQ(buffer.WriteCursor(), 441u);
    struct Case {
        uint32_t cursor, count, expectedCursor;
    };
    const Case cases[] = {
        {110200, 221, 171},  // 50 at the end, 171 at the start
        {110029, 221, 0},    // ends exactly at the end
        {441, 221, 662},
        {0, 110250, 0},
    };
    for (const Case& c : cases) {
        PlaceCursor(buffer, c.cursor);
        const std::vector<uint8_t> samples = Ramp(c.count);
        buffer.Write(samples.data(), c.count);
        EXPECT_EQ(buffer.WriteCursor(), c.expectedCursor) << "cursor " << c.cursor << " count " << c.count;
        EXPECT_EQ(buffer.SampleAt(c.cursor), samples.front());
        EXPECT_EQ(buffer.SampleAt(c.cursor + c.count - 1), samples.back()) << "the last sample lands wrapped";
    }
    PlaceCursor(buffer, 100);
    const std::vector<uint8_t> tooMany(110251, 7);
    buffer.Write(tooMany.data(), 110251);
    EXPECT_EQ(buffer.WriteCursor(), 100u) << "more than the buffer holds is dropped";
}

TEST(LoopingSoundBufferTest, RewindWrapsAtTheStart) {
    CLoopingSoundBuffer buffer;
    struct Case {
        uint32_t cursor, count, expectedCursor;
    };
    const Case cases[] = {
        {50, 100, 110200}, {50, 50, 0}, {441, 441 + 110250, 0}, {1000, 110250 * 3 + 10, 990},
    };
    for (const Case& c : cases) {
        PlaceCursor(buffer, c.cursor);
        buffer.Rewind(c.count);
        EXPECT_EQ(buffer.WriteCursor(), c.expectedCursor) << "cursor " << c.cursor << " count " << c.count;
    }
}

TEST(LoopingSoundBufferTest, VolumeInHundredthsOfADecibel) {
    CLoopingSoundBuffer buffer;
    const struct {
        int32_t percent;
        bool accepted;
        int32_t volume;
    } cases[] = {{100, true, 0}, {50, true, -5000}, {0, true, -10000}, {101, false, -10000}, {-1, false, -10000}};
    for (const auto& c : cases) {
        EXPECT_EQ(buffer.SetVolume(c.percent), c.accepted) << c.percent;
        EXPECT_EQ(buffer.VolumeHundredthsOfDecibel(), c.volume) << c.percent;
    }
    // Silence is the 128 level of unsigned samples.
    buffer.Restart();
    const std::vector<uint8_t> loud(2000, 255);
    buffer.Write(loud.data(), 2000);
    std::vector<uint8_t> out(16);
    buffer.Play(out.data(), 16);
    EXPECT_EQ(out, std::vector<uint8_t>(16, 128));
}

TEST(LoopingSoundBufferTest, PlaysFromOffsetZeroOnceALeadIsBufferedAndNeverPastTheCursor) {
    CLoopingSoundBuffer buffer(256);
    buffer.Restart();
    std::vector<uint8_t> out(256, 99);
    buffer.Play(out.data(), 256);
    EXPECT_FALSE(buffer.Playing()) << "441 samples ahead are not yet enough to start";
    EXPECT_EQ(out, std::vector<uint8_t>(256, 0)) << "waiting plays silence";
    EXPECT_EQ(buffer.PlayPosition(), 0u);

    const std::vector<uint8_t> ramp = Ramp(buffer.ResumeLead());
    buffer.Write(ramp.data(), static_cast<uint32_t>(ramp.size()));
    const uint32_t lead = buffer.WriteCursor();
    buffer.Play(out.data(), 256);
    EXPECT_TRUE(buffer.Playing());
    EXPECT_EQ(out[0], 0) << "playback starts at offset 0, 441 samples before the first write";
    EXPECT_EQ(buffer.PlayPosition(), 256u);

    // Drain everything: the player stops at the cursor and holds its last sample.
    std::vector<uint8_t> rest(lead);
    buffer.Play(rest.data(), lead);
    EXPECT_EQ(buffer.PlayPosition(), lead);
    EXPECT_FALSE(buffer.Playing());
    EXPECT_EQ(rest[lead - 256 - 1], ramp.back());
    EXPECT_EQ(rest[lead - 1], ramp.back()) << "the last sample is held, not old sound";
}

TEST(LoopingSoundBufferTest, SkipsAheadWhenTheLeadGrowsTooLong) {
    CLoopingSoundBuffer buffer(256);
    buffer.Restart();
    const std::vector<uint8_t> backlog(20000, 5);
    buffer.Write(backlog.data(), 20000);
    std::vector<uint8_t> out(256);
    buffer.Play(out.data(), 256);
    const uint32_t lead = (buffer.WriteCursor() + CLoopingSoundBuffer::SIZE - buffer.PlayPosition()) %
                          CLoopingSoundBuffer::SIZE;
    EXPECT_EQ(lead, buffer.ResumeLead() - 256) << "the delay is cut back to the starting lead";
    EXPECT_EQ(out, std::vector<uint8_t>(256, 5));
}

}  // namespace
