#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/brush/capture.h"
#include "engine/core/band_workers.h"
#include "engine/core/numeric.h"
#include "engine/render/blit_kernels.h"
#include "engine/render/smooth_blit.h"
#include "support/cpu_levels.h"
#include "support/engine_fixture.h"

using namespace quillon;
using quillon::testing::EngineTest;
using quillon::testing::FakeCanvas;
using quillon::testing::LevelsToTest;
using quillon::testing::LevelTitle;

namespace {

TEST(SurfaceRowLength, RoundsUpToAMultipleOfFour) {
    EXPECT_EQ(SurfaceRowLength(397, 1), 400);
    EXPECT_EQ(SurfaceRowLength(400, 1), 400);
    EXPECT_EQ(SurfaceRowLength(401, 1), 404);
    EXPECT_EQ(SurfaceRowLength(100, 1.25f), 128);  // 125
    EXPECT_EQ(SurfaceRowLength(640, 0.2f), 128);
    EXPECT_EQ(SurfaceRowLength(3, 0.2f), 0);       // floor(0.6) is 0
}

class Surface : public EngineTest {
protected:
    void SetUp() override { Start(397, 20, 200); }
};

TEST_F(Surface, HeaderAndSizeFollowTheWindow) {
    const BitmapInfoHeader& h = surface.DibHeader.bmiHeader;
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 400);
    EXPECT_EQ(h.biHeight, -20);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 32);
    EXPECT_EQ(h.biCompression, 0u);
    EXPECT_EQ(h.biSizeImage, 0u);
    ASSERT_TRUE(surface.DibDC && surface.DibBitmap && surface.DibBits);
    EXPECT_EQ(surface.DibBitmap->bytes.size(), 400u * 20u * 4u);
    // Pixels start on a 64-byte line, as a DIB section's pages do.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(surface.DibBits) % 64, 0u);
    EXPECT_EQ(surface.DibDC->selected, surface.DibBitmap.get());
    // A zoom change keeps the surface; a window of another size gets its own.
    const DibSection* before = surface.DibBitmap.get();
    st.Zoom = 6;
    surface.Fit(canvas->width, canvas->height);
    EXPECT_EQ(surface.DibBitmap.get(), before);
    EXPECT_EQ(surface.DibHeader.bmiHeader.biWidth, 400);
    canvas->width = 125;
    canvas->height = 31;
    surface.Fit(canvas->width, canvas->height);
    EXPECT_EQ(surface.DibHeader.bmiHeader.biWidth, 128);
    EXPECT_EQ(surface.DibHeader.bmiHeader.biHeight, -31);
}

// The blit follows a resized window by itself, and at every zoom and offset
// a window pixel shows the image pixel under it.
TEST_F(Surface, WindowPixelsShowTheImagePixelUnderThem) {
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 397; ++x) {
            st.ImageR(x, y) = uint8_t(x);
            st.ImageG(x, y) = uint8_t(y * 10);
            st.ImageB(x, y) = uint8_t(x >> 8);
        }
    canvas->width = 200;
    canvas->height = 90;
    canvas->pixels.assign(200 * 90, 0);
    struct Case { float zoom; int32_t ox, oy; };
    const Case cases[] = {{1, 0, 0}, {1, -150, 3}, {4, -600, -10}, {3, 7, 1}, {2, -301, 0}};
    for (const Case& c : cases) {
        st.Zoom = c.zoom;
        st.ViewOffsetX = c.ox;
        st.ViewOffsetY = c.oy;
        surface.Fit(canvas->width, canvas->height);
        Blit(st.ImageR, st.ImageG, st.ImageB, 0, 0, 396, 19);
        for (int32_t Y = 0; Y < 90; ++Y)
            for (int32_t X = 0; X < 200; ++X) {
                // Centres of zoomed pixels well inside an image pixel (integer zooms
                // leave them unblended).
                const int64_t zx = X - c.ox, zy = Y - c.oy;
                if (zx < 0 || zy < 0 || zx >= 397 * c.zoom || zy >= 20 * c.zoom) continue;
                const int32_t ix = int32_t(zx / c.zoom), iy = int32_t(zy / c.zoom);
                if (c.zoom > 1 && (zx % int64_t(c.zoom) == 0 || zx % int64_t(c.zoom) == int64_t(c.zoom) - 1 ||
                                   zy % int64_t(c.zoom) == 0 || zy % int64_t(c.zoom) == int64_t(c.zoom) - 1))
                    continue;
                ASSERT_EQ(canvas->At(X, Y), uint32_t(st.ImageR(ix, iy)) << 16 | uint32_t(st.ImageG(ix, iy)) << 8 |
                                                st.ImageB(ix, iy))
                    << "zoom " << c.zoom << " offset " << c.ox << "," << c.oy << " at " << X << "," << Y;
            }
    }
    EXPECT_EQ(surface.DibHeader.bmiHeader.biWidth, 200);
}

