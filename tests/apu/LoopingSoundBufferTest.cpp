/*
 * Exercises a ring of 240000 samples through its two ends: Write and Rewind move the write cursor,
 * Play follows behind it. The first tests cover cursor arithmetic across the wrap, the next ones
 * the volume scale and its glide, and the last ones when playback starts, stops and skips. The
 * playback tests depend on the order of calls, since Restart leaves the cursor 960 samples ahead
 * of the play position and each Play uses up part of that lead.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "apu/LoopingSoundBuffer.h"

namespace {

// Neighbouring samples differ, so a sample landing one place off is noticed. Long ramps run past
// 32767 and go on from -32768.
std::vector<int16_t> Ramp(uint32_t count, int16_t first = 1) {
    std::vector<int16_t> samples(count);
    std::iota(samples.begin(), samples.end(), first);
    return samples;
}

// Moves the cursor to `cursor` by writing silence from the start.
void PlaceCursor(CLoopingSoundBuffer& buffer, uint32_t cursor) {
    // Restart leaves the cursor at START_CURSOR, so rewinding by that amount brings it to 0, and
    // writing `cursor` samples then ends exactly at the wanted place.
    buffer.Restart();
    buffer.Rewind(CLoopingSoundBuffer::START_CURSOR);
    const std::vector<int16_t> silence(cursor, 0);
    buffer.Write(silence.data(), cursor);
}

TEST(LoopingSoundBufferTest, WriteWrapsAtTheEndOfTheBuffer) {
    CLoopingSoundBuffer buffer;
    buffer.Restart();
    EXPECT_EQ(buffer.WriteCursor(), 960u);
    struct Case {
        uint32_t cursor, count, expectedCursor;
    };
    const Case cases[] = {
        {239950, 480, 430},  // 50 at the end, 430 at the start
        {239520, 480, 0},    // ends exactly at the end
        {960, 480, 1440},
        {0, 240000, 0},
    };
    for (const Case& c : cases) {
        PlaceCursor(buffer, c.cursor);
        const std::vector<int16_t> samples = Ramp(c.count);
        buffer.Write(samples.data(), c.count);
        EXPECT_EQ(buffer.WriteCursor(), c.expectedCursor) << "cursor " << c.cursor << " count " << c.count;
        EXPECT_EQ(buffer.SampleAt(c.cursor), samples.front());
        // The index may lie past the end and is expected to wrap as the write did: 239950 + 480 -
        // 1 = 240429 means offset 429.
        EXPECT_EQ(buffer.SampleAt(c.cursor + c.count - 1), samples.back()) << "the last sample lands wrapped";
    }
    PlaceCursor(buffer, 100);
    const std::vector<int16_t> tooMany(240001, 7);
    buffer.Write(tooMany.data(), 240001);
    EXPECT_EQ(buffer.WriteCursor(), 100u) << "more than the buffer holds is dropped";
}

TEST(LoopingSoundBufferTest, RewindWrapsAtTheStart) {
    CLoopingSoundBuffer buffer;
    struct Case {
        uint32_t cursor, count, expectedCursor;
    };
    // Counts longer than the buffer act modulo its size: three whole turns and 10 more take 1000
    // to 990, while 50 less 100 wraps to 239950.
    const Case cases[] = {
        {50, 100, 239950}, {50, 50, 0}, {960, 960 + 240000, 0}, {1000, 240000 * 3 + 10, 990},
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
    // All cases share one buffer, so their order matters: the refused 101 and -1 must leave the
    // -10000 set by the case before them.
    for (const auto& c : cases) {
        EXPECT_EQ(buffer.SetVolume(c.percent), c.accepted) << c.percent;
        EXPECT_EQ(buffer.VolumeHundredthsOfDecibel(), c.volume) << c.percent;
    }
}

TEST(LoopingSoundBufferTest, VolumeChangesGlideOverTenMilliseconds) {
    CLoopingSoundBuffer buffer(256);
    buffer.Restart();
    const std::vector<int16_t> loud(20000, 16000);
    buffer.Write(loud.data(), 20000);
    // Covers the 960 silent samples and 240 loud ones, so the volume changes in the middle of a
    // steady tone and the output shows the gain alone.
    std::vector<int16_t> out(CLoopingSoundBuffer::START_CURSOR + 240);
    buffer.Play(out.data(), static_cast<uint32_t>(out.size()));  // the silent lead, then the loud part
    EXPECT_EQ(out.back(), 16000);
    buffer.SetVolume(0);
    // Sixteen samples longer than the glide, so that the last one lies after its end.
    std::vector<int16_t> fade(CLoopingSoundBuffer::VOLUME_GLIDE_SAMPLES + 16);
    buffer.Play(fade.data(), static_cast<uint32_t>(fade.size()));
    EXPECT_GT(fade[0], 15900) << "no jump at the change";
    EXPECT_NEAR(fade[CLoopingSoundBuffer::VOLUME_GLIDE_SAMPLES / 2], 8000, 100) << "half-way down";
    EXPECT_EQ(fade.back(), 0) << "silent after the glide";
    for (size_t i = 1; i < fade.size(); ++i) ASSERT_LE(fade[i], fade[i - 1]) << "a steady fade, sample " << i;
    buffer.SetVolume(100);
    buffer.Play(fade.data(), 4);
    // A jump straight back to full volume would already give 16000 here.
    EXPECT_LT(fade[3], 200) << "resuming fades back in";
}

TEST(LoopingSoundBufferTest, PlaysFromOffsetZeroOnceALeadIsBufferedAndNeverPastTheCursor) {
    CLoopingSoundBuffer buffer(256);
    buffer.Restart();
    // Filled with 99 so that silence actually written can be told from output left untouched.
    std::vector<int16_t> out(256, 99);
    buffer.Play(out.data(), 256);
    EXPECT_FALSE(buffer.Playing()) << "960 samples ahead are not yet enough to start";
    EXPECT_EQ(out, std::vector<int16_t>(256, 0)) << "waiting plays silence";
    EXPECT_EQ(buffer.PlayPosition(), 0u);

    const std::vector<int16_t> ramp = Ramp(buffer.ResumeLead(), 1000);
    buffer.Write(ramp.data(), static_cast<uint32_t>(ramp.size()));
    // The play position is still 0, so the cursor is also the number of samples buffered.
    const uint32_t lead = buffer.WriteCursor();
    buffer.Play(out.data(), 256);
    EXPECT_TRUE(buffer.Playing());
    EXPECT_EQ(out[0], 0) << "playback starts at offset 0, 960 samples before the first write";
    EXPECT_EQ(buffer.PlayPosition(), 256u);

    // Drain everything: the player stops at the cursor and fades its last
    // sample out rather than play old sound or stand at an offset.
    std::vector<int16_t> rest(lead);
    // Asks for `lead` samples although 256 of them have been played, so the last 256 requested lie
    // past the cursor. The last real sample is therefore at index lead - 256 - 1, and the fade
    // begins right after it.
    buffer.Play(rest.data(), lead);
    EXPECT_EQ(buffer.PlayPosition(), lead);
    EXPECT_FALSE(buffer.Playing());
    EXPECT_EQ(rest[lead - 256 - 1], ramp.back());
    EXPECT_LT(rest[lead - 256], ramp.back()) << "the fade starts at once";
    std::vector<int16_t> after(2048, 99);
    buffer.Play(after.data(), 2048);
    EXPECT_EQ(after.back(), 0) << "and reaches silence";
}

TEST(LoopingSoundBufferTest, SkipsAheadWhenTheLeadGrowsTooLong) {
    CLoopingSoundBuffer buffer(256);
    buffer.Restart();
    const std::vector<int16_t> backlog(40000, 5);
    // With the 960 samples of silence in front this makes a backlog of 40960.
    buffer.Write(backlog.data(), 40000);
    std::vector<int16_t> out(256);
    buffer.Play(out.data(), 256);
    // The buffer size is added before subtracting so that the unsigned distance stays right when
    // the cursor has wrapped behind the play position.
    const uint32_t lead = (buffer.WriteCursor() + CLoopingSoundBuffer::SIZE - buffer.PlayPosition()) %
                          CLoopingSoundBuffer::SIZE;
    // The 256 samples just played have already come off the starting lead.
    EXPECT_EQ(lead, buffer.ResumeLead() - 256) << "the delay is cut back to the starting lead";
    // Playing from offset 0 would have given the silent lead; fives from the first sample on show
    // that the skip came before any output.
    EXPECT_EQ(out, std::vector<int16_t>(256, 5));
}

}  // namespace
