#include <gtest/gtest.h>

#include "engine/brush/capture.h"
#include "engine/brush/dab.h"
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