// A surface made for a window shrunk and grown again starts all zero, not
// with the bytes an earlier one was drawn with.
TEST_F(Surface, EveryNewSurfaceStartsAllZero) {
    BlitImage();
    ASSERT_EQ(canvas->At(10, 10), 0xC8C8C8u);
    for (const auto& [w, h] : {std::pair{50, 10}, std::pair{397, 20}}) {
        surface.Fit(w, h);
        const ZeroedBytes& bytes = surface.DibBitmap->bytes;
        ASSERT_EQ(bytes.size(), size_t(SurfaceRowLength(w, 1)) * size_t(h) * 4);
        for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0) << w << "x" << h << " byte " << i;
    }
}

TEST_F(Surface, TooLargeASurfaceFailsWith31001AndLeavesNone) {
    canvas->width = 40000;  // a window of 6.4 GB
    canvas->height = 40000;
    try {
        surface.Fit(canvas->width, canvas->height);
        FAIL() << "expected error 31001";
    } catch (const AppError& e) {
        EXPECT_EQ(e.number(), 31001);
    }
    EXPECT_FALSE(surface.DibDC);
    EXPECT_FALSE(surface.DibBitmap);
    EXPECT_EQ(surface.DibBits, nullptr);
    canvas->width = 397;
    canvas->height = 20;
    Blit(st.ImageR, st.ImageG, st.ImageB, 0, 0, 396, 19);  // no surface: nothing, no crash
    EXPECT_EQ(canvas->pixelsCopied, 0);
}

TEST_F(Surface, WholeImageAtZoomOneReachesTheLastColumnAndRow) {
    st.ImageR(396, 19) = 1;
    st.ImageG(396, 19) = 2;
    st.ImageB(396, 19) = 3;
    st.ImageR(0, 0) = 9;
    Blit(st.ImageR, st.ImageG, st.ImageB, 0, 0, st.BufferWidth - 1, st.BufferHeight - 1);
    EXPECT_EQ(canvas->pixelsCopied, 397 * 20);
    EXPECT_EQ(canvas->At(396, 19), 0x010203u);
    EXPECT_EQ(canvas->At(0, 0), 0x09C8C8u);
    EXPECT_EQ(canvas->At(200, 10), 0xC8C8C8u);
}

TEST_F(Surface, OffsetsShiftTheWindowPosition) {
    st.ViewOffsetX = 30;
    st.ViewOffsetY = 5;
    st.ImageR(2, 3) = 0;
    Blit(st.ImageR, st.ImageG, st.ImageB, 0, 0, 396, 19);
    EXPECT_EQ(canvas->At(32, 8), 0x00C8C8u);
    EXPECT_EQ(canvas->At(10, 2), 0u) << "left of the image nothing is drawn";
}

TEST_F(Surface, RectanglesOutsideTheImageOrWindowDrawNothing) {
    const int32_t rects[][4] = {{400, 0, 500, 10}, {-50, -50, -1, -1}, {10, 30, 20, 40}};
    for (auto& r : rects) Blit(st.ImageR, st.ImageG, st.ImageB, r[0], r[1], r[2], r[3]);
    st.ViewOffsetX = 5000;  // panned away to the right
    Blit(st.ImageR, st.ImageG, st.ImageB, 0, 0, 396, 19);
    st.ViewOffsetX = -5000;
    Blit(st.ImageR, st.ImageG, st.ImageB, 0, 0, 396, 19);
    EXPECT_EQ(canvas->pixelsCopied, 0);
    st.Zoom = 0;
    Blit(st.ImageR, st.ImageG, st.ImageB, 0, 0, 396, 19);
    EXPECT_EQ(canvas->pixelsCopied, 0);
}

TEST(SmoothBlit, EnlargedPixelsStayCrispAndReducedOnesAverage) {
    BlitScratch scratch(DetectCpuLevel());
    // A 4 x 2 image: black, white, black, white / all 100.
    const uint8_t r[] = {0, 255, 0, 255, 100, 100, 100, 100};
    std::vector<uint8_t> surface(16 * 8 * 4, 0);
    q_smoothblit(scratch, r, r, r, surface.data(), 0, 0, 4, 2, 4, 2, 16, 8, 16, 4.0f);
    auto px = [&](int x, int y) { return surface[(size_t(y) * 16 + x) * 4]; };
    EXPECT_EQ(px(0, 0), 0);
    EXPECT_EQ(px(2, 2), 0);
    EXPECT_EQ(px(5, 1), 255);   // inside the second pixel
    EXPECT_EQ(px(6, 2), 255);
    EXPECT_EQ(px(9, 6), 100);
    EXPECT_EQ(px(15, 7), 100);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(px(x, 1), (x / 4) % 2 ? 255 : 0) << "crisp at zoom 4";
    // At a fractional zoom each edge between two pixels is one surface pixel wide.
    std::vector<uint8_t> odd(8 * 3 * 4, 0);
    q_smoothblit(scratch, r, r, r, odd.data(), 0, 0, 4, 2, 4, 2, 6, 3, 8, 1.5f);
    int partial = 0;
    for (int x = 0; x < 6; ++x) partial += odd[x * 4] != 0 && odd[x * 4] != 255;
    EXPECT_LE(partial, 3);

    std::vector<uint8_t> half(4 * 1 * 4, 0);
    q_smoothblit(scratch, r, r, r, half.data(), 0, 0, 4, 2, 4, 2, 2, 1, 4, 0.5f);
    EXPECT_NEAR(half[0], (0 + 255 + 100 + 100) / 4, 1);
    EXPECT_NEAR(half[4], (0 + 255 + 100 + 100) / 4, 1);
    EXPECT_EQ(half[8], 0) << "the row padding is not the image's";
}

