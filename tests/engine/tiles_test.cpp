// Strokes committed and undone by tiles: the marks themselves, a record
// that holds only what a stroke painted, and whole sessions on a picture of
// many tiles checked against a commit of the stroke's whole box.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "engine/brush/capture.h"
#include "engine/brush/presets.h"
#include "engine/brush/spline.h"
#include "engine/composite/compositing.h"
#include "engine/core/tiles.h"
#include "engine/undo/undo.h"
#include "support/engine_fixture.h"

namespace quillon::testing {
namespace {

using Pixel = std::pair<int32_t, int32_t>;

std::set<Pixel> RunPixels(const TileMask* mask, int32_t w, int32_t h, int32_t l, int32_t t, int32_t r, int32_t b) {
    std::set<Pixel> got;
    ForEachMarkedRun(mask, w, h, l, t, r, b, [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        EXPECT_LE(x0, x1);
        EXPECT_LE(y0, y1);
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x) EXPECT_TRUE(got.insert({x, y}).second) << "twice: " << x << "," << y;
    });
    return got;
}

// The runs give every pixel of a marked row of a marked tile inside the
// rectangle once, and nothing else.
TEST(TileMask, RunsCoverTheMarkedRowsOfTheRectangleExactly) {
    constexpr int32_t W = 200, H = 150;  // partial tiles at the right and bottom
    struct Case {
        std::vector<std::array<double, 4>> marks;
        std::array<int32_t, 4> rect;
    };
    const Case cases[] = {
        {{{10, 10, 12, 12}}, {0, 0, W - 1, H - 1}},
        {{{-50, 60, 1e9, 70}}, {0, 0, W - 1, H - 1}},          // a band across every column
        {{{60, 0, 70, 149}, {130, 5, 131, 140}}, {3, 2, 190, 147}},
        {{{0, 0, 199, 149}}, {0, 0, W - 1, H - 1}},             // everything: whole rows in one run
        {{{63, 63, 64, 64}}, {64, 0, W - 1, 63}},               // four tiles, the rectangle holds one row of two
        {{{-9, -9, -1, -1}, {250, 10, 300, 20}}, {0, 0, W - 1, H - 1}},  // wholly outside: nothing
    };
    for (const Case& c : cases) {
        TileMask mask;
        mask.Reset(W, H);
        std::set<Pixel> want;
        for (const auto& m : c.marks) {
            mask.Mark(m[0], m[1], m[2], m[3]);
            // A mark, clipped to the picture, takes whole tile widths of its rows.
            const double x0 = std::max(m[0], 0.0), x1 = std::min(m[2], double(W - 1));
            for (int32_t y = 0; y < H; ++y)
                for (int32_t x = 0; x < W; ++x) {
                    const double tx0 = x / kTileSize * kTileSize, tx1 = tx0 + kTileSize - 1;
                    if (x0 <= x1 && y >= m[1] && y <= m[3] && tx1 >= x0 && tx0 <= x1 && x >= c.rect[0] &&
                        x <= c.rect[2] && y >= c.rect[1] && y <= c.rect[3])
                        want.insert({x, y});
                }
        }
        EXPECT_EQ(RunPixels(&mask, W, H, c.rect[0], c.rect[1], c.rect[2], c.rect[3]), want)
            << "first mark " << c.marks[0][0] << "," << c.marks[0][1];
    }
}

// The count of tiles with a row marked, which the undo record's room is
// made ready by: each tile once, however often marked, and none once
// unmarked or cleared.
TEST(TileMask, CountsTheTilesWithARowMarked) {
    TileMask mask;
    mask.Reset(200, 150);  // 4 x 3 tiles
    EXPECT_EQ(mask.MarkedTiles(), 0u);
    mask.Mark(10, 10, 12, 12);
    mask.Mark(20, 30, 21, 31);  // the same tile again
    EXPECT_EQ(mask.MarkedTiles(), 1u);
    mask.Mark(63, 63, 64, 64);  // four tiles, one of them marked already
    EXPECT_EQ(mask.MarkedTiles(), 4u);
    mask.Unmark(1, 1, 0, 0);  // its only row
    EXPECT_EQ(mask.MarkedTiles(), 3u);
    mask.Unmark(0, 0, 40, 50);  // rows 10-12 and 30-31 and 63 stay
    EXPECT_EQ(mask.MarkedTiles(), 3u);
    mask.MarkAll();
    EXPECT_EQ(mask.MarkedTiles(), 12u);
    mask.Clear();
    EXPECT_EQ(mask.MarkedTiles(), 0u);
    mask.Mark(-50, 60, 1e9, 70);  // a band across every column, two tile rows
    EXPECT_EQ(mask.MarkedTiles(), 8u);
}

TEST(TileMask, AMaskOfAnotherSizeGivesTheWholeRectangle) {
    TileMask mask;
    mask.Reset(100, 100);
    EXPECT_EQ(RunPixels(&mask, 100, 100, 5, 5, 9, 9).size(), 0u);
    EXPECT_EQ(RunPixels(&mask, 101, 100, 5, 5, 9, 9).size(), 25u);
    EXPECT_EQ(RunPixels(nullptr, 100, 100, 5, 5, 9, 9).size(), 25u);
    mask.Mark(0, 0, 99, 99);
    mask.Unmark(0, 0, 3, 60);
    const std::set<Pixel> left = RunPixels(&mask, 100, 100, 0, 0, 63, 63);
    EXPECT_EQ(left.size(), size_t(64 * 6));  // rows 0-2 and 61-63 of the first tile
    EXPECT_TRUE(left.count({10, 62}) && left.count({10, 2}) && !left.count({10, 3}) && !left.count({10, 60}));
}

class TiledStroke : public EngineTest {
protected:
    void SetUp() override {
        Start(kW, kH);
        std::mt19937 rng(7);
        for (Plane* p : {&st.ImageR, &st.ImageG, &st.ImageB})
            for (int32_t y = 0; y < kH; ++y)
                for (int32_t x = 0; x < kW; ++x) (*p)(x, y) = uint8_t(rng());
        CopyImageToPreview(st);
        st.BrushSize = 6;
        st.BrushOpacity = 255;
        st.StepAmount = 15;
    }
    void Stroke(const std::vector<std::pair<float, float>>& points) {
        st.Stroking = kTrue;
        StartStroke(st, points[0].first, points[0].second);
        for (size_t i = 1; i + 1 < points.size(); ++i) {
            GrowDirtyRect(st, points[i].first, points[i].second);
            Show(CapturePoint(st, points[i].first, points[i].second, 1));
            // The window makes the record's room ready between events: as
            // far as it asks, or part of the way.
            for (int slice = 0; slice < roomSlices && PrepareUndoRoom(st); ++slice) {
            }
        }
        Show(CommitStroke(st, points.back().first, points.back().second));
    }
    // The whole window drawn from the image, for comparison with what the
    // canvas was shown.
    std::vector<uint32_t> Expected() {
        FakeCanvas saved = *canvas;
        BlitImage();
        std::vector<uint32_t> want = canvas->pixels;
        *canvas = std::move(saved);
        return want;
    }
    static constexpr int32_t kW = 520, kH = 390;
    int roomSlices = 1000;  // of PrepareUndoRoom between two moves
};

// A thin stroke from corner to corner: its box is the whole picture, its
// record holds the rows of the tiles it painted, and every pixel it changed
// lies in them.
TEST_F(TiledStroke, ADiagonalStrokesRecordHoldsWhatItPaintedNotItsBox) {
    const Plane r = st.ImageR, g = st.ImageG, b = st.ImageB;
    std::vector<std::pair<float, float>> line;
    for (int i = 0; i <= 60; ++i) line.push_back({10.0f + 8.3f * i, 10.0f + 6.2f * i});
    Stroke(line);
    ASSERT_EQ(UndoRecordCount(st), 1u);
    ASSERT_TRUE(std::holds_alternative<TileCopy>(st.UndoStack[2]));
    const TileCopy& red = std::get<TileCopy>(st.UndoStack[2]);
    int64_t saved = 0;
    std::set<Pixel> inRecord;
    for (size_t i = 0; i < red.spots.size(); ++i) {
        const TileCopy::Spot& s = red.spots[i];
        saved += int64_t(s.width) * s.height;
        for (int32_t y = 0; y < s.height; ++y)
            for (int32_t x = 0; x < s.width; ++x) {
                inRecord.insert({s.left + x, s.top + y});
                ASSERT_EQ(red.At(i, s.top + y)[x], r(s.left + x, s.top + y));
            }
    }
    EXPECT_LT(saved * 4, int64_t(kW) * kH);
    int changed = 0;
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            if (st.ImageR(x, y) != r(x, y) || st.ImageG(x, y) != g(x, y) || st.ImageB(x, y) != b(x, y)) {
                ++changed;
                ASSERT_TRUE(inRecord.count({x, y})) << x << "," << y;
            }
    EXPECT_GT(changed, 1000);
    // Undo puts it back and shows only the box of what it restored.
    const ChangedRect shown = PopUndo(st);
    EXPECT_EQ(st.ImageR, r);
    EXPECT_EQ(st.ImageB, b);
    EXPECT_EQ(st.PreviewG, g);
    EXPECT_EQ(shown.planes, ChangedRect::Planes::Image);
    EXPECT_GE(shown.left, 0);
    EXPECT_LE(shown.right, kW - 1);
}

// Between a stroke's events its record's rows are copied in from the image
// as it is then. An undo in the middle of the stroke changes the image: the
// record then holds what the stroke was committed over, not those rows.
TEST_F(TiledStroke, AnUndoInTheMiddleOfAStrokeRenewsTheRowsItsRecordCopiedIn) {
    const Plane r = st.ImageR, g = st.ImageG, b = st.ImageB;
    std::vector<std::pair<float, float>> across, down;
    for (int i = 0; i <= 40; ++i) across.push_back({20.0f + 12.0f * i, 200.0f});
    for (int i = 0; i <= 40; ++i) down.push_back({260.0f, 10.0f + 9.0f * i});
    Stroke(across);
    // The second stroke crosses the first; two thirds of the way, after the
    // crossing, the first is undone.
    st.Stroking = kTrue;
    StartStroke(st, down[0].first, down[0].second);
    for (size_t i = 1; i + 1 < down.size(); ++i) {
        if (i == 30) Show(PopUndo(st));
        GrowDirtyRect(st, down[i].first, down[i].second);
        Show(CapturePoint(st, down[i].first, down[i].second, 1));
        while (PrepareUndoRoom(st)) {
        }
    }
    Show(CommitStroke(st, down.back().first, down.back().second));
    ASSERT_EQ(UndoRecordCount(st), 1u);
    ASSERT_NE(st.ImageR, r);
    Show(PopUndo(st));
    EXPECT_EQ(st.ImageR, r);
    EXPECT_EQ(st.ImageG, g);
    EXPECT_EQ(st.ImageB, b);
}

// A large picture's image shares its pages with the host's copy until a
// stroke gives it pages of its own, as it previews their rows. The rows
// copied into the record between the events lie on those pages alone: a
// page read first would map the pages around it as well. The record is
// still exact. Here a row is a page, as in a picture 4096 pixels wide.
TEST_F(TiledStroke, RowsCopiedBetweenEventsLieOnPagesTheImageOwns) {
    constexpr int32_t w = 4096, h = 300;
    Start(w, h);
    st.BrushSize = 6;
    st.BrushOpacity = 255;
    st.StepAmount = 15;
    std::mt19937 rng(11);
    std::array<Plane, 3> original;
    Plane* image[3] = {&st.ImageR, &st.ImageG, &st.ImageB};
    for (int ch = 0; ch < 3; ++ch) {
        original[ch] = Plane(w, h, Plane::Shareable{});
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) original[ch](x, y) = uint8_t(rng());
        original[ch].Freeze();
        *image[ch] = original[ch];
        ASSERT_TRUE(image[ch]->SharesPages());
    }
    CopyImageToPreview(st);
    std::vector<std::pair<float, float>> line;
    for (int i = 0; i <= 50; ++i) line.push_back({30.0f + 40.0f * i, 20.0f + 5.0f * i});
    st.Stroking = kTrue;
    StartStroke(st, line[0].first, line[0].second);
    size_t copied = 0;
    for (size_t i = 1; i + 1 < line.size(); ++i) {
        GrowDirtyRect(st, line[i].first, line[i].second);
        Show(CapturePoint(st, line[i].first, line[i].second, 1));
        while (PrepareUndoRoom(st)) {
        }
        const TileMask& saved = st.UndoRoom.saved;
        copied = 0;
        for (int32_t ty = 0; ty < saved.rows(); ++ty)
            for (int32_t tx = 0; tx < saved.columns(); ++tx)
                for (uint64_t m = saved.Rows(tx, ty); m; m &= m - 1) {
                    const size_t at = size_t(ty * kTileSize + __builtin_ctzll(m)) * w + size_t(tx * kTileSize);
                    for (const Plane* p : image) ASSERT_TRUE(p->PagesGiven(at, at + kTileSize)) << tx << "," << ty;
                    ++copied;
                }
    }
    EXPECT_GT(copied, 100u);
    Show(CommitStroke(st, line.back().first, line.back().second));
    ASSERT_NE(st.ImageR, original[0]);
    const std::array<Plane, 3> painted = {st.ImageR, st.ImageG, st.ImageB};
    Show(PopUndo(st));
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(*image[ch], original[ch]);
    Show(PopRedo(st, st.cpu));
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(*image[ch], painted[ch]);
}

