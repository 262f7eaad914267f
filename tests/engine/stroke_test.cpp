#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/brush/capture.h"
#include "engine/brush/dab.h"
#include "engine/startup.h"
#include "engine/undo/undo.h"
#include "support/engine_fixture.h"

using namespace quillon;
using quillon::testing::EngineTest;

namespace {

class Stroke : public EngineTest {
protected:
    void SetUp() override { Start(60, 40); }
    void Press(float ix, float iy) {
        st.Stroking = kTrue;
        StartStroke(st, ix, iy);
    }
    bool FxEmpty() const { return st.FxBuffer == Plane(st.BufferWidth, st.BufferHeight, 0); }
};

TEST_F(Stroke, ClickWithoutMovementPushesOneRecord) {
    Press(10, 10);
    CommitStroke(st, 10, 10);
    EXPECT_EQ(st.PointCount, 1);
    EXPECT_EQ(st.StrokePoints[0][0], 10);
    EXPECT_EQ(st.StrokePoints[1][0], 10);
    EXPECT_EQ(st.Stroking, kFalse);
    EXPECT_EQ(UndoRecordCount(st), 1u);
    const Plane& red = std::get<Plane>(st.UndoStack[2]);
    EXPECT_EQ(red.width(), 6);  // 10 +- (2 + 0.5): columns 7..12
}

// A press released before the spline could draw leaves one dab at the
// press, at the press's pressure: exactly the pixels a dab there covers
// change, whatever the pointer did after it; the eraser end paints white.
TEST_F(Stroke, EveryTouchLeavesOneDabAtThePress) {
    struct Case {
        const char* name;
        int moves;
        float pressure;
        bool eraser;
    };
    const Case cases[] = {{"click", 0, 1, false},
                          {"press, one move, release", 1, 1, false},
                          {"light tap", 0, 0.4f, false},
                          {"eraser tap", 1, 1, true}};
    for (const Case& c : cases) {
        Start(60, 40, c.eraser ? 0 : 255);
        st.BrushSize = 4;
        st.PenPressure = c.pressure;
        st.PenAltitude = c.eraser ? -450 : 0;
        Press(20.5f, 15.25f);
        if (c.moves) CapturePoint(st, 27, 18, 1);
        CommitStroke(st, 30, 20);
        EXPECT_EQ(UndoRecordCount(st), 1u) << c.name;
        EXPECT_TRUE(FxEmpty()) << c.name;
        Plane dab(60, 40, 0);
        AAcpen(st.cpu, dab.data(), 20.5f, 15.25f, 4 * c.pressure, 255.0f, st.PressAmount / 255.0f, 60, 40);
        int painted = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x) {
                const bool changed = st.ImageR(x, y) != (c.eraser ? 0 : 255);
                EXPECT_EQ(changed, dab(x, y) != 0) << c.name << " at " << x << "," << y;
                painted += changed;
            }
        EXPECT_GT(painted, 0) << c.name;
        EXPECT_EQ(st.ImageR, st.PreviewR) << c.name;
    }
}

TEST_F(Stroke, NothingIsDrawnBeforeTheFourthPoint) {
    Press(5, 20);
    CapturePoint(st, 10, 20, 1);
    CapturePoint(st, 15, 20, 1);
    EXPECT_TRUE(FxEmpty());
    CapturePoint(st, 20, 20, 1);
    EXPECT_FALSE(FxEmpty());
    EXPECT_EQ(st.FxBuffer(12, 20), 255);  // between slots 1 and 2
    EXPECT_EQ(st.FxBuffer(18, 20), 0);    // the newest point is only a control point
}

TEST_F(Stroke, CommitWritesTheImageMatchesThePreviewAndClearsCoverage) {
    Press(5, 5);
    for (int i = 1; i <= 12; ++i) CapturePoint(st, 5.0f + 4 * i, 5.0f + 2.5f * i, 1);
    EXPECT_EQ(st.ImageR, Plane(60, 40, 255)) << "the image waits for the commit";
    CommitStroke(st, 55, 36);
    // The commit recomputes what the preview showed. Only past the stroke's
    // end may they differ: a line's last dab can lie up to half a pixel past
    // its end, outside the box that line previews.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x) ASSERT_EQ(st.ImageR(x, y), st.PreviewR(x, y)) << x << "," << y;
    EXPECT_EQ(st.ImageR(25, 17), 0);
    EXPECT_TRUE(FxEmpty());
    EXPECT_EQ(UndoRecordCount(st), 1u);
    PopUndo(st);
    EXPECT_EQ(st.ImageR, Plane(60, 40, 255));
    EXPECT_EQ(st.PreviewR, st.ImageR);
}