// The zoomed blit computed pixel by pixel: each surface pixel sums, for every
// pair of a row tap and a column tap, weight x weight x source byte.
struct RefTap {
    int32_t index, weight;
};
std::vector<RefTap> RefTaps(int32_t o, double zoom, int32_t limit) {
    std::vector<RefTap> t;
    auto add = [&](int64_t i, int32_t w) { t.push_back({int32_t(std::clamp<int64_t>(i, 0, limit - 1)), w}); };
    if (zoom == 1.0) {
        add(o, 256);
    } else if (zoom > 1.0) {
        const double s = (o + 0.5) / zoom - 0.5, i0 = std::floor(s);
        const int32_t w1 = int32_t(std::lround(std::clamp((s - i0 - 0.5) * zoom + 0.5, 0.0, 1.0) * 256));
        add(int64_t(i0), 256 - w1);
        add(int64_t(i0) + 1, w1);
    } else {
        const double a = o / zoom, b = (o + 1) / zoom;
        int32_t sum = 0;
        for (int64_t i = int64_t(std::floor(a)); i < b; ++i) {
            const int32_t w = int32_t(std::lround((std::min(b, double(i + 1)) - std::max(a, double(i))) * zoom * 256));
            add(i, w);
            sum += w;
        }
        std::max_element(t.begin(), t.end(), [](const RefTap& p, const RefTap& q) { return p.weight < q.weight; })
            ->weight += 256 - sum;
    }
    return t;
}

// The blit at each processor level this machine has.
class SmoothBlitAt : public ::testing::TestWithParam<CpuLevel> {};
INSTANTIATE_TEST_SUITE_P(Levels, SmoothBlitAt, ::testing::ValuesIn(LevelsToTest()), LevelTitle());

TEST_P(SmoothBlitAt, SeparableScalingMatchesThePixelByPixelSums) {
    // One scratch for every case, as a surface keeps one across redraws.
    BlitScratch scratch(GetParam());
    std::mt19937 rng(3);
    // An image of W x H random pixels shown on a surface of SW x SH pixels
    // from zoomed pixel (ox, oy) on (ox < 0 meaning a third of the zoomed
    // width). The wider cases take the vector loops through whole steps and
    // a ragged end: halving (0.5), one pass of source row pairs (0.2, 0.25),
    // quarter-step enlargements (1.25, 1.75, 2.5) and integer ones (2, 4),
    // the enlarged loops reducing (0.75), fine weights of two taps (1.1,
    // 2.3, 0.8, 0.9) and of three (0.6, 0.55: its outer taps unequal).
    // The three largest (2 MiB of surface and more) are written past the
    // caches, their rows starting at every offset within a 64-byte line; the
    // second's rows end short of the surface's.
    struct Case {
        float zoom;
        int W, H, SW, SH;
        int64_t ox, oy;
    };
    std::vector<Case> cases;
    for (float zoom : {0.05f, 0.125f, 0.2f, 0.25f, 0.3f, 0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 2.0f, 3.0f, 3.7f, 6.0f})
        cases.push_back({zoom, 53, 41, 40, 30, -1, -3});
    const Case wide[] = {{0.5f, 157, 23, 70, 12, 5, 1},   {0.5f, 130, 9, 64, 4, 0, 0},
                         {0.2f, 211, 37, 43, 8, 0, 1},    {0.25f, 301, 19, 75, 5, 1, 0},
                         {1.25f, 91, 17, 101, 14, 3, 2},  {1.75f, 41, 9, 67, 11, 2, 5},
                         {2.5f, 30, 7, 70, 12, 7, 0},     {2.0f, 61, 6, 117, 9, 4, 1},
                         {4.0f, 23, 5, 91, 13, 1, 3},     {1.1f, 80, 12, 85, 9, 0, 0},
                         {0.75f, 150, 31, 101, 21, 2, 1}, {0.6f, 120, 25, 66, 13, 1, 2},
                         {0.9f, 170, 29, 131, 23, 3, 1},  {0.8f, 97, 14, 70, 9, 0, 2},
                         {2.3f, 57, 11, 123, 21, 4, 3},
                         {1.25f, 900, 420, 1101, 500, 3, 2}, {2.5f, 400, 225, 1037, 540, 5, 3},
                         {0.55f, 2010, 920, 1101, 500, 1, 2}};
    cases.insert(cases.end(), std::begin(wide), std::end(wide));
    for (const Case& k : cases) {
        const float zoom = k.zoom;
        const int W = k.W, H = k.H, SW = k.SW, SH = k.SH;
        std::vector<uint8_t> r(size_t(W) * H), g(r.size()), b(r.size());
        for (size_t i = 0; i < r.size(); ++i) r[i] = uint8_t(rng()), g[i] = uint8_t(rng()), b[i] = uint8_t(rng());
        const int zw = floorInt(W * double(zoom)), zh = floorInt(H * double(zoom));
        const int64_t ox = k.ox < 0 ? zw / 3 : k.ox, oy = k.oy;
        std::vector<uint8_t> surface(size_t(SW) * SH * 4, 0);
        q_smoothblit(scratch, r.data(), g.data(), b.data(), surface.data(), 2, 1, W, H - 2, W, H, zw, zh, SW, SW, SH,
                     ox, oy, zoom);
        for (int Y = 0; Y < SH; ++Y)
            for (int X = 0; X < SW; ++X) {
                const int64_t zx = X + ox, zy = Y + oy;
                const uint8_t* px = &surface[(size_t(Y) * SW + X) * 4];
                const bool drawn = zx >= std::floor(2 * double(zoom)) && zx < std::floor(W * double(zoom)) &&
                                   zx < zw && zy >= std::floor(1 * double(zoom)) &&
                                   zy < std::floor((H - 2) * double(zoom)) && zy >= 0;
                if (!drawn) {
                    ASSERT_EQ(px[3], 0) << zoom << " at " << X << "," << Y;
                    continue;
                }
                uint32_t sum[3] = {0, 0, 0};
                for (const RefTap& ty : RefTaps(int32_t(zy), zoom, H))
                    for (const RefTap& tx : RefTaps(int32_t(zx), zoom, W)) {
                        const size_t i = size_t(ty.index) * W + size_t(tx.index);
                        sum[0] += uint32_t(ty.weight) * uint32_t(tx.weight) * r[i];
                        sum[1] += uint32_t(ty.weight) * uint32_t(tx.weight) * g[i];
                        sum[2] += uint32_t(ty.weight) * uint32_t(tx.weight) * b[i];
                    }
                ASSERT_EQ(px[2], uint8_t((sum[0] + 32768) >> 16)) << zoom << " at " << X << "," << Y;
                ASSERT_EQ(px[1], uint8_t((sum[1] + 32768) >> 16)) << zoom << " at " << X << "," << Y;
                ASSERT_EQ(px[0], uint8_t((sum[2] + 32768) >> 16)) << zoom << " at " << X << "," << Y;
                ASSERT_EQ(px[3], 255);
            }
    }
}

