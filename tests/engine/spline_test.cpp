#include <gtest/gtest.h>

#include <cmath>

#include "engine/brush/spline.h"
#include "support/engine_fixture.h"

using namespace quillon;
using quillon::testing::EngineTest;

namespace {

TEST(Catmull, PassesThroughTheMiddlePoints) {
    EXPECT_FLOAT_EQ(q_Catmull(0, 1, 2, 7, 3), 2);
    EXPECT_FLOAT_EQ(q_Catmull(1, 1, 2, 7, 3), 7);
    EXPECT_FLOAT_EQ(q_Catmull(0.5f, 0, 1, 2, 3), 1.5f);  // evenly spaced points: a straight line
    EXPECT_FLOAT_EQ(q_Catmull(0.37f, 0.6f, 0.6f, 0.6f, 0.6f), 0.6f);
    // 0.5 * (2 * p1 + (p2 - p0) * t + ...) at t = 0.5 for 0, 0, 1, 1: 0.5
    EXPECT_FLOAT_EQ(q_Catmull(0.5f, 0, 0, 1, 1), 0.5f);
}

class DrawBrushTest : public EngineTest {
protected:
    void SetUp() override { Start(64, 48); }

    // Four captured points along x at the given positions, y 20, pressure 1,
    // and the previous sample on slot 1 as a finished earlier span leaves it.
    void Ring(float a, float b, float c, float d) {
        const float xs[] = {a, b, c, d};
        for (int i = 0; i < 4; ++i) st.StrokePoints[i] = {xs[i], 20, 1};
        st.PointCount = 3;
        st.LastPointX = b;
        st.LastPointY = 20;
        st.LastPressure = 1;
        st.DirtyLeft = st.DirtyRight = b;
        st.DirtyTop = st.DirtyBottom = 20;
    }
    int SamplesOf(float a, float b, float c, float d) {
        Ring(a, b, c, d);
        const int before = canvas->copies;
        int samples = 0;
        Show(DrawBrush(st, d, 20, &samples));
        EXPECT_EQ(canvas->copies - before, 1);  // one preview for all the samples
        return samples;
    }
};

TEST_F(DrawBrushTest, SampleCountFollowsTheDistanceMoved) {
    // The span runs from slot 1 (x 10) to slot 2 (x 12); the distance is
    // measured from the previous sample (x 10) to the newest point, slot 3.
    struct Case { float newest; int samples; float lastX; };
    const Case cases[] = {
        {10.0f, 2, 12.0f},   // 0: t = 0 and 1
        {10.5f, 1, 10.0f},   // 0.5: t = 0 only
        {14.0f, 5, 12.0f},   // 4: t = 0 .. 1 by 0.25, the last exactly at t = 1
        {20.0f, 10, NAN},    // 10: t = 0 .. 0.9, t = 1 is never reached
        {40.0f, 10, NAN},    // beyond 10: the same ten samples
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SamplesOf(9, 10, 12, c.newest), c.samples) << "newest " << c.newest;
        if (!std::isnan(c.lastX)) {
            EXPECT_FLOAT_EQ(st.LastPointX, c.lastX) << "newest " << c.newest;
        }
    }
}

TEST_F(DrawBrushTest, TenStepsEndShortOfTheSpanEnd) {
    Ring(0, 10, 30, 40);
    DrawBrush(st, 40, 20);
    float t = 0;
    for (int i = 0; i < 9; ++i) t = t + 0.1f;  // the 32-bit sum, as the loop builds it
    EXPECT_FLOAT_EQ(st.LastPointX, q_Catmull(t, 0, 10, 30, 40));
    EXPECT_LT(st.LastPointX, 30);
}

TEST_F(DrawBrushTest, FewerThanFourPointsChangeNothing) {
    for (int count : {0, 1, 2}) {
        Ring(1, 2, 3, 4);
        st.PointCount = count;
        st.LastPointX = 7;
        const float dabDistance = st.DabDistance;
        DrawBrush(st, 30, 30);
        EXPECT_EQ(st.LastPointX, 7);
        EXPECT_EQ(st.DirtyRight, 2);
        EXPECT_EQ(st.DabDistance, dabDistance);
        EXPECT_EQ(st.UndoStack.size(), 0u);
    }
}

TEST_F(DrawBrushTest, GrowsTheDirtyRectAndPaintsThePreviewOnly) {
    st.BrushSize = 3;
    Ring(9, 10, 30, 31);
    Show(DrawBrush(st, 31, 20));
    EXPECT_FLOAT_EQ(st.DirtyLeft, 7);
    EXPECT_GT(st.DirtyRight, 29);
    EXPECT_FLOAT_EQ(st.DirtyTop, 17);
    EXPECT_FLOAT_EQ(st.DirtyBottom, 23);
    EXPECT_EQ(st.FxBuffer(20, 20), 255);
    EXPECT_EQ(st.PreviewR(20, 20), 0);    // black paint in the preview
    EXPECT_EQ(st.ImageR(20, 20), 255);    // the image is untouched until the commit
    EXPECT_EQ(canvas->At(20, 20), 0u);     // and the window shows the preview
}

TEST_F(DrawBrushTest, PressureScalesTheRadius) {
    st.BrushSize = 8;
    st.StepAmount = 5;
    for (int i = 0; i < 4; ++i) st.StrokePoints[i] = {10.0f + 15 * i, 24, i < 2 ? 0.15f : 1.0f};
    st.StrokePoints[1][2] = 0.15f;
    st.PointCount = 3;
    st.LastPointX = 25;
    st.LastPointY = 24;
    st.LastPressure = 0.15f;
    DrawBrush(st, 55, 24);
    int thin = 0, wide = 0;
    for (int y = 0; y < 48; ++y) {
        thin += st.FxBuffer(26, y) != 0;
        wide += st.FxBuffer(39, y) != 0;
    }
    EXPECT_LE(thin, 5);
    EXPECT_GE(wide, 12);
}

}  // namespace
