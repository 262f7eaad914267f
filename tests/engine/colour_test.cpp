#include <gtest/gtest.h>

#include <vector>

#include "engine/colour/hue_strip.h"
#include "engine/colour/tri_picker.h"
#include "engine/core/numeric.h"

using namespace quillon;

namespace {

// A box of its own pixels, all black at first.
struct Box {
    Box(int32_t w, int32_t h) : pixels(size_t(w) * size_t(h), 0xFF000000u) { box = {pixels.data(), w, h, w}; }
    std::vector<uint32_t> pixels;
    PixelBox box;
    int32_t at(int32_t x, int32_t y) const { return GetPixel(box, x, y); }
};

TEST(GradientFill, SixteenBitChannelsShowTheirUpperByte) {
    // An 8-bit c entered as c x 255 shows as c - 1 (0 stays 0).
    const struct { int32_t c; int32_t shown; } cases[] = {{0, 0}, {1, 0}, {2, 1}, {128, 127}, {255, 254}};
    for (const auto& k : cases) {
        Box b(4, 4);
        const uint16_t v = ToColor16(k.c * 255);
        const TriVertex vs[3] = {{0, 0, v, v, v, 0}, {0, 3, v, v, v, 0}, {3, 0, v, v, v, 0}};
        const GradientTriangle t{0, 1, 2};
        ASSERT_TRUE(GradientFill(b.box, vs, 3, &t, 1, GRADIENT_FILL_TRIANGLE));
        EXPECT_EQ(b.at(1, 1), RGB(k.shown, k.shown, k.shown)) << k.c;
        EXPECT_EQ(b.at(3, 3), RGB(0, 0, 0)) << "outside the triangle is untouched";
    }
}

TEST(GradientFill, RefusesBadCalls) {
    Box b(4, 4);
    const TriVertex vs[3] = {{0, 0, 65535, 0, 0, 0}, {0, 3}, {3, 0}};
    const GradientTriangle bad{0, 1, 3}, good{0, 1, 2};
    EXPECT_FALSE(GradientFill(b.box, vs, 3, &bad, 1, GRADIENT_FILL_TRIANGLE));
    EXPECT_FALSE(GradientFill(b.box, vs, 3, &good, 1, 0));
    const TriVertex far[3] = {{0, 0}, {0, 1 << 22}, {3, 0}};
    EXPECT_FALSE(GradientFill(b.box, far, 3, &good, 1, GRADIENT_FILL_TRIANGLE));
    EXPECT_EQ(b.at(0, 0), 0);
}

TEST(ColourTriangle, CornersOfTheRedTriangle) {
    EXPECT_EQ(TriangleGeometry(81, 81).cx, 81);
    EXPECT_EQ(TriangleGeometry(81, 81).cy, 40);  // 40.5 goes to the even 40
    // One pixel larger than the 81 x 81 geometry, so that B and C are pixels too.
    Box b(82, 82);
    DrawTriangle(b.box, 81, 81, 0);
    EXPECT_EQ(b.at(0, 0), RGB(254, 254, 254));
    EXPECT_EQ(b.at(0, 81), RGB(0, 0, 0));
    EXPECT_EQ(b.at(81, 40), RGB(254, 0, 0));
    EXPECT_EQ(b.at(0, 40), RGB(128, 128, 128)) << "halfway down the white-black edge";
}

TEST(ColourTriangle, MaskHitTest) {
    Box mask(81, 81);
    DrawTriangleMask(mask.box, 81, 81);
    EXPECT_EQ(mask.at(0, 0), RGB(254, 254, 254));
    EXPECT_EQ(mask.at(80, 40), RGB(254, 254, 254));
    EXPECT_TRUE(TriangleHit(mask.box, 40, 40));
    EXPECT_TRUE(TriangleHit(mask.box, 0.4f, 0.3f));
    EXPECT_FALSE(TriangleHit(mask.box, 80, 2));    // in the box, off the triangle: 0
    EXPECT_FALSE(TriangleHit(mask.box, 90, 40));   // outside the box: -1
    EXPECT_EQ(mask.at(90, 40), -1);
}

TEST(ColourTriangle, PerPixelPathDrawsTheSameCorners) {
    Box b(81, 81), g(81, 81);
    DrawTrianglePixels(b.box, 81, 81, 0);
    DrawTriangle(g.box, 81, 81, 0);
    EXPECT_EQ(b.at(0, 0), RGB(255, 255, 255));
    EXPECT_EQ(b.at(1, 0), RGB(0, 0, 0)) << "row 0 holds one pixel";
    EXPECT_EQ(b.at(80, 40), RGB(255, 0, 0));  // saturation 1.49 and value 1.01 kept at 1
    EXPECT_EQ(b.at(0, 80), RGB(3, 0, 0)) << "next to the black corner";
    // The gradient draws the same shape: off by at most a pixel on the right edge.
    int differ = 0;
    for (int y = 0; y < 81; ++y)
        for (int x = 0; x < 81; ++x)
            if ((b.at(x, y) == 0) != (g.at(x, y) == 0)) ++differ;
    EXPECT_LT(differ, 81);
    // Along the top edge the value would pass 1; kept at 1, red stays full.
    for (int x = 8; x <= 72; x += 8) {
        const int y = x / 2 + 1;
        EXPECT_EQ(b.at(x, y) & 0xFF, 255) << x;
    }
}

TEST(ColourTriangle, FillOverflowFallsBackToPixels) {
    EXPECT_THROW(ToColor16(65536), AppError);
    EXPECT_THROW(ToColor16(-1), AppError);
    EXPECT_EQ(ToColor16(65535), 65535);
}

TEST(ColourTriangle, TilesContinueTheWindowPattern) {
    // A 78 x 82 picture behind the 81 x 81 box at (50, 296).
    const auto tiles = TileBackgroundOrigins(50, 296, 81, 81, 78, 82);
    ASSERT_EQ(tiles.size(), 10u);  // x = 0, 78; y = 0, 82, .., 328
    EXPECT_EQ(tiles.front(), std::make_pair(-50, -296));
    EXPECT_EQ(tiles[1], std::make_pair(28, -296));
    EXPECT_EQ(tiles.back(), std::make_pair(28, 32));
    EXPECT_TRUE(TileBackgroundOrigins(50, 296, 81, 81, 0, 82).empty());
}

TEST(HueStrip, ColumnsAndMarker) {
    Box b(81, 19);
    DrawHueStrip(b.box, 81, 19, 180);
    EXPECT_EQ(b.at(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(b.at(27, 18), RGB(0, 255, 0));  // 27 / 81 x 360 = 120
    for (int x = 38; x <= 42; ++x) EXPECT_EQ(b.at(x, 10), 0xFFFFFF) << x;  // m = nearest(40.5) = 40
    EXPECT_NE(b.at(37, 10), 0xFFFFFF);
    EXPECT_NE(b.at(43, 10), 0xFFFFFF);

    DrawHueStrip(b.box, 81, 19, 360);  // m = 81: only columns 79 and 80 are in the strip
    EXPECT_EQ(b.at(79, 0), 0xFFFFFF);
    EXPECT_EQ(b.at(80, 18), 0xFFFFFF);
    EXPECT_NE(b.at(78, 0), 0xFFFFFF);
}

// At a screen scale of 2 the triangle and the strip are drawn at twice the
// resolution: every second device pixel shows the colour of the box pixel
// it stands for, and the pixels between carry colours of their own, so the
// box shows no 2-pixel steps.
TEST(ScaledPickers, DevicePixelsBetweenTheBoxPixelsBlendOn) {
    Box tri1(82, 82), tri2(164, 164), strip1(81, 19), strip2(162, 38);
    DrawTriangle(tri1.box, 81, 81, 200);
    DrawTriangle(tri2.box, 81, 81, 200, 2);
    DrawHueStrip(strip1.box, 81, 19, 90);
    DrawHueStrip(strip2.box, 81, 19, 90, 2);
    int triangleSteps = 0, trianglePairs = 0;
    for (int y = 0; y < 82; ++y)
        for (int x = 0; x < 82; ++x) {
            ASSERT_EQ(tri2.at(2 * x, 2 * y), tri1.at(x, y)) << x << "," << y;
            if (tri1.at(x, y) == 0 || x == 81) continue;
            ++trianglePairs;
            if (tri2.at(2 * x + 1, 2 * y) == tri2.at(2 * x, 2 * y)) ++triangleSteps;
        }
    EXPECT_LT(triangleSteps, trianglePairs / 4) << "most odd columns differ from their left neighbour";
    // The strip: a hue of its own in every device column, the bar over the
    // device pixels of box columns m - 2 .. m + 2 (m = nearest(20.25) = 20).
    for (int x = 0; x < 162; ++x) {
        const bool bar = x >= 36 && x <= 45;
        EXPECT_EQ(strip2.at(x, 37) == 0xFFFFFF, bar) << x;
        if (x % 2 == 0) {
            EXPECT_EQ(strip2.at(x, 0), strip1.at(x / 2, 0)) << x;
        }
        if (!bar && x > 0 && !(x - 1 >= 36 && x - 1 <= 45)) {
            EXPECT_NE(strip2.at(x, 0), strip2.at(x - 1, 0)) << x;
        }
    }
}

TEST(HueStrip, PickedHue) {
    const struct { float x; int32_t hue; } cases[] = {{-12, 0}, {0, 0}, {40.5f, 180}, {81, 360}, {300, 360}};
    for (const auto& c : cases) EXPECT_EQ(StripHue(c.x, 81), c.hue) << c.x;
    EXPECT_EQ(StripHue(10, 0), 0);
}

TEST(ColourSync, GetHSVAndSwatch) {
    BrushSettings st;
    PickerColour picker;
    st.PaintR = 128;
    st.PaintG = 0;
    st.PaintB = 255;
    picker.CurHue = 33;
    GetHSV(picker, st, 255);
    EXPECT_EQ(picker.CurHue, 33) << "kept while a triangle pick runs";
    EXPECT_EQ(picker.CurSat, 255);
    EXPECT_EQ(picker.CurVal, 255);
    GetHSV(picker, st, 0);
    EXPECT_EQ(picker.CurHue, 270);

    const struct { float r; int32_t shown; } cases[] = {{127.5f, 128}, {126.5f, 126}, {0, 0}, {300, 255}};
    for (const auto& c : cases) {
        st.PaintR = c.r;
        st.PaintG = 1;
        st.PaintB = 2;
        EXPECT_EQ(SwatchColour(st), RGB(c.shown, 1, 2)) << c.r;
    }
}

}  // namespace