// A stroke's preview is composited again only where its coverage grew.
// Strokes in every blend mode, with curves, paper, relief, the eraser end,
// pressure, settings changed halfway, an undo halfway and coverage left
// from a stroke that never ended give, move by move, the bytes of compositing the whole box
// each time.
TEST(StrokePreview, CompositingWhereCoverageGrewMatchesTheWholeBox) {
    const int32_t w = 97, h = 71;
    PaintState grown(DetectCpuLevel()), whole(DetectCpuLevel());
    for (PaintState* st : {&grown, &whole}) {
        StartEngineOnBlankImage(*st, w, h, 255);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                st->ImageR(x, y) = uint8_t(x * 5 + y);
                st->ImageG(x, y) = uint8_t(x * y);
                st->ImageB(x, y) = uint8_t(255 - 3 * y);
            }
        CopyImageToPreview(*st);
        st->PaperTexture = Plane(13, 11);
        for (int32_t y = 0; y < 11; ++y)
            for (int32_t x = 0; x < 13; ++x) st->PaperTexture(x, y) = uint8_t(x * 37 + y * 91);
        st->PaperWidth = 13;
        st->PaperHeight = 11;
    }
    const int modes = grown.BlendTable.extent(2), curves = grown.CurveTable.height();
    std::mt19937 rng(23);
    auto pick = [&rng](int n) { return int(rng() % uint32_t(n)); };
    std::uniform_real_distribution<float> unit(0, 1), px(5, float(w) - 5), py(5, float(h) - 5);
    for (int s = 0; s < 80; ++s) {
        const int mode = s % (modes + 1);
        const float size = 1.0f + 20 * unit(rng), opacity = s % 3 ? 40 + 215 * unit(rng) : 255.0f;
        const int curve = s % 4 == 1 ? 1 + pick(curves) : 0;
        const int paper = s % 5 == 2 ? 40 + pick(200) : 0, relief = s % 3 == 2;
        const float altitude = s % 6 == 4 ? -1.0f : 1.0f;
        const float r = unit(rng) * 255, g = unit(rng) * 255, b = unit(rng) * 255, step = 5.0f + float(pick(40));
        // Mostly at full strength, so that the coverage fills up.
        const float amount = s % 4 == 3 ? 60 + 195 * unit(rng) : 255.0f;
        for (PaintState* st : {&grown, &whole}) {
            st->BlendMode = mode, st->BrushSize = size, st->BrushOpacity = opacity, st->BrushCurve = curve;
            st->PaperAmount = paper, st->BrushRelief = relief, st->PenAltitude = altitude;
            st->PaintR = r, st->PaintG = g, st->PaintB = b;
            st->StepAmount = step, st->PressAmount = amount;
        }
        // A stroke that undoes the last one halfway stays in the picture, so
        // that it draws on after the undo.
        const bool undoes = s % 5 == 0;
        float x = undoes ? float(w) / 2 + 10 * unit(rng) - 5 : px(rng);
        float y = undoes ? float(h) / 2 + 10 * unit(rng) - 5 : py(rng);
        const float pressed = s % 2 ? unit(rng) : 1.0f;
        for (PaintState* st : {&grown, &whole}) {
            st->PenPressure = pressed;
            st->Stroking = kTrue;
            StartStroke(*st, x, y);
        }
        whole.UnshownCoverage.exact = false;  // the whole box, each move
        // Along a line, a little unsteadily.
        const float angle = 6.2832f * unit(rng), pace = undoes ? 1.0f : 1 + 5 * unit(rng);
        // The change (or the undo) comes once the stroke draws, or never.
        const int moves = 6 + pick(27), change = undoes ? 3 + pick(moves - 3) : 3 + pick(moves - 2);
        for (int m = 0; m < moves; ++m) {
            x += pace * std::cos(angle) + unit(rng) - 0.5f;
            y += pace * std::sin(angle) + unit(rng) - 0.5f;
            const float pressure = s % 2 ? unit(rng) : 1.0f;
            const bool recolour = m == change;
            for (PaintState* st : {&grown, &whole}) {
                st->PenPressure = pressure;
                if (recolour && !undoes) st->PaintG = 255 - st->PaintG, st->BrushOpacity = 128;
                // An undo halfway writes the image and the preview under the stroke.
                if (recolour && undoes) PopUndo(*st);
                CapturePoint(*st, x, y, 1);
            }
            ASSERT_EQ(grown.FxBuffer, whole.FxBuffer) << "stroke " << s << " move " << m;
            ASSERT_EQ(grown.PreviewR, whole.PreviewR) << "stroke " << s << " move " << m;
            ASSERT_EQ(grown.PreviewG, whole.PreviewG) << "stroke " << s << " move " << m;
            ASSERT_EQ(grown.PreviewB, whole.PreviewB) << "stroke " << s << " move " << m;
        }
        // Now and then a stroke is left without its release: its coverage
        // stays for the next one.
        if (s % 9 == 8) continue;
        for (PaintState* st : {&grown, &whole}) CommitStroke(*st, x, y);
        ASSERT_EQ(grown.ImageR, whole.ImageR) << "stroke " << s;
        ASSERT_EQ(grown.ImageG, whole.ImageG) << "stroke " << s;
        ASSERT_EQ(grown.ImageB, whole.ImageB) << "stroke " << s;
        ASSERT_EQ(grown.PreviewG, whole.PreviewG) << "stroke " << s;
    }
}