// So far reduced that no source pixel weighs anything after rounding: the
// first source pixel a surface pixel covers takes the whole weight.
TEST_P(SmoothBlitAt, TinyZoomShowsTheFirstCoveredPixel) {
    BlitScratch scratch(GetParam());
    std::mt19937 rng(5);
    const int W = 1200, H = 1200;
    const float zoom = 0.0018f;
    std::vector<uint8_t> r(size_t(W) * H), g(r.size()), b(r.size());
    for (size_t i = 0; i < r.size(); ++i) r[i] = uint8_t(rng()), g[i] = uint8_t(rng()), b[i] = uint8_t(rng());
    const int zw = floorInt(W * double(zoom)), zh = floorInt(H * double(zoom));
    ASSERT_EQ(zw, 2);
    std::vector<uint8_t> surface(size_t(zw) * zh * 4, 0);
    q_smoothblit(scratch, r.data(), g.data(), b.data(), surface.data(), 0, 0, W, H, W, H, zw, zh, zw, zw, zh, 0, 0,
                 zoom);
    for (int Y = 0; Y < zh; ++Y)
        for (int X = 0; X < zw; ++X) {
            const size_t i = size_t(std::floor(Y / double(zoom))) * W + size_t(std::floor(X / double(zoom)));
            const uint8_t* px = &surface[(size_t(Y) * zw + X) * 4];
            EXPECT_EQ(px[2], r[i]) << X << "," << Y;
            EXPECT_EQ(px[1], g[i]) << X << "," << Y;
            EXPECT_EQ(px[0], b[i]) << X << "," << Y;
        }
}

TEST_P(SmoothBlitAt, NeverWritesOutsideTheSurface) {
    BlitScratch scratch(GetParam());
    std::mt19937 rng(7);
    const int W = 37, H = 23;
    std::vector<uint8_t> plane(size_t(W) * H);
    for (auto& v : plane) v = uint8_t(rng());
    for (float zoom : {0.2f, 0.25f, 0.33f, 0.5f, 0.75f, 1.0f, 1.25f, 2.0f, 3.7f, 6.0f}) {
        const int zw = floorInt(W * double(zoom)), zh = floorInt(H * double(zoom));
        const int row = ((zw + 3) / 4) * 4;
        const size_t guard = 256;
        std::vector<uint8_t> buf(size_t(row) * zh * 4 + 2 * guard, 0xEE);
        std::fill(buf.begin() + guard, buf.end() - guard, 0);
        for (int k = 0; k < 200; ++k) {
            int x1 = int(rng() % (W + 20)) - 10, x2 = int(rng() % (W + 20)) - 10;
            int y1 = int(rng() % (H + 20)) - 10, y2 = int(rng() % (H + 20)) - 10;
            q_smoothblit(scratch, plane.data(), plane.data(), plane.data(), buf.data() + guard, x1, y1, x2, y2, W, H,
                         zw, zh, row, zoom);
        }
        for (size_t i = 0; i < guard; ++i) {
            ASSERT_EQ(buf[i], 0xEE) << zoom;
            ASSERT_EQ(buf[buf.size() - 1 - i], 0xEE) << zoom;
        }
        // Padding columns past the image width are never written.
        for (int y = 0; y < zh; ++y)
            for (int x = zw; x < row; ++x) ASSERT_EQ(buf[guard + (size_t(y) * row + x) * 4], 0) << zoom;
    }
}

}  // namespace

