#include <gtest/gtest.h>

#include "app/PictureViewport.h"

namespace {

TEST(PictureViewportTest, WholeMultiplesCentredAndTheShapeKeptBelowOne) {
    struct Case {
        int width, height;
        PictureRect expected;
    };
    const Case cases[] = {
        {256, 240, {0, 0, 256, 240}},
        {640, 511, {64, 15, 512, 480}},      // the designed window: twice, 64 from the left as designed
        {1200, 741, {216, 10, 768, 720}},    // three times; black at the sides
        {767, 2000, {127, 760, 512, 480}},   // the width decides: 767 is short of three times
        {3840, 2160, {768, 0, 2304, 2160}},  // a 4K screen: nine times, the height decides
        {511, 239, {128, 0, 255, 239}},      // not even once: the same shape, made to fit
        {128, 600, {0, 240, 128, 120}},
        {0, 100, {0, 0, 0, 0}},
        {100, -5, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const PictureRect rect = PictureViewport(c.width, c.height);
        EXPECT_EQ(rect.x, c.expected.x) << c.width << " x " << c.height;
        EXPECT_EQ(rect.y, c.expected.y) << c.width << " x " << c.height;
        EXPECT_EQ(rect.width, c.expected.width) << c.width << " x " << c.height;
        EXPECT_EQ(rect.height, c.expected.height) << c.width << " x " << c.height;
    }
}

}  // namespace