// A small stroke in one corner of the picture: undo shows its tiles, not
// the whole picture.
TEST_F(TiledStroke, UndoShowsTheTilesItRestored) {
    Stroke({{400, 300}, {410, 305}, {420, 300}, {430, 310}, {440, 305}});
    const ChangedRect shown = PopUndo(st);
    EXPECT_EQ(shown.planes, ChangedRect::Planes::Image);
    EXPECT_GE(shown.left, 384);
    EXPECT_GE(shown.top, 256);
    EXPECT_LE(shown.right, kW - 1);
    EXPECT_LE(shown.bottom, kH - 1);
}

// Random strokes, undos and clears on a picture of many tiles, beside the
// same strokes committed over their whole box: the image is the same after
// every stroke, every undo brings the image back, the preview is the image,
// and the window shows it.
TEST_F(TiledStroke, SessionsMatchACommitOfTheWholeBox) {
    PaintState whole(st.cpu);
    StartEngineOnBlankImage(whole, kW, kH, 255);
    whole.ImageR = st.ImageR, whole.ImageG = st.ImageG, whole.ImageB = st.ImageB;
    CopyImageToPreview(whole);
    whole.PaperTexture = st.PaperTexture = Plane(13, 9, 200);
    whole.PaperWidth = st.PaperWidth = 13;
    whole.PaperHeight = st.PaperHeight = 9;
    std::mt19937 rng(2026);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    auto integer = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<std::array<Plane, 3>> model;
    BlitImage();
    for (int op = 0; op < 300; ++op) {
        const int roll = integer(0, 9);
        if (roll < 6) {
            for (PaintState* s : {&st, &whole}) {
                ApplyPreset(*s, kBrushPresets[op % 4]);
                s->BrushSize = 1 + float(op % 13);
                s->BrushOpacity = float(op * 37 % 256);
                s->BrushRelief = op % 5 == 0;
                s->PaperAmount = op % 3 == 0 ? 120 : 0;
                s->StepAmount = 15;
            }
            std::vector<std::pair<float, float>> pts;
            float x = uniform(-20, kW + 20), y = uniform(-20, kH + 20);
            for (int n = integer(2, 14); n > 0; --n) {
                pts.push_back({x, y});
                x += uniform(-90, 90);
                y += uniform(-90, 90);
            }
            std::array<Plane, 3> before = {st.ImageR, st.ImageG, st.ImageB};
            roomSlices = op % 3;  // the room none, part or all of the way
            Stroke(pts);
            // A record when the dirty rectangle, in whole pixels, meets the picture.
            const int32_t l = std::clamp(int32_t(std::floor(st.DirtyLeft)), 0, kW);
            const int32_t r = std::clamp(int32_t(std::floor(st.DirtyRight + 1)), 0, kW);
            const int32_t t = std::clamp(int32_t(std::floor(st.DirtyTop)), 0, kH);
            const int32_t b = std::clamp(int32_t(std::floor(st.DirtyBottom + 1)), 0, kH);
            if (l < r && t < b) model.push_back(std::move(before));
            if (model.size() > size_t(st.UndoLimit) + 1) model.erase(model.begin());
            // The same stroke, committed over its whole box.
            whole.Stroking = kTrue;
            StartStroke(whole, pts[0].first, pts[0].second);
            for (size_t i = 1; i + 1 < pts.size(); ++i) {
                GrowDirtyRect(whole, pts[i].first, pts[i].second);
                CapturePoint(whole, pts[i].first, pts[i].second, 1);
            }
            CapturePoint(whole, pts.back().first, pts.back().second, 0);
            if (whole.PointCount < 3) DrawTap(whole);  // a tap: one dab at the press
            else DrawBrush(whole, pts.back().first, pts.back().second);
            GrowDirtyRect(whole, pts.back().first, pts.back().second);
            whole.Stroking = kFalse;
            RenderSegment(whole, kRenderCommit, whole.DirtyLeft - 0.5f, whole.DirtyTop - 0.5f,
                          whole.DirtyRight + 0.5f, whole.DirtyBottom + 0.5f);
            ClearFXbuffer(whole, whole.DirtyLeft - 0.5f, whole.DirtyTop - 0.5f, whole.DirtyRight + 0.5f,
                          whole.DirtyBottom + 0.5f);
            ASSERT_TRUE(st.ImageR == whole.ImageR && st.ImageG == whole.ImageG && st.ImageB == whole.ImageB)
                << "operation " << op;
            ASSERT_EQ(st.FxBuffer, whole.FxBuffer) << "operation " << op;
        } else if (roll < 9) {
            std::array<Plane, 3> before = {st.ImageR, st.ImageG, st.ImageB};
            Show(PopUndo(st));
            if (!model.empty()) {
                ASSERT_TRUE(st.ImageR == model.back()[0] && st.ImageG == model.back()[1] &&
                            st.ImageB == model.back()[2])
                    << "operation " << op;
                model.pop_back();
            }
            ASSERT_TRUE(st.PreviewR == st.ImageR && st.PreviewG == st.ImageG && st.PreviewB == st.ImageB)
                << "operation " << op;
            ASSERT_EQ(canvas->pixels, Expected()) << "operation " << op;
            // Half the undos are redone at once: the record's tiles come
            // back exactly as they were painted.
            if (integer(0, 1) == 0 && !st.RedoStack.empty()) {
                std::array<Plane, 3> undone = {st.ImageR, st.ImageG, st.ImageB};
                Show(PopRedo(st, st.cpu));
                ASSERT_TRUE(st.ImageR == before[0] && st.ImageG == before[1] && st.ImageB == before[2])
                    << "operation " << op;
                ASSERT_TRUE(st.PreviewR == st.ImageR && st.PreviewG == st.ImageG && st.PreviewB == st.ImageB)
                    << "operation " << op;
                ASSERT_EQ(canvas->pixels, Expected()) << "operation " << op;
                model.push_back(std::move(undone));
            }
            whole.ImageR = st.ImageR, whole.ImageG = st.ImageG, whole.ImageB = st.ImageB;
        } else {
            model.push_back({st.ImageR, st.ImageG, st.ImageB});
            if (model.size() > size_t(st.UndoLimit) + 1) model.erase(model.begin());
            PushUndo(st, 0, 0, float(kW - 1), float(kH - 1));
            Show(clearbuffer(st));
            clearbuffer(whole);
        }
        ASSERT_EQ(UndoRecordCount(st), model.size()) << "operation " << op;
    }
}

}  // namespace
}  // namespace quillon::testing