namespace {

TEST_F(Surface, AZoomChangedWithoutANewSurfaceStillBlitsInsideIt) {
    st.Zoom = 4;  // the surface is still the one made for zoom 1
    Blit(st.ImageR, st.ImageG, st.ImageB, 0, 0, 396, 19);
    EXPECT_GT(canvas->pixelsCopied, 0);
}

}  // namespace

namespace {

// A pan dragged to a far pointer position saturates the offsets, and the
// background strips around the image stay computable and inside the window's
// surround, whichever way the image went.
TEST_F(Surface, FarPansSaturateAndStripsStayInRange) {
    const float far[] = {3e9f, -3e9f, 1e38f, -1e38f};
    for (float x : far)
        for (float y : {0.0f, x}) {
            st.DownX = 0;
            st.DownY = 0;
            st.DownOffsetX = 0;
            st.DownOffsetY = 0;
            PanView(st, x, y);
            EXPECT_EQ(st.ViewOffsetX, x > 0 ? kMaxViewOffset : -kMaxViewOffset) << x;
            EXPECT_EQ(st.ViewOffsetY, y == 0 ? 0 : st.ViewOffsetX) << y;
            // A second pan starting from the far offset still saturates.
            st.DownOffsetX = float(st.ViewOffsetX);
            PanView(st, x, y);
            EXPECT_EQ(std::abs(st.ViewOffsetX), kMaxViewOffset);
            for (const StripRect& r : BackgroundStrips(st, st.BufferWidth, st.BufferHeight, 640, 480)) {
                for (int32_t v : {r.x1, r.x2}) EXPECT_TRUE(v >= -1 && v <= 641) << v;
                for (int32_t v : {r.y1, r.y2}) EXPECT_TRUE(v >= -1 && v <= 481) << v;
            }
            Blit(st.ImageR, st.ImageG, st.ImageB, 0, 0, st.BufferWidth - 1, st.BufferHeight - 1);
        }
    // Offsets at the int32 limits themselves (as a far pan used to leave them).
    for (int32_t o : {INT32_MAX, INT32_MIN}) {
        st.ViewOffsetX = st.ViewOffsetY = o;
        const auto strips = BackgroundStrips(st, st.BufferWidth, st.BufferHeight, 640, 480);
        EXPECT_EQ(strips[2].x2, o > 0 ? 641 : -1);
        EXPECT_EQ(strips[0].x2, o > 0 ? 641 : -1);
    }
}

// Strips at ordinary offsets are the window-clipped corners of the image's
// surround: left, top, right, bottom.
TEST_F(Surface, StripsSurroundTheZoomedImage) {
    st.Zoom = 2;
    st.ViewOffsetX = 10;
    st.ViewOffsetY = 5;
    const auto s = BackgroundStrips(st, st.BufferWidth, st.BufferHeight, 1000, 100);
    EXPECT_EQ(s[0].x2, 9);
    EXPECT_EQ(s[0].y2, 100);
    EXPECT_EQ(s[1].x2, 1000);
    EXPECT_EQ(s[1].y2, 4);
    EXPECT_EQ(s[2].x1, 1001);
    EXPECT_EQ(s[2].x2, 397 * 2 + 10);
    EXPECT_EQ(s[3].y1, 101);
    EXPECT_EQ(s[3].y2, 20 * 2 + 5);
}

}  // namespace

