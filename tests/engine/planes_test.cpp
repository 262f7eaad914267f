#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/brush/capture.h"
#include "engine/composite/compositing.h"
#include "engine/core/plane.h"
#include "engine/paint_state.h"
#include "engine/startup.h"
#include "support/cpu_levels.h"

namespace quillon {
namespace {

// Splitting at each processor level this machine has.
class SplitPixelsAt : public ::testing::TestWithParam<CpuLevel> {};
INSTANTIATE_TEST_SUITE_P(Levels, SplitPixelsAt, ::testing::ValuesIn(testing::LevelsToTest()), testing::LevelTitle());

// Every length around the 16-pixel steps, and the pixels shifted by one
// byte so that no load is aligned.
TEST_P(SplitPixelsAt, EveryLengthGivesEachColourInOrder) {
    std::mt19937 random(7);
    for (size_t n = 0; n <= 50; ++n) {
        std::vector<uint8_t> rgb(3 * n + 1);
        std::vector<uint32_t> xrgb(n + 1);
        for (uint8_t& v : rgb) v = uint8_t(random());
        for (uint32_t& v : xrgb) v = uint32_t(random());
        std::vector<uint8_t> r(n + 1), g(n + 1), b(n + 1);
        SplitRgbPixels(GetParam(), rgb.data() + 1, n, r.data() + 1, g.data() + 1, b.data() + 1);
        for (size_t i = 0; i < n; ++i) {
            ASSERT_EQ(r[i + 1], rgb[1 + 3 * i]) << n << " " << i;
            ASSERT_EQ(g[i + 1], rgb[2 + 3 * i]) << n << " " << i;
            ASSERT_EQ(b[i + 1], rgb[3 + 3 * i]) << n << " " << i;
        }
        SplitXrgbPixels(GetParam(), xrgb.data() + 1, n, r.data(), g.data(), b.data());
        for (size_t i = 0; i < n; ++i) {
            ASSERT_EQ(r[i], uint8_t(xrgb[i + 1] >> 16)) << n << " " << i;
            ASSERT_EQ(g[i], uint8_t(xrgb[i + 1] >> 8)) << n << " " << i;
            ASSERT_EQ(b[i], uint8_t(xrgb[i + 1])) << n << " " << i;
        }
    }
}


// A frozen plane's copies share its pages until written; whoever writes,
// every plane keeps exactly the bytes an ordinary copy would have.
TEST(Plane, CopiesOfAFrozenPlaneBehaveAsWholeCopies) {
    const int32_t w = 3000, h = 7;  // rows across page boundaries
    Plane original(w, h, Plane::Shareable{});
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) original(x, y) = uint8_t(x * 7 + y);
    const Plane expected = original;  // taken before freezing: a whole copy
    original.Freeze();
    EXPECT_EQ(original, expected);

    Plane a = original;
    Plane b;
    b = a;  // a copy of a copy not yet written
    EXPECT_EQ(a, expected);
    EXPECT_EQ(b, expected);
    a(5, 2) = 1;
    b.row(6)[w - 1] = 2;
    EXPECT_EQ(original, expected);
    EXPECT_EQ(a(5, 2), 1);
    EXPECT_EQ(b(5, 2), expected(5, 2));
    EXPECT_EQ(a(w - 1, 6), expected(w - 1, 6));
    EXPECT_EQ(b(w - 1, 6), 2);

    // A plane once written gives whole copies, even when written later
    // through a pointer taken before the copy.
    uint8_t* bytes = a.data();
    const Plane c = a;
    bytes[10] = 99;
    EXPECT_EQ(c(10, 0), expected(10, 0));
    EXPECT_EQ(c(5, 2), 1);

    // A private copy, into fresh memory or in place, is independent too.
    Plane own;
    own.CopyPrivately(original);
    Plane inPlace(w, h, 9);
    inPlace.CopyPrivately(original);
    for (Plane* p : {&own, &inPlace}) {
        EXPECT_EQ(*p, expected);
        (*p)(0, 0) = 200;
    }
    EXPECT_EQ(original(0, 0), expected(0, 0));
    EXPECT_EQ(Plane(own), own);

    // Writing the original itself leaves its copies alone.
    Plane d = original;
    original.fill(0);
    EXPECT_EQ(d, expected);
    EXPECT_EQ(original, Plane(w, h));

