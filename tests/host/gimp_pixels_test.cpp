// Layer and pattern pixels to planes and back, as the GIMP host converts them.
#include <gtest/gtest.h>

#include <vector>

#include "host/gimp/gimp_pixels.h"

namespace quillon {
namespace {

TEST(GimpPixels, ChannelsOfColourAndGreyPixels) {
    const std::vector<uint8_t> rgba = {1, 2, 3, 4, 5, 6, 7, 8};  // 2 x 1
    for (int c = 0; c < 3; ++c) {
        const Plane p = ChannelOf(rgba.data(), 2, 1, 4, c);
        EXPECT_EQ(p(0, 0), 1 + c);
        EXPECT_EQ(p(1, 0), 5 + c);
    }
    const std::vector<uint8_t> greyAlpha = {10, 99, 20, 98};  // 1 x 2
    for (int c = 0; c < 3; ++c) {
        const Plane p = ChannelOf(greyAlpha.data(), 1, 2, 2, c);
        EXPECT_EQ(p(0, 0), 10);
        EXPECT_EQ(p(0, 1), 20);
    }
}

TEST(GimpPixels, ColourGoesBackWithAlphaKept) {
    Plane r(2, 1), g(2, 1), b(2, 1);
    r(0, 0) = 10, g(0, 0) = 20, b(0, 0) = 30;
    r(1, 0) = 255, g(1, 0) = 0, b(1, 0) = 1;
    std::vector<uint8_t> rgba = {0, 0, 0, 77, 0, 0, 0, 0};
    PutColour(r, g, b, rgba.data(), 4);
    EXPECT_EQ(rgba, (std::vector<uint8_t>{10, 20, 30, 77, 255, 0, 1, 0}));
}

TEST(GimpPixels, GreyIsTheRoundedMean) {
    struct Case { uint8_t r, g, b, grey; };
    const Case cases[] = {{0, 0, 1, 0}, {0, 1, 1, 1}, {255, 255, 254, 255}, {200, 40, 90, 110}, {1, 0, 0, 0}, {2, 0, 0, 1}};
    for (const Case& c : cases) {
        Plane r(1, 1, c.r), g(1, 1, c.g), b(1, 1, c.b);
        std::vector<uint8_t> ya = {0, 123};
        PutColour(r, g, b, ya.data(), 2);
        EXPECT_EQ(ya[0], c.grey) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_EQ(ya[1], 123);
    }
}

TEST(GimpPixels, PatternsAsGreyLevels) {
    struct Case { int bpp; std::vector<uint8_t> pixel; uint8_t grey; };
    const Case cases[] = {
        {1, {77}, 77},
        {2, {77, 255}, 77},
        {2, {0, 0}, 255},          // transparent shows the white paper
        {2, {0, 128}, 127},        // half over white
        {3, {90, 90, 90}, 90},     // grey stays itself
        {3, {255, 0, 0}, 87},      // 255 * 11 / 32
        {3, {0, 0, 255}, 39},
        {4, {0, 255, 0, 255}, 127},
        {4, {10, 20, 30, 0}, 255},
    };
    for (const Case& c : cases) {
        const Plane p = PatternToGrey(c.pixel.data(), 1, 1, c.bpp);
        ASSERT_EQ(p.width(), 1);
        EXPECT_EQ(p(0, 0), c.grey) << "bpp " << c.bpp;
    }
    // Row-major bytes land at (x, y).
    const std::vector<uint8_t> two = {1, 2, 3, 4, 5, 6};  // 3 x 2
    const Plane p = PatternToGrey(two.data(), 3, 2, 1);
    EXPECT_EQ(p(2, 0), 3);
    EXPECT_EQ(p(0, 1), 4);
}

}  // namespace
}  // namespace quillon