namespace {

using quillon::testing::LevelsAbovePlain;

// The blit's levels above Plain, each against the plain loops.
class BlitAbovePlain : public ::testing::TestWithParam<CpuLevel> {};
INSTANTIATE_TEST_SUITE_P(Levels, BlitAbovePlain, ::testing::ValuesIn(LevelsAbovePlain()), LevelTitle());
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(BlitAbovePlain);

template <typename T>
std::vector<T> Random(std::mt19937& rng, size_t n, uint32_t below) {
    std::vector<T> v(n);
    for (T& x : v) x = T(rng() % below);
    return v;
}

// Every row loop of the level over every length up to past a few of its
// steps, at odd offsets: the same bytes as the plain loop, or as the
// formula its table states where Plain has no such loop, and nothing
// written past the row.
TEST_P(BlitAbovePlain, EachRowLoopMatchesThePlainOne) {
    const BlitKernels plain = BlitKernelsAt(CpuLevel::Plain), k = BlitKernelsAt(GetParam());
    std::mt19937 rng(17);
    constexpr size_t kGuard = 64;
    for (size_t n = 0; n <= 150; ++n) {
        SCOPED_TRACE(::testing::Message() << "length " << n);
        const size_t at = rng() % 4;
        // Room for the halving loop, which reads two bytes a column.
        const auto r = Random<uint8_t>(rng, 2 * n + at + 64, 256), g = Random<uint8_t>(rng, r.size(), 256),
                   b = Random<uint8_t>(rng, r.size(), 256);
        auto bytes = [&](size_t count) { return std::vector<uint8_t>(count + kGuard, 0xAB); };
        {
            auto want = bytes(4 * n), got = bytes(4 * n);
            plain.interleave(want.data(), r.data() + at, g.data() + at, b.data() + at, n);
            k.interleave(got.data(), r.data() + at, g.data() + at, b.data() + at, n);
            ASSERT_EQ(got, want) << "interleave";
        }
        {
            const auto sr = Random<uint32_t>(rng, n, 1u << 24), sg = Random<uint32_t>(rng, n, 1u << 24),
                       sb = Random<uint32_t>(rng, n, 1u << 24);
            auto want = bytes(4 * n), got = bytes(4 * n);
            plain.roundInterleave(want.data(), sr.data(), sg.data(), sb.data(), n);
            k.roundInterleave(got.data(), sr.data(), sg.data(), sb.data(), n);
            ASSERT_EQ(got, want) << "roundInterleave";
        }
        const uint16_t w = uint16_t(rng() % 257), x = uint16_t(256 - w);
        for (const bool set : {true, false}) {
            const auto start = Random<uint16_t>(rng, n + kGuard, 65536);
            auto want = start, got = start;
            plain.accumulateRow(want.data(), r.data() + at, w, n, set);
            k.accumulateRow(got.data(), r.data() + at, w, n, set);
            ASSERT_EQ(got, want) << "accumulateRow " << set;
            want = got = start;
            plain.accumulateRows(want.data(), r.data() + at, g.data(), w, x, n, set);
            k.accumulateRows(got.data(), r.data() + at, g.data(), w, x, n, set);
            ASSERT_EQ(got, want) << "accumulateRows " << set;
        }
        const auto p = Random<uint16_t>(rng, 2 * n + 1, 65536), q = Random<uint16_t>(rng, 2 * n + 1, 65536);
        {
            std::vector<uint32_t> want(n + kGuard, 7), got(n + kGuard, 7);
            plain.products(want.data(), p.data() + 1, q.data(), n);
            k.products(got.data(), p.data() + 1, q.data(), n);
            ASSERT_EQ(got, want) << "products";
            plain.reduceHalf(want.data(), p.data() + 1, q.data(), n);
            k.reduceHalf(got.data(), p.data() + 1, q.data(), n);
            ASSERT_EQ(got, want) << "reduceHalf";
        }
        {
            // Sums as the blit makes them: at most 255 x 256.
            const auto sa = Random<uint16_t>(rng, n, 65281), sb2 = Random<uint16_t>(rng, n, 65281);
            auto want = bytes(n), got = bytes(n);
            plain.blendRows(want.data(), sa.data(), sb2.data(), w, x, n);
            k.blendRows(got.data(), sa.data(), sb2.data(), w, x, n);
            ASSERT_EQ(got, want) << "blendRows";
            plain.roundRow(want.data(), p.data(), n);
            k.roundRow(got.data(), p.data(), n);
            ASSERT_EQ(got, want) << "roundRow";
        }
        // BGRX pixels with room past the last for the loads of four, eight
        // and sixteen pixels, as the blit keeps.
        const size_t width = n + 9;
        const auto px = Random<uint32_t>(rng, width + 16, 0xFFFFFFFFu);
        if (k.pairLanes) {
            std::vector<int32_t> i0(n);
            std::vector<uint16_t> wt(8 * n);
            for (size_t c = 0; c < n; ++c) {
                i0[c] = int32_t(rng() % (width - 1));
                const uint16_t a = uint16_t(rng() % 257);
                for (int j = 0; j < 4; ++j) wt[8 * c + j] = a, wt[8 * c + 4 + j] = uint16_t(256 - a);
            }
            std::vector<uint16_t> got(4 * n + kGuard, 9), want = got;
            for (size_t c = 0; c < n; ++c)
                for (int j = 0; j < 4; ++j)
                    want[4 * c + j] = uint16_t(wt[8 * c + j] * (px[i0[c]] >> (8 * j) & 255) +
                                               wt[8 * c + 4 + j] * (px[i0[c] + 1] >> (8 * j) & 255));
            k.pairLanes(got.data(), px.data(), i0.data(), wt.data(), n);
            ASSERT_EQ(got, want) << "pairLanes";
        }
        if (k.pickRow) {
            std::vector<int32_t> first((n + 7) / 8), pick(first.size() * 8, 0);
            for (size_t j = 0; j < first.size(); ++j) first[j] = int32_t(rng() % (width - 7));
            for (size_t c = 0; c < n; ++c) pick[c] = int32_t(rng() % 8);
            auto got = bytes(4 * n), want = got;
            for (size_t c = 0; c < n; ++c) std::memcpy(&want[4 * c], &px[first[c / 8] + pick[c]], 4);
            k.pickRow(got.data(), px.data(), first.data(), pick.data(), n);
            ASSERT_EQ(got, want) << "pickRow";
        }
        if (k.halveRow) {
            auto got = bytes(n), want = got;
            for (size_t i = 0; i < n; ++i)
                want[i] = uint8_t((r[at + 2 * i] + r[at + 2 * i + 1] + g[2 * i] + g[2 * i + 1] + 2) >> 2);
            k.halveRow(got.data(), r.data() + at, g.data(), n, 0);
            ASSERT_EQ(got, want) << "halveRow";
        }
        if (k.acrossWindows) {
            // Up to eight taps a column, weights as the blit's (at most 256),
            // on sums of up to 255 x 256.
            std::vector<int32_t> first(n);
            std::vector<int16_t> win(8 * n, 0);
            for (size_t c = 0; c < n; ++c) {
                first[c] = int32_t(rng() % (n + 1));
                const size_t taps = 1 + rng() % 8;
                for (size_t t = 0; t < taps; ++t) win[8 * c + t] = int16_t(rng() % 257);
            }
            const auto sums = Random<uint16_t>(rng, n + 1 + 8, 65281);
            std::vector<uint32_t> got(n + kGuard, 3), want = got;
            for (size_t c = 0; c < n; ++c) {
                uint32_t v = 0;
                for (int t = 0; t < 8; ++t) v += uint32_t(win[8 * c + size_t(t)]) * sums[size_t(first[c] + t)];
                want[c] = v;
            }
            k.acrossWindows(got.data(), sums.data(), first.data(), win.data(), n);
            ASSERT_EQ(got, want) << "acrossWindows";
        }
        if (k.accumulatePairs) {
            // Up to eight pairs of rows whose weights, shifted back up, total
            // at most 256: every sum fits 16 bits.
            const int pairs = 1 + int(rng() % 8), shift = int(rng() % 4);
            int left = 256 >> shift;
            std::vector<uint16_t> wpair(static_cast<size_t>(pairs));
            const uint8_t* rows[16];
            std::vector<std::vector<uint8_t>> data;
            for (int j = 0; j < pairs; ++j) {
                const int a = std::min({127, left, int(rng() % 128)});
                left -= a;
                const int bw = std::min({127, 128 - a, left, int(rng() % 128)});
                left -= bw;
                wpair[size_t(j)] = uint16_t(a | bw << 8);
                for (int e = 0; e < 2; ++e) data.push_back(Random<uint8_t>(rng, n + 1, 256));
            }
            for (size_t j = 0; j < data.size(); ++j) rows[j] = data[j].data() + 1;
            std::vector<uint16_t> got(n + kGuard, 5), want = got;
            for (size_t i = 0; i < n; ++i) {
                uint32_t v = 0;
                for (int j = 0; j < pairs; ++j)
                    v += (wpair[size_t(j)] & 255u) * rows[2 * j][i] + (wpair[size_t(j)] >> 8) * rows[2 * j + 1][i];
                want[i] = uint16_t(v << shift);
            }
            k.accumulatePairs(got.data(), rows, wpair.data(), pairs, shift, n, 0);
            ASSERT_EQ(got, want) << "accumulatePairs";
        }
    }
}

// Random views at random zooms, origins and rectangles, enlarged and
// reduced, into surfaces whose rows start anywhere in a 64-byte line: every
// byte of the surface as the plain loops leave it. The last views are large
// enough (2 MiB and more) to be written past the caches.
TEST_P(BlitAbovePlain, RandomViewsMatchThePlainLoops) {
    std::mt19937 rng(23);
    BlitScratch plain(CpuLevel::Plain), level(GetParam());
    const float steps[] = {0.05f, 0.2f, 0.25f, 0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 2.5f, 3.0f, 4.0f, 6.0f};
    for (int k = 0; k < 160; ++k) {
        const bool large = k >= 156;
        const float quarters[] = {1.25f, 1.5f, 1.75f, 2.5f};
        const float zoom = large        ? quarters[k % 4]
                           : k % 3 == 0 ? std::uniform_real_distribution<float>(0.04f, 6.5f)(rng)
                                        : steps[rng() % std::size(steps)];
        const int W = large ? 900 + int(rng() % 100) : 1 + int(rng() % 180);
        const int H = large ? 450 + int(rng() % 50) : 1 + int(rng() % 60);
        std::vector<uint8_t> r = Random<uint8_t>(rng, size_t(W) * H, 256), g = Random<uint8_t>(rng, r.size(), 256),
                             b = Random<uint8_t>(rng, r.size(), 256);
        const int zw = floorInt(W * double(zoom)), zh = floorInt(H * double(zoom));
        if (zw <= 0 || zh <= 0) continue;
        const int SW = large ? zw : 1 + int(rng() % (zw + 8)), SH = large ? zh : 1 + int(rng() % (zh + 4));
        const int row = SW + int(rng() % 20);
        const int64_t ox = large ? 0 : int64_t(rng() % (zw + 4)) - 2, oy = large ? 0 : int64_t(rng() % (zh + 2)) - 1;
        const int x1 = large ? 0 : int(rng() % (W + 2)) - 1, x2 = large ? W : x1 + int(rng() % (W + 2));
        const int y1 = large ? 0 : int(rng() % (H + 2)) - 1, y2 = large ? H : y1 + int(rng() % (H + 2));
        const size_t lead = 4 * (rng() % 16);  // where the first row starts in its line
        std::vector<uint8_t> want(size_t(row) * SH * 4 + lead + 64, 0x5A), got = want;
        q_smoothblit(plain, r.data(), g.data(), b.data(), want.data() + lead, x1, y1, x2, y2, W, H, zw, zh, row, SW,
                     SH, ox, oy, zoom);
        q_smoothblit(level, r.data(), g.data(), b.data(), got.data() + lead, x1, y1, x2, y2, W, H, zw, zh, row, SW,
                     SH, ox, oy, zoom);
        ASSERT_EQ(got, want) << "view " << k << ": zoom " << zoom << ", " << W << "x" << H << " on " << SW << "x"
                             << SH << " from " << ox << "," << oy;
    }
}

}  // namespace