    // Moved, reshaped and assigned over, a view is an ordinary plane.
    Plane e = std::move(d);
    EXPECT_TRUE(d.empty());
    EXPECT_EQ(e, expected);
    e.Reshape(10, 10);
    EXPECT_EQ(e.width(), 10);
    e.fill(4);
    EXPECT_EQ(e, Plane(10, 10, 4));
    e = expected;
    EXPECT_EQ(e, expected);
}

// Pages a view takes at once or notes for later keep their bytes, whenever
// and however many at a time they are given, and writes after them still
// reach the view alone.
TEST(Plane, PagesGivenNowOrLaterKeepTheViewsBytes) {
    const int32_t w = 8192, h = 6;  // two pages a row
    Plane original(w, h, Plane::Shareable{});
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) original(x, y) = uint8_t(x * 5 + y * 3);
    const Plane expected = original;
    original.Freeze();

    Plane view = original;
    view.OwnPages(10, 20);                      // one page
    view.OwnPages(size_t(w) - 1, size_t(w) + 1);  // two
    view.OwnPagesLater(5, 6);                   // given already: not noted
    view.OwnPagesLater(size_t(w) * 2 + 100, size_t(w) * 2 + 200);  // one page
    view.OwnPagesLater(size_t(w) * 3, size_t(w) * 5 + 1);  // five pages in a run
    view.OwnPagesLater(size_t(w) * 3 + 7, size_t(w) * 3 + 9);  // noted already
    EXPECT_EQ(view, expected);
    // Given pages are the view's own; noted ones not yet, nor the rest.
    EXPECT_TRUE(view.PagesGiven(0, 4096));
    EXPECT_TRUE(view.PagesGiven(size_t(w) - 1, size_t(w) + 1));
    EXPECT_FALSE(view.PagesGiven(size_t(w) * 2 + 150, size_t(w) * 2 + 151));
    EXPECT_FALSE(view.PagesGiven(0, size_t(w) + 4097));  // into the fourth page
    EXPECT_EQ(view.OwnNotedPages(2), 4u);  // the oldest two: the single page and the run's first
    EXPECT_TRUE(view.PagesGiven(size_t(w) * 2 + 150, size_t(w) * 2 + 151));
    EXPECT_FALSE(view.PagesGiven(size_t(w) * 3 + 4096, size_t(w) * 3 + 4097));
    Plane moved = std::move(view);          // the notes go with the bytes
    EXPECT_TRUE(moved.PagesGiven(10, 20));
    EXPECT_EQ(moved.NotedPages(), 4u);
    EXPECT_EQ(moved.OwnNotedPages(100), 0u);
    EXPECT_EQ(moved, expected);

    moved.OwnPagesLater(size_t(w) * 5 + 4096, size_t(w) * 6);
    moved.ForgetNotedPages();
    EXPECT_EQ(moved.NotedPages(), 0u);
    for (int32_t y = 0; y < h; ++y) moved.row(y)[y * 1500] = 1;
    EXPECT_EQ(original, expected);
    for (int32_t y = 0; y < h; ++y) EXPECT_EQ(moved(y * 1500, y), 1);

    // Planes of their own note nothing, and every page is theirs.
    Plane own = expected;
    own.OwnPagesLater(0, size_t(w) * h);
    EXPECT_EQ(own.NotedPages(), 0u);
    EXPECT_TRUE(own.PagesGiven(0, size_t(w) * h));
}

