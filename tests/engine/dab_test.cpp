#include <gtest/gtest.h>

#include <algorithm>

#include <random>

#include <cmath>
#include <vector>

#include "engine/brush/dab.h"
#include "engine/colour/hsv.h"
#include "support/cpu_levels.h"

using namespace quillon;
using quillon::testing::LevelsAbovePlain;
using quillon::testing::LevelsToTest;
using quillon::testing::LevelTitle;

namespace {

TEST(HsvRgb, PrimaryHues) {
    struct Case { float h, r, g, b; };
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
    static constexpr int kGuard = 64;
    GuardedPlane(int w, int h) : w(w), h(h), bytes(size_t(w) * h + 2 * kGuard, 0xAB) {
        std::fill(bytes.begin() + kGuard, bytes.end() - kGuard, 0);
    }
    uint8_t* data() { return bytes.data() + kGuard; }
    uint8_t at(int x, int y) const { return bytes[kGuard + size_t(y) * w + x]; }
    bool guardsIntact() const {
        for (int i = 0; i < kGuard; ++i)
            if (bytes[i] != 0xAB || bytes[bytes.size() - 1 - i] != 0xAB) return false;
        return true;
    }
    int w, h;
    std::vector<uint8_t> bytes;
};

// The dab as a plain per-pixel test of each centre's distance, for the
// row-span version to match byte for byte.
void DabPixelByPixel(uint8_t* plane, float cx, float cy, float radius, float strength, int32_t width,
                     int32_t height) {
    double amount = std::clamp(double(strength), 0.0, 1.0);
    const double r = std::max(double(radius), 0.5);
    if (radius < 0.5f) amount *= 4.0 * double(radius) * double(radius);
    if (amount <= 0 || !(radius > 0)) return;
    const double reach = r + 0.5, inner = r - 0.5;
    const int full = int(std::lround(255.0 * amount));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            const double d2 = dx * dx + dy * dy;
            if (d2 >= reach * reach) continue;
            uint8_t& p = plane[size_t(y) * size_t(width) + size_t(x)];
            const int old = p;
            p = uint8_t(old + (d2 <= inner * inner ? (full * (255 - old) + 127) / 255
                                                   : int(std::lround((255 - old) * amount * (reach - std::sqrt(d2))))));
        }
}

// The dab at each processor level this machine has.
class AAcpenAt : public ::testing::TestWithParam<CpuLevel> {};
INSTANTIATE_TEST_SUITE_P(Levels, AAcpenAt, ::testing::ValuesIn(LevelsToTest()), LevelTitle());

TEST_P(AAcpenAt, RowSpansMatchThePixelByPixelDab) {
    std::mt19937 rng(11);
    // Radii past 32 make dabs taller than the rows the dab works out at once.
    std::uniform_real_distribution<float> pos(-12, 90), rad(0, 40), str(0, 1.2f);
    std::vector<uint8_t> a(48 * 81), b(48 * 81);
    for (int i = 0; i < 6000; ++i) {
        // Centres on and between pixel edges, radii on half pixels too.
        float cx = pos(rng), cy = pos(rng), radius = rad(rng);
        if (i % 3 == 0) cx = std::round(cx * 2) / 2, cy = std::round(cy * 2) / 2, radius = std::round(radius * 2) / 2;
        const float strength = i % 5 == 0 ? 1.0f : str(rng);
        AAcpen(GetParam(), a.data(), cx, cy, radius, 255, strength, 48, 81);
        DabPixelByPixel(b.data(), cx, cy, radius, strength, 48, 81);
        ASSERT_EQ(a, b) << cx << "," << cy << " r " << radius << " s " << strength;
        if (i % 50 == 0) std::fill(a.begin(), a.end(), 0), std::fill(b.begin(), b.end(), 0);
    }
}