namespace {

bool Blocked(int sig) {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, sig) == 1;
}

// Every chunk runs once a call, however many chunks and helpers, no worker
// twice at once; an exception in any chunk reaches the caller once all have
// run, and the helpers go on serving. Signals stay the caller's: the
// helpers block them, the caller's mask is as it was.
TEST(BandWorkers, EveryChunkRunsOnceAndErrorsReachTheCaller) {
    ASSERT_FALSE(Blocked(SIGTERM));
    BandWorkers workers(2);
    ASSERT_EQ(workers.helpers(), 2);
    EXPECT_FALSE(Blocked(SIGTERM));
    std::atomic<bool> helperTookSignals{false};
    for (int chunks : {1, 2, 3, 7}) {
        std::vector<std::atomic<int>> runs(static_cast<size_t>(chunks));
        std::atomic<int> busy[3] = {0, 0, 0};
        std::atomic<bool> overlap{false};
        for (int round = 0; round < 200; ++round)
            workers.Run(chunks, [&](int c, int w) {
                if (busy[w]++ != 0) overlap = true;
                if (w > 0 && !Blocked(SIGTERM)) helperTookSignals = true;
                ++runs[size_t(c)];
                // Long enough for helpers to wake and take some.
                if (round % 20 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
                --busy[w];
            });
        for (int c = 0; c < chunks; ++c) EXPECT_EQ(runs[size_t(c)], 200) << chunks << " chunks, chunk " << c;
        EXPECT_FALSE(overlap);
    }
    EXPECT_FALSE(helperTookSignals);
    for (int thrower : {0, 2}) {
        std::atomic<int> ran{0};
        EXPECT_THROW(workers.Run(3,
                                 [&](int c, int) {
                                     ++ran;
                                     if (c == thrower) throw std::runtime_error("chunk");
                                 }),
                     std::runtime_error);
        EXPECT_EQ(ran, 3);
    }
    std::atomic<int> after{0};
    workers.Run(3, [&](int, int) { ++after; });
    EXPECT_EQ(after, 3);
}

class BlitBands : public ::testing::TestWithParam<CpuLevel> {};
INSTANTIATE_TEST_SUITE_P(Levels, BlitBands, ::testing::ValuesIn(LevelsToTest()), LevelTitle());

// Large views split among threads write every byte as one thread does, at
// every road's zooms (quarter steps, off-step, reduced, enlarged), into
// surfaces whose rows start anywhere in a line; the same scratches serve a
// second rectangle.
TEST_P(BlitBands, SplitRowsWriteWhatOneThreadWrites) {
    std::mt19937 rng(31);
    BlitScratch one(GetParam()), three(GetParam(), 3);
    const float zooms[] = {0.3f, 0.5f, 0.6f, 0.75f, 0.9f, 1.0f, 1.1f, 1.25f, 2.3f, 3.0f};
    for (float zoom : zooms) {
        // Views of about 1100 x 850, enough for three bands at every zoom;
        // the planes' bytes from a quick generator (a large reduced view
        // reads millions).
        const int W = int((1000 + rng() % 200) / zoom), H = int((800 + rng() % 100) / zoom);
        std::vector<uint8_t> r(size_t(W) * H), g(r.size()), b(r.size());
        uint64_t x = rng() | 1;
        for (size_t i = 0; i < r.size(); ++i) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            r[i] = uint8_t(x), g[i] = uint8_t(x >> 8), b[i] = uint8_t(x >> 16);
        }
        const int zw = floorInt(W * double(zoom)), zh = floorInt(H * double(zoom));
        const int row = zw + int(rng() % 20);
        const size_t lead = 4 * (rng() % 16);
        for (int pass = 0; pass < 2; ++pass) {
            const int x1 = pass ? int(rng() % (W / 4)) : 0, y1 = pass ? int(rng() % (H / 4)) : 0;
            std::vector<uint8_t> want(size_t(row) * zh * 4 + lead + 64, 0x5A), got = want;
            const int32_t n1 = q_smoothblit(one, r.data(), g.data(), b.data(), want.data() + lead, x1, y1, W, H, W, H,
                                            zw, zh, row, zoom);
            three.SplitWent(false);  // split, however a loaded machine made the last split go
            const int32_t n3 = q_smoothblit(three, r.data(), g.data(), b.data(), got.data() + lead, x1, y1, W, H, W, H,
                                            zw, zh, row, zoom);
            EXPECT_EQ(n3, n1);
            ASSERT_EQ(got, want) << "zoom " << zoom << ", " << W << "x" << H << " from " << x1 << "," << y1;
        }
    }
}

}  // namespace