TEST(Plane, NewPlanesHoldTheirFill) {
    for (const uint8_t fill : {0, 255})
        for (const int32_t w : {1, 5000}) {
            const Plane p(w, 900, fill);
            EXPECT_EQ(p.width(), w);
            for (int32_t y : {0, 450, 899})
                for (int32_t x : {0, w / 2, w - 1}) EXPECT_EQ(p(x, y), fill);
        }
    EXPECT_TRUE(Plane(0, 5).empty());
    EXPECT_TRUE(Plane(5, -1, Plane::Shareable{}).empty());
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// Square planes of the host's, written with pixel(x, y, channel) and frozen,
// as the file host holds a large picture.
template <typename Pixel>
void HoldFrozen(Plane (&host)[3], int32_t side, Pixel pixel) {
    for (int ch = 0; ch < 3; ++ch) {
        host[ch] = Plane(side, side, Plane::Shareable{});
        for (int32_t y = 0; y < side; ++y) {
            uint8_t* row = host[ch].row(y);
            for (int32_t x = 0; x < side; ++x) row[x] = pixel(x, y, ch);
        }
        host[ch].Freeze();
    }
}

// A large picture's image and preview share the host's pages until they are
// painted. A stroke, its commit and its undo there give the same bytes as on
// planes of their own, and never reach the host's copy.
TEST(Preview, StrokesOnALargePicturesSharedPagesPaintAsOnPrivatePlanes) {
    const int32_t side = 4096;
    ASSERT_TRUE(WorthSharing(side, side));
    auto pattern = [](int32_t x, int32_t y, int ch) { return uint8_t(x * 3 + y * 7 + ch * 50); };
    Plane host[3];
    HoldFrozen(host, side, pattern);
    PaintState shared(DetectCpuLevel()), own(DetectCpuLevel());
    for (PaintState* st : {&shared, &own}) {
        StartEngineOnBlankImage(*st, side, side, 255);
        Plane* image[3] = {&st->ImageR, &st->ImageG, &st->ImageB};
        for (int ch = 0; ch < 3; ++ch) {
            if (st == &shared)
                *image[ch] = host[ch];
            else
                image[ch]->CopyPrivately(host[ch]);
        }
        CopyImageToPreview(*st);
        st->BrushSize = 24;
        st->StepAmount = 15;
    }
    auto same = [&](const char* when) {
        EXPECT_EQ(shared.ImageR, own.ImageR) << when;
        EXPECT_EQ(shared.ImageG, own.ImageG) << when;
        EXPECT_EQ(shared.ImageB, own.ImageB) << when;
        EXPECT_EQ(shared.PreviewR, own.PreviewR) << when;
        EXPECT_EQ(shared.PreviewG, own.PreviewG) << when;
        EXPECT_EQ(shared.PreviewB, own.PreviewB) << when;
    };
    // Across page and row boundaries, then back over itself.
    std::vector<std::pair<float, float>> path;
    for (int i = 0; i <= 120; ++i) path.push_back({4000.f - 33.f * float(i), 100.f + 5.f * float(i) + float(i % 7)});
    for (int i = 0; i <= 40; ++i) path.push_back({40.f + 20.f * float(i), 700.f - 10.f * float(i)});
    for (PaintState* st : {&shared, &own}) {
        st->Stroking = kTrue;
        StartStroke(*st, path[0].first, path[0].second);
        for (size_t i = 1; i + 1 < path.size(); ++i) CapturePoint(*st, path[i].first, path[i].second, 1);
    }
    same("while stroking");
    EXPECT_NE(shared.PreviewR, shared.ImageR);
    for (PaintState* st : {&shared, &own}) CommitStroke(*st, path.back().first, path.back().second);
    same("after the release");
    EXPECT_NE(shared.ImageG, host[1]);
    for (PaintState* st : {&shared, &own}) PopUndo(*st);
    same("after the undo");
    EXPECT_EQ(shared.ImageB, host[2]);
    EXPECT_EQ(shared.PreviewB, host[2]);
    for (int ch = 0; ch < 3; ++ch)
        for (int32_t y = 0; y < side; y += 61)
            for (int32_t x = 0; x < side; x += 37) ASSERT_EQ(host[ch](x, y), pattern(x, y, ch)) << x << "," << y;
}

// A pen-down takes the preview's pages within reach of the pen and notes
// the image's, a page a row of a 4096-pixel picture; off the picture, or at
// no number, nothing. No byte changes either way.
TEST(Preview, APenDownTakesOnlyThePagesAroundThePen) {
    const int32_t side = 4096;
    auto pattern = [](int32_t x, int32_t y, int ch) { return uint8_t(x * 5 + y * 11 + ch * 70); };
    Plane host[3];
    HoldFrozen(host, side, pattern);
    PaintState st(DetectCpuLevel());
    StartEngineOnBlankImage(st, side, side, 255);
    st.ImageR = host[0];
    st.ImageG = host[1];
    st.ImageB = host[2];
    CopyImageToPreview(st);
    const float nan = std::nanf("");
    const struct {
        float x, y;
        size_t noted;  // image pages, three planes
    } cases[] = {
        {2048.f, 2048.f, 3 * 69},      // rows 2014..2082
        {4095.5f, 4095.5f, 3 * 35},    // the corner: rows 4061..4095
        {4095.5f, 1000.f, 3 * 69},     // the right edge: no page of row 1035
        {-20.f, 100.f, 3 * 69},        // its reach comes in from the left
        {-100.f, 100.f, 0}, {100.f, 5000.f, 0}, {nan, 100.f, 0}, {1e30f, -1e30f, 0},
    };
    for (const auto& c : cases) {
        PrepareStrokeStart(st, c.x, c.y, 34.f);
        EXPECT_EQ(GiveNotedImagePages(st, 0), c.noted) << c.x << "," << c.y;
        GiveNotedImagePages(st, SIZE_MAX);
    }
    EXPECT_EQ(st.ImageR, host[0]);
    EXPECT_EQ(st.ImageB, host[2]);
    EXPECT_EQ(st.PreviewG, host[1]);
}

}  // namespace
}  // namespace quillon