// Every pixel a dab raises lies in the span it notes for its row, over
// coverage built up to full in places, at every level.
TEST_P(AAcpenAt, NotesEveryPixelItRaises) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> pos(-12, 90), rad(0, 40), str(0, 1.2f);
    const int32_t w = 48, h = 81;
    std::vector<uint8_t> plane(size_t(w) * h), before;
    CoverageChanges changes;
    for (int i = 0; i < 3000; ++i) {
        if (i % 40 == 0) std::fill(plane.begin(), plane.end(), 0);
        changes.Start(h, true);
        before = plane;
        const float cx = pos(rng), cy = pos(rng), radius = rad(rng);
        const float strength = i % 4 == 0 ? 1.0f : str(rng);
        AAcpen(GetParam(), plane.data(), cx, cy, radius, 255, strength, w, h, &changes);
        for (int32_t y = 0; y < h; ++y) {
            int32_t x0 = 0, x1 = -1;
            changes.Span(y, x0, x1);
            for (int32_t x = 0; x < w; ++x) {
                if (plane[size_t(y) * w + x] != before[size_t(y) * w + x]) {
                    ASSERT_TRUE(x >= x0 && x <= x1) << "dab " << i << " pixel " << x << "," << y;
                }
            }
        }
        ASSERT_TRUE(changes.exact);
    }
}

TEST(AAcpen, FullCentreSmoothRimAndNothingBeyondReach) {
    for (float radius : {1.0f, 2.5f, 32.0f}) {
        GuardedPlane p(100, 100);
        const float cx = 50.3f, cy = 49.8f;
        AAcpen(DetectCpuLevel(), p.data(), cx, cy, radius, 255, 1, 100, 100);
        EXPECT_EQ(p.at(50, 49), 255) << radius;
        bool partial = false;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) {
                const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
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
    AAcpen(DetectCpuLevel(), p.data(), 10, 10, 3, 255, 0.4f, 20, 20);
    const int once = p[10 * 20 + 10];
    EXPECT_GT(once, 90);
    EXPECT_LT(once, 115);
    AAcpen(DetectCpuLevel(), p.data(), 10, 10, 3, 255, 0.4f, 20, 20);
    EXPECT_GT(p[10 * 20 + 10], once);
    for (int i = 0; i < 50; ++i) AAcpen(DetectCpuLevel(), p.data(), 10, 10, 3, 255, 1, 20, 20);
    EXPECT_EQ(p[10 * 20 + 10], 255);
}

TEST_P(AAcpenAt, ClipsAtEveryEdgeAndFarOutside) {
    const float centres[][2] = {{0, 0},   {-3, 5},  {19.9f, 19.9f}, {25, 10}, {10, -2.5f},
                                {-1e9f, 1e9f}, {NAN, 3}, {3, INFINITY}};
    for (auto& c : centres) {
        GuardedPlane p(20, 20);
        AAcpen(GetParam(), p.data(), c[0], c[1], 4, 255, 1, 20, 20);
        EXPECT_TRUE(p.guardsIntact()) << c[0] << "," << c[1];
    }
    GuardedPlane p(20, 20);
    AAcpen(GetParam(), p.data(), 0, 0, 2, 255, 1, 20, 20);
    EXPECT_EQ(p.at(0, 0), 255);
}

TEST(AAcpen, ThinDabsFadeWithTheirArea) {
    std::vector<uint8_t> a(9, 0), b(9, 0), c(9, 0);
    AAcpen(DetectCpuLevel(), a.data(), 1.5f, 1.5f, 0.4f, 255, 1, 3, 3);
    AAcpen(DetectCpuLevel(), b.data(), 1.5f, 1.5f, 0.1f, 255, 1, 3, 3);
    AAcpen(DetectCpuLevel(), c.data(), 1.5f, 1.5f, 0.0f, 255, 1, 3, 3);
    EXPECT_GT(a[4], b[4]);
    EXPECT_GT(b[4], 0);
    EXPECT_EQ(c[4], 0);
}

// The dab's loops above Plain, each against the plain ones.
class DabAbovePlain : public ::testing::TestWithParam<CpuLevel> {};
INSTANTIATE_TEST_SUITE_P(Levels, DabAbovePlain, ::testing::ValuesIn(LevelsAbovePlain()), LevelTitle());
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DabAbovePlain);

