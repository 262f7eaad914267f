#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "support/cpu_levels.h"
#include "engine/undo/undo.h"
#include "support/engine_fixture.h"

using namespace quillon;
using quillon::testing::EngineTest;
using quillon::testing::LevelsAbovePlain;
using quillon::testing::LevelsToTest;
using quillon::testing::LevelTitle;

namespace {

class Undo : public EngineTest {
protected:
    explicit Undo(CpuLevel level = DetectCpuLevel()) : EngineTest(level) {}
    void SetUp() override {
        Start(8, 6);
        // A distinct value in every pixel and channel.
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                st.ImageR(x, y) = uint8_t(x + 10 * y);
                st.ImageG(x, y) = uint8_t(100 + x + 10 * y);
                st.ImageB(x, y) = uint8_t(200 - x - 10 * y);
            }
        CopyImageToPreview(st);
        original = st.ImageR;
    }
    Plane original;
};

TEST_F(Undo, RecordLayoutBlueGreenRedTopLeft) {
    PushUndo(st, 2, 1, 4.5f, 3);  // columns 2..4 (floor(4.5 + 1) = 5 exclusive), rows 1..3
    ASSERT_EQ(st.UndoStack.size(), 5u);
    const Plane& blue = std::get<Plane>(st.UndoStack[0]);
    const Plane& green = std::get<Plane>(st.UndoStack[1]);
    const Plane& red = std::get<Plane>(st.UndoStack[2]);
    EXPECT_EQ(std::get<int32_t>(st.UndoStack[3]), 1);
    EXPECT_EQ(std::get<int32_t>(st.UndoStack[4]), 2);
    EXPECT_EQ(red.width(), 3);
    EXPECT_EQ(red.height(), 3);
    EXPECT_EQ(red(0, 0), st.ImageR(2, 1));
    EXPECT_EQ(red(2, 2), st.ImageR(4, 3));
    EXPECT_EQ(green(1, 2), st.ImageG(3, 3));
    EXPECT_EQ(blue(2, 0), st.ImageB(4, 1));
}

TEST_F(Undo, ClippingAndEmptyRectangles) {
    struct Case { float l, t, r, b; int width, height; };
    const Case cases[] = {
        {-5, -5, 2, 1, 3, 2},       // past the top-left: only the inside part
        {6, 4, 40, 40, 2, 2},       // past the bottom-right
        {-9, -9, 99, 99, 8, 6},     // the whole image
        {3.2f, 2, 3.9f, 2, 1, 1},   // a single pixel
        {20, 1, 30, 3, 0, 0},       // wholly outside: nothing saved
        {1, -7, 3, -2, 0, 0},
    };
    for (const Case& c : cases) {
        st.UndoStack.clear();
        PushUndo(st, c.l, c.t, c.r, c.b);
        if (c.width == 0) {
            EXPECT_TRUE(st.UndoStack.empty()) << c.l << "," << c.t;
            continue;
        }
        ASSERT_EQ(st.UndoStack.size(), 5u);
        EXPECT_EQ(std::get<Plane>(st.UndoStack[2]).width(), c.width) << c.l << "," << c.t;
        EXPECT_EQ(std::get<Plane>(st.UndoStack[2]).height(), c.height) << c.l << "," << c.t;
    }
}

TEST_F(Undo, PopRestoresImagePreviewAndCanvasButNotCoverageOrView) {
    PushUndo(st, 1, 1, 3, 3);
    st.ImageR(2, 2) = 0;
    st.ImageG(2, 2) = 0;
    st.ImageB(2, 2) = 0;
    st.ImageR(7, 5) = 0;  // outside the record: stays
    st.FxBuffer(2, 2) = 77;
    st.PreviewG(2, 2) = 9;  // a stroke's preview, inside the record and outside it
    st.PreviewB(6, 1) = 9;
    st.Zoom = 1;
    st.ViewOffsetX = 0;
    Show(PopUndo(st));
    EXPECT_EQ(st.ImageR(2, 2), original(2, 2));
    EXPECT_EQ(st.ImageG(2, 2), 100 + 22);
    EXPECT_EQ(st.ImageB(2, 2), 200 - 22);
    EXPECT_EQ(st.ImageR(7, 5), 0);
    EXPECT_EQ(st.PreviewR, st.ImageR);
    EXPECT_EQ(st.PreviewG, st.ImageG);
    EXPECT_EQ(st.PreviewB, st.ImageB);
    EXPECT_EQ(st.FxBuffer(2, 2), 77);
    EXPECT_EQ(canvas->At(2, 2), uint32_t(original(2, 2)) << 16 | (100 + 22) << 8 | (200 - 22));
    EXPECT_TRUE(st.UndoStack.empty());
    const int copies = canvas->copies;
    Show(PopUndo(st));  // empty: nothing, not even a redraw
    EXPECT_EQ(canvas->copies, copies);
}