// Relief shades a pixel by the coverage of its neighbours, which grows
// while its own stays: a relief stroke composites the whole box each move.
TEST(StrokePreview, ReliefStrokesCompositeAsOverTheWholeBox) {
    PaintState grown(DetectCpuLevel()), whole(DetectCpuLevel());
    for (PaintState* st : {&grown, &whole}) {
        StartEngineOnBlankImage(*st, 60, 50, 128);
        st->BrushRelief = 1, st->BrushSize = 8, st->StepAmount = 15;
        st->PaintR = 200, st->PaintG = 50, st->PaintB = 90, st->PenPressure = 1;
        st->Stroking = kTrue;
        StartStroke(*st, 10, 10);
    }
    whole.UnshownCoverage.exact = false;
    for (int m = 1; m < 16; ++m) {
        for (PaintState* st : {&grown, &whole}) CapturePoint(*st, 10 + 2.5f * float(m), 10 + 1.7f * float(m), 1);
        ASSERT_EQ(grown.PreviewR, whole.PreviewR) << "move " << m;
    }
}

TEST_F(Stroke, AStrokeWhollyOutsideTheImagePushesNothing) {
    PushUndo(st, 0, 0, 3, 3);  // an earlier change
    Press(-100, -100);
    for (int i = 1; i <= 5; ++i) CapturePoint(st, -100.0f - 3 * i, -100, 1);
    CommitStroke(st, -120, -100);
    EXPECT_EQ(UndoRecordCount(st), 1u);
    EXPECT_EQ(st.ImageR, Plane(60, 40, 255));
}

TEST_F(Stroke, RingWrapsAfterSlot10000AndPausesThreePoints) {
    Press(1, 1);
    st.PointCount = 9999;
    CapturePoint(st, 2, 2, 0);
    EXPECT_EQ(st.PointCount, 10000);
    CapturePoint(st, 3, 3, 0);
    EXPECT_EQ(st.PointCount, 0);
    EXPECT_EQ(st.StrokePoints[0][0], 3);
    CapturePoint(st, 4, 4, 1);
    CapturePoint(st, 5, 5, 1);
    EXPECT_TRUE(FxEmpty());
    CapturePoint(st, 6, 6, 1);
    EXPECT_FALSE(FxEmpty());
}

TEST_F(Stroke, MovesWithoutAButtonCaptureButDoNotDraw) {
    Press(5, 5);
    for (int i = 1; i <= 6; ++i) CapturePoint(st, 5.0f + 5 * i, 5, 0);
    EXPECT_EQ(st.PointCount, 6);
    EXPECT_TRUE(FxEmpty());
}

TEST_F(Stroke, WindowToImageUsesZoomAndOffset) {
    st.Zoom = 2;
    st.ViewOffsetX = 10;
    st.ViewOffsetY = -4;
    float ix, iy;
    WindowToImage(st, 30, 6, ix, iy);
    EXPECT_FLOAT_EQ(ix, 10);
    EXPECT_FLOAT_EQ(iy, 5);
}

}  // namespace