// A circle as AAcpen makes one from float arguments, or (adversarial) one
// of full doubles whose reach is exactly the distance, rounded as the scalar
// code rounds it, of a pixel next to an estimated end of one of the rows: a
// fused multiply-add there (one rounding fewer) flips the strict test.
DabShape RandomShape(std::mt19937& rng, bool adversarial, int32_t& y) {
    std::uniform_real_distribution<double> pos(0, 2000), rad(0.5, 120);
    DabShape d;
    if (!adversarial) {
        const float cx = float(pos(rng)), cy = float(pos(rng)), r = float(rad(rng));
        d.cx = cx, d.cy = cy;
        const double reach = double(r) + 0.5, inner = double(r) - 0.5;
        d.reach2 = reach * reach, d.inner2 = inner * inner;
    } else {
        d.cx = pos(rng), d.cy = pos(rng);
        const double r = rad(rng);
        d.reach2 = (r + 0.5) * (r + 0.5), d.inner2 = (r - 0.5) * (r - 0.5);
    }
    const double reach = std::sqrt(d.reach2);
    // Columns clipped now and then, as at the plane's edges.
    d.x0 = int32_t(std::max(0.0, std::floor(d.cx - reach))) + (rng() % 4 == 0 ? int32_t(rng() % 5) : 0);
    d.x1 = int32_t(std::floor(d.cx + reach)) - (rng() % 4 == 0 ? int32_t(rng() % 5) : 0);
    y = int32_t(std::floor(d.cy - reach)) + int32_t(rng() % uint64_t(2 * reach + 1));
    if (adversarial) {
        const int k = int(rng() % 8);
        const double dy = (double(y + k) + 0.5) - d.cy;
        volatile double dy2 = dy * dy;  // each product rounded on its own
        const double h = std::sqrt(std::max(d.reach2 - dy2, 0.0));
        const double x = std::floor(d.cx - 0.5 - h) + double(rng() % 3);
        const double dx = (x + 0.5) - d.cx;
        volatile double dx2 = dx * dx;
        if (rng() % 2) {
            d.reach2 = dx2 + dy2;
            d.inner2 = d.reach2 * 0.7;
        } else {
            d.inner2 = dx2 + dy2;  // the inner test, <=, on its edge instead
        }
    }
    return d;
}

// The spans of up to 64 rows at once (a block of AAcpen's) equal the plain
// code's row by row, for circles from AAcpen's float arguments and for the
// adversarial ones above.
TEST_P(DabAbovePlain, SpanEstimatesMatchThePlainRowsExactly) {
    const DabKernels plain = DabKernelsAt(CpuLevel::Plain), k = DabKernelsAt(GetParam());
    std::mt19937 rng(29);
    for (int trial = 0; trial < 40000; ++trial) {
        const bool adversarial = trial % 2;
        int32_t y;
        const DabShape d = RandomShape(rng, adversarial, y);
        const int32_t count = 1 + int32_t(rng() % 64);
        DabRow want[64] = {}, got[64] = {};
        plain.spans(d, y, count, want);
        k.spans(d, y, count, got);
        // A row out of reach (rlo > rhi) is passed over: its inner span means nothing.
        for (int32_t i = 0; i < count; ++i)
            ASSERT_TRUE(got[i].rlo == want[i].rlo && got[i].rhi == want[i].rhi &&
                        (want[i].rlo > want[i].rhi || (got[i].ilo == want[i].ilo && got[i].ihi == want[i].ihi)))
                << (adversarial ? "adversarial " : "") << "circle " << trial << ", row " << y + i << ": "
                << got[i].rlo << ".." << got[i].rhi << " / " << got[i].ilo << ".." << got[i].ihi << ", plain "
                << want[i].rlo << ".." << want[i].rhi << " / " << want[i].ilo << ".." << want[i].ihi;
    }
}

// Rim pixels weighted in batches of every size up to AAcpen's: the same
// bytes as the plain loop's.
TEST_P(DabAbovePlain, RimPixelsMatchThePlainLoop) {
    const DabKernels plain = DabKernelsAt(CpuLevel::Plain), k = DabKernelsAt(GetParam());
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int n = 0; n <= 256; ++n) {
        std::vector<uint8_t> want(512), got;
        for (uint8_t& v : want) v = uint8_t(rng());
        got = want;
        // Distinct pixels, each within the rim: reach - 1 < distance < reach.
        std::vector<size_t> offset(512);
        for (size_t i = 0; i < offset.size(); ++i) offset[i] = i;
        std::shuffle(offset.begin(), offset.end(), rng);
        const double reach = 0.5 + 40 * unit(rng), amount = unit(rng);
        std::vector<double> d2(static_cast<size_t>(n));
        for (double& v : d2) {
            const double dist = std::max(0.0, reach - unit(rng));
            v = dist * dist;
        }
        plain.flushRims(want.data(), offset.data(), d2.data(), n, reach, amount);
        k.flushRims(got.data(), offset.data(), d2.data(), n, reach, amount);
        ASSERT_EQ(got, want) << n << " pixels";
    }
}

}  // namespace