TEST_F(Undo, DepthIsBoundedAt33RecordsNewestFirst) {
    for (int k = 1; k <= 34; ++k) {
        st.ImageR(0, 0) = uint8_t(k - 1);  // the value record k saves
        PushUndo(st, 0, 0, 0, 0);
        EXPECT_LE(UndoRecordCount(st), 33u);
    }
    EXPECT_EQ(UndoRecordCount(st), 33u);
    st.ImageR(0, 0) = 34;
    for (int k = 34; k >= 2; --k) {
        PopUndo(st);
        EXPECT_EQ(st.ImageR(0, 0), k - 1);
    }
    PopUndo(st);  // the first change can no longer be undone
    EXPECT_EQ(st.ImageR(0, 0), 1);
}

TEST_F(Undo, ClearThenUndoRestoresEverythingToTheLastColumnAndRow) {
    st.FxBuffer.fill(5);
    PushUndo(st, 0, 0, float(st.BufferWidth - 1), float(st.BufferHeight - 1));
    clearbuffer(st);
    for (const Plane* p : {&st.ImageR, &st.ImageG, &st.ImageB, &st.PreviewR, &st.PreviewB})
        EXPECT_EQ(*p, Plane(8, 6, 255));
    EXPECT_EQ(st.FxBuffer, Plane(8, 6, 0));
    PopUndo(st);
    EXPECT_EQ(st.ImageR, original);
    EXPECT_EQ(st.ImageB(7, 5), 200 - 57);
    EXPECT_EQ(st.PreviewG(7, 5), 100 + 57);
}

// Undo at each processor level this machine has.
class UndoAt : public Undo, public ::testing::WithParamInterface<CpuLevel> {
protected:
    UndoAt() : Undo(GetParam()) {}
};
INSTANTIATE_TEST_SUITE_P(Levels, UndoAt, ::testing::ValuesIn(LevelsToTest()), LevelTitle());

// A record past four million pixels is restored with stores that bypass the
// cache where the level has them; rows of odd length at odd offsets start
// and end off alignment.
TEST_P(UndoAt, LargeRecordRestoresImageAndPreviewExactly) {
    Start(2053, 2049);
    for (Plane* p : {&st.ImageR, &st.ImageG, &st.ImageB})
        for (int y = 0; y < 2049; ++y)
            for (int x = 0; x < 2053; ++x) (*p)(x, y) = uint8_t(x * 7 + y * 3 + (p == &st.ImageG ? 1 : 0));
    CopyImageToPreview(st);
    const Plane r = st.ImageR, g = st.ImageG, b = st.ImageB;
    PushUndo(st, 1, 0, 2051.5f, 2047);  // columns 1..2051, rows 0..2047
    for (Plane* p : {&st.ImageR, &st.ImageG, &st.ImageB, &st.PreviewR, &st.PreviewG, &st.PreviewB}) p->fill(9);
    PopUndo(st);
    // Outside the record (column 0, column 2052, row 2048) the image keeps
    // what it had; the preview is a copy of the image everywhere.
    for (int y = 0; y < 2049; ++y)
        for (int x : {0, 1, 2, 1000, 2051, 2052}) {
            const bool inside = x >= 1 && x <= 2051 && y <= 2047;
            ASSERT_EQ(st.ImageR(x, y), inside ? r(x, y) : 9) << x << "," << y;
            ASSERT_EQ(st.ImageG(x, y), inside ? g(x, y) : 9) << x << "," << y;
        }
    Plane expect = r;
    for (int y = 0; y < 2049; ++y)
        for (int x = 0; x < 2053; ++x)
            if (!(x >= 1 && x <= 2051 && y <= 2047)) expect(x, y) = 9;
    EXPECT_EQ(st.ImageR, expect);
    EXPECT_EQ(st.PreviewR, st.ImageR);
    EXPECT_EQ(st.PreviewG, st.ImageG);
    EXPECT_EQ(st.PreviewB, st.ImageB);
}

// The undo copy loops above Plain against memcpy.
class CopyAbovePlain : public ::testing::TestWithParam<CpuLevel> {};
INSTANTIATE_TEST_SUITE_P(Levels, CopyAbovePlain, ::testing::ValuesIn(LevelsAbovePlain()), LevelTitle());
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CopyAbovePlain);

// Every length up to past a few 64-byte lines, from and to every offset in
// a 16-byte block: the bytes copied and not one more.
TEST_P(CopyAbovePlain, StreamedCopiesMatchMemcpy) {
    const CopyKernels k = CopyKernelsAt(GetParam());
    std::mt19937 rng(41);
    std::vector<uint8_t> from(400), want(400), got(400);
    for (size_t n = 0; n <= 300; ++n)
        for (size_t at = 0; at < 16; ++at) {
            const size_t to = rng() % 16;
            for (uint8_t& v : from) v = uint8_t(rng());
            for (uint8_t& v : want) v = uint8_t(rng());
            got = want;
            std::memcpy(want.data() + to, from.data() + at, n);
            k.streamCopy(got.data() + to, from.data() + at, n);
            k.fence();
            ASSERT_EQ(got, want) << n << " bytes from " << at << " to " << to;
        }
}

}  // namespace
