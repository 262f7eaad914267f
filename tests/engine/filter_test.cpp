/*
 * Tests HSV/RGB conversion and the AAcpen dab stamper on byte planes. The colour tests check exact
 * primary hues, round trips over an RGB grid, a hue change that leaves saturation and value alone,
 * and grey or out-of-range input. The dab tests check a full centre, an anti-aliased rim and
 * nothing beyond reach. They also check that repeated stamps build up and stop at 255, that edge
 * and non-finite centres never touch guard bytes around the plane, and that tiny radii fade.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/filter.h"

using namespace quillon;

namespace {

TEST(HsvRgb, PrimaryHues) {
    struct Case { float h, r, g, b; };
    // Hue 360 must match hue 0, and hue 30 sits half-way to yellow, so green is 0.5.
    const Case cases[] = {{0, 1, 0, 0},   {60, 1, 1, 0},  {120, 0, 1, 0}, {180, 0, 1, 1},
                          {240, 0, 0, 1}, {300, 1, 0, 1}, {360, 1, 0, 0}, {30, 1, 0.5f, 0}};
    for (const Case& c : cases) {
        float r, g, b;
        HSV_To_RGB(r, g, b, c.h, 1, 1);
        EXPECT_NEAR(r, c.r, 1e-6) << c.h;
        EXPECT_NEAR(g, c.g, 1e-6) << c.h;
        EXPECT_NEAR(b, c.b, 1e-6) << c.h;
    }
}

TEST(HsvRgb, InversePairOverAGrid) {
    // A step of 15 hits 0 and 255 exactly, giving 18 values per channel and 5832 colours, greys
    // included.
    for (int r = 0; r <= 255; r += 15)
        for (int g = 0; g <= 255; g += 15)
            for (int b = 0; b <= 255; b += 15) {
                float h = 0, s = 0, v = 0;
                RGB_To_HSV(r / 255.f, g / 255.f, b / 255.f, h, s, v);
                ASSERT_GE(h, 0);
                ASSERT_LE(h, 360);
                float r2, g2, b2;
                HSV_To_RGB(r2, g2, b2, h, s, v);
                ASSERT_NEAR(r2 * 255, r, 1e-3);
                ASSERT_NEAR(g2 * 255, g, 1e-3);
                ASSERT_NEAR(b2 * 255, b, 1e-3);
            }
}

TEST(HsvRgb, NewHueKeepsSaturationAndValue) {
    float h, s, v;
    RGB_To_HSV(0.8f, 0.4f, 0.2f, h, s, v);
    float r, g, b;
    HSV_To_RGB(r, g, b, 200, s, v);
    float h2, s2, v2;
    RGB_To_HSV(r, g, b, h2, s2, v2);
    EXPECT_NEAR(h2, 200, 1e-3);
    EXPECT_NEAR(s2, s, 1e-6);
    EXPECT_NEAR(v2, v, 1e-6);
}

TEST(HsvRgb, GreyAndOutOfRange) {
    // Seeding h, s, v with 5 shows that grey input really writes 0 to h and s rather than leaving
    // them untouched.
    float h = 5, s = 5, v = 5;
    RGB_To_HSV(0.5f, 0.5f, 0.5f, h, s, v);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(s, 0);
    EXPECT_FLOAT_EQ(v, 0.5f);
    float r, g, b;
    HSV_To_RGB(r, g, b, -120, 2, 2);  // wraps to 240, clamps s and v
    EXPECT_FLOAT_EQ(b, 1);
    EXPECT_FLOAT_EQ(r, 0);
}

// A plane with guard bytes around it, to see that a dab never writes outside.
struct GuardedPlane {
    // Only the middle w*h bytes are zeroed, so any write into the 0xAB bands on either side is
    // detectable.
    static constexpr int kGuard = 64;
    GuardedPlane(int w, int h) : w(w), h(h), bytes(size_t(w) * h + 2 * kGuard, 0xAB) {
        std::fill(bytes.begin() + kGuard, bytes.end() - kGuard, 0);
    }
    uint8_t* data() { return bytes.data() + kGuard; }
    // Row-major with stride w and no bounds check, so x and y must lie inside the plane.
    uint8_t at(int x, int y) const { return bytes[kGuard + size_t(y) * w + x]; }
    bool guardsIntact() const {
        for (int i = 0; i < kGuard; ++i)
            if (bytes[i] != 0xAB || bytes[bytes.size() - 1 - i] != 0xAB) return false;
        return true;
    }
    int w, h;
    std::vector<uint8_t> bytes;
};

TEST(AAcpen, FullCentreSmoothRimAndNothingBeyondReach) {
    for (float radius : {1.0f, 2.5f, 32.0f}) {
        GuardedPlane p(100, 100);
        // Pixel (50, 49) has its centre 0.36 from this point, within radius minus half a pixel
        // even at radius 1, so it must be full.
        const float cx = 50.3f, cy = 49.8f;
        AAcpen(p.data(), cx, cy, radius, 255, 1, 100, 100);
        EXPECT_EQ(p.at(50, 49), 255) << radius;
        bool partial = false;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) {
                const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
                // Only the band within half a pixel of the radius may hold partial coverage.
                if (d >= radius + 0.5) {
                    ASSERT_EQ(p.at(x, y), 0) << radius << " at " << x << "," << y;
                }
                if (d <= radius - 0.5) {
                    ASSERT_EQ(p.at(x, y), 255) << radius << " at " << x << "," << y;
                }
                partial |= p.at(x, y) > 0 && p.at(x, y) < 255;
            }
        EXPECT_TRUE(partial) << "the rim is anti-aliased at radius " << radius;
    }
}

TEST(AAcpen, CoverageBuildsUpAndStaysInRange) {
    std::vector<uint8_t> p(20 * 20, 0);
    // Pressure 0.4 of 255 is about 102, and the check allows 91 to 114.
    AAcpen(p.data(), 10, 10, 3, 255, 0.4f, 20, 20);
    const int once = p[10 * 20 + 10];
    EXPECT_GT(once, 90);
    EXPECT_LT(once, 115);
    AAcpen(p.data(), 10, 10, 3, 255, 0.4f, 20, 20);
    EXPECT_GT(p[10 * 20 + 10], once);
    // Fifty full-pressure stamps must saturate at 255, not wrap around.
    for (int i = 0; i < 50; ++i) AAcpen(p.data(), 10, 10, 3, 255, 1, 20, 20);
    EXPECT_EQ(p[10 * 20 + 10], 255);
}

TEST(AAcpen, ClipsAtEveryEdgeAndFarOutside) {
    // NaN and infinite centres are checked only for staying inside the guards.
    const float centres[][2] = {{0, 0},   {-3, 5},  {19.9f, 19.9f}, {25, 10}, {10, -2.5f},
                                {-1e9f, 1e9f}, {NAN, 3}, {3, INFINITY}};
    for (auto& c : centres) {
        GuardedPlane p(20, 20);
        AAcpen(p.data(), c[0], c[1], 4, 255, 1, 20, 20);
        EXPECT_TRUE(p.guardsIntact()) << c[0] << "," << c[1];
    }
    GuardedPlane p(20, 20);
    // Pixel (0, 0) has its centre 0.71 from a corner centre, inside radius 2 minus half, so it is
    // full.
    AAcpen(p.data(), 0, 0, 2, 255, 1, 20, 20);
    EXPECT_EQ(p.at(0, 0), 255);
}

TEST(AAcpen, ThinDabsFadeWithTheirArea) {
    std::vector<uint8_t> a(9, 0), b(9, 0), c(9, 0);
    // Index 4 is the centre pixel (1, 1) of each 3 x 3 plane.
    AAcpen(a.data(), 1.5f, 1.5f, 0.4f, 255, 1, 3, 3);
    AAcpen(b.data(), 1.5f, 1.5f, 0.1f, 255, 1, 3, 3);
    AAcpen(c.data(), 1.5f, 1.5f, 0.0f, 255, 1, 3, 3);
    EXPECT_GT(a[4], b[4]);
    EXPECT_GT(b[4], 0);
    EXPECT_EQ(c[4], 0);
}

}  // namespace
