#include <gtest/gtest.h>

#include <random>

#include "engine/brush/dab.h"
#include "engine/brush/dab_walk.h"
#include "engine/core/numeric.h"
#include "support/engine_fixture.h"

using namespace quillon;
using quillon::testing::EngineTest;

namespace {

TEST(PointDistance, Euclidean) {
    EXPECT_FLOAT_EQ(PointDistance(0, 0, 3, 4), 5);
    EXPECT_FLOAT_EQ(PointDistance(1, 1, 1, 1), 0);
    EXPECT_FLOAT_EQ(PointDistance(-2, 5, 1, 1), 5);
}

class AALineTest : public EngineTest {
protected:
    void SetUp() override { Start(40, 20); }
    int CoveredPixels() const {
        int n = 0;
        for (int y = 0; y < st.BufferHeight; ++y)
            for (int x = 0; x < st.BufferWidth; ++x) n += st.FxBuffer(x, y) != 0;
        return n;
    }
};

// With a spacing no walk reaches, DabDistance counts the visited positions.
TEST_F(AALineTest, VisitedPositionsFollowTheRoundedLength) {
    struct Case { float length; float added; };
    const Case cases[] = {{0.0f, 0}, {0.4f, 1}, {1.0f, 2}, {2.5f, 3}, {3.5f, 5}, {10.0f, 11}};
    for (const Case& c : cases) {
        st.DabDistance = 0;
        st.StepAmount = 1e6f;
        AALine(st, 5, 5, 5 + c.length * 0.6f, 5 + c.length * 0.8f, 2, 2);
        EXPECT_NEAR(st.DabDistance, c.added, 1e-4) << "length " << c.length;
        EXPECT_EQ(CoveredPixels(), 0);
    }
}

TEST_F(AALineTest, SpacingOfFiveStepsStampsEveryFifthPosition) {
    // Step 480 with radius 1: spacing 4.8, so a dab lands on every fifth
    // position (u = 4, 9, 14, 19) of a 21-position line.
    st.StepAmount = 480;
    st.DabDistance = 0;
    AALine(st, 0.5f, 10.5f, 20.5f, 10.5f, 1, 1);
    for (int x = 0; x < 24; ++x) {
        const bool centre = x == 4 || x == 9 || x == 14 || x == 19;
        const bool gap = x == 0 || x == 1 || x == 2 || x == 7 || x == 12 || x == 17 || x >= 22;
        if (centre) {
            EXPECT_EQ(st.FxBuffer(x, 10), 255) << x;
        }
        if (gap) {
            EXPECT_EQ(st.FxBuffer(x, 10), 0) << x;
        }
    }
    EXPECT_NEAR(st.DabDistance, 1, 1e-4);  // position 20, the one after the last dab
}

TEST_F(AALineTest, DabDistanceCarriesAcrossLines) {
    st.StepAmount = 480;  // spacing 4.8
    st.DabDistance = 0;
    AALine(st, 2.5f, 5.5f, 4.5f, 5.5f, 1, 1);  // 3 positions, no dab
    EXPECT_EQ(CoveredPixels(), 0);
    AALine(st, 4.5f, 5.5f, 8.5f, 5.5f, 1, 1);  // 2 more reach 5: dab at the second (x 5.5)
    EXPECT_EQ(st.FxBuffer(5, 5), 255);
    EXPECT_EQ(st.FxBuffer(8, 5), 0);
}

TEST_F(AALineTest, ZeroLengthLineStampsOnlyWhenSpacingReached) {
    st.StepAmount = 15;  // spacing 0.3 at radius 2
    st.DabDistance = 0;
    AALine(st, 10, 10, 10, 10, 2, 2);
    EXPECT_EQ(CoveredPixels(), 0);
    EXPECT_EQ(st.DabDistance, 0);
    st.DabDistance = 1;
    AALine(st, 10, 10, 10, 10, 2, 2);
    EXPECT_EQ(st.FxBuffer(9, 9), 255);
    EXPECT_EQ(st.DabDistance, 0);
    // A zero radius makes the spacing 0: every visit stamps (an empty dab).
    st.DabDistance = 0;
    AALine(st, 20, 10, 20, 10, 0, 0);
    EXPECT_EQ(st.DabDistance, 0);
}

TEST_F(AALineTest, RadiusRunsFromStartToEnd) {
    st.StepAmount = 1;
    AALine(st, 4.5f, 10.5f, 34.5f, 10.5f, 1, 6);
    // Thin at the start, wide at the end.
    int startHeight = 0, endHeight = 0;
    for (int y = 0; y < 20; ++y) {
        startHeight += st.FxBuffer(5, y) != 0;
        endHeight += st.FxBuffer(33, y) != 0;
    }
    EXPECT_LE(startHeight, 4);
    EXPECT_GE(endHeight, 11);
}

TEST_F(AALineTest, LinesPastTheEdgesStayInsideThePlane) {
    st.StepAmount = 15;
    AALine(st, -30, -30, 70, 50, 3, 3);
    AALine(st, 1e7f, 1e7f, 1e7f + 5, 1e7f, 3, 3);
    EXPECT_EQ(st.FxBuffer.width(), 40);
    EXPECT_GT(CoveredPixels(), 0);
}

// The float sums the walk keeps, added up one step at a time.
float SumByAdding(float v, float d, int64_t k) {
    for (int64_t i = 0; i < k; ++i) v = v + d;
    return v;
}
float DabDistanceByAdding(float dist, float step, float spacing, int64_t k) {
    for (int64_t i = 0; i < k; ++i) {
        dist = dist + step;
        if (dist >= spacing) dist = 0;
    }
    return dist;
}

// Binade edges, exact ties (0.5 at a grid of 1, from odd and even values),
// sums crossing zero or stuck where the step is below half a grid step.
TEST(AdvanceSum, MatchesAddingOneStepAtATime) {
    struct Case { float v, d; int64_t k; };
    const Case cases[] = {{0, 1, 100000},           {-70000.3f, 0.99999994f, 140000},
                          {8388609, 0.5f, 1000},    {8388608, 0.5f, 1000},
                          {4194305, 0.25f, 1000},   {-8388609, 0.5f, 1000},
                          {2e7f, 1, 5000},          {1.5e8f, -1, 5000},
                          {100, -0.6000001f, 500},  {1e-40f, 1e-30f, 3000},
                          {-3.5f, 0.70710677f, 50}, {16777215, 1, 10},
                          {3e7f, 0.99999994f, 10},  {1000, 1e-30f, 10}};
    for (const Case& c : cases)
        EXPECT_EQ(AdvanceSum(c.v, c.d, c.k), SumByAdding(c.v, c.d, c.k)) << c.v << " + " << c.d << " x " << c.k;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-2e7f, 2e7f), dir(-1, 1);
    std::uniform_int_distribution<int64_t> len(0, 300000);
    for (int i = 0; i < 200; ++i) {
        const float v = pos(rng), d = dir(rng);
        const int64_t k = len(rng);
        ASSERT_EQ(AdvanceSum(v, d, k), SumByAdding(v, d, k)) << v << " + " << d << " x " << k;
    }
}

TEST(AdvanceDabDistance, MatchesTheStepByStepResets) {
    struct Case { float dist, step, spacing; int64_t k; };
    const Case cases[] = {{0, 1, 2.4f, 100001},       {0.7f, 0.99999994f, 4.8f, 77777},
                          {0, 1.0000001f, 0.3f, 5000},   {3, 1, 1e6f, 3000000},
                          {0, 1, 3e7f, 20000000},        {5, 0, 2, 10},
                          {1, 0, 0, 10},                 {0, 0, 0, 7},
                          {2, 1, 0, 9},                  {0.5f, 0.99999994f, 2.4000001f, 12345},
                          {0, 1, 0, 1},                  {0.5f, 1, 2, 2}};  // the run ends on its first stamp
    for (const Case& c : cases)
        EXPECT_EQ(AdvanceDabDistance(c.dist, c.step, c.spacing, c.k),
                  DabDistanceByAdding(c.dist, c.step, c.spacing, c.k))
            << c.dist << " " << c.step << " " << c.spacing << " " << c.k;
}

// The walk as written before it learnt to pass over empty space: every
// position visited, every dab stamped wherever it falls.
void WalkEveryPosition(PaintState& st, float x1, float y1, float x2, float y2, float r1, float r2) {
    const float e = PointDistance(x1, y1, x2, y2);
    const float dx = e != 0 ? (x2 - x1) / e : 0, dy = e != 0 ? (y2 - y1) / e : 0;
    const int32_t n = std::max(nearest(e), 0);
    const float spacing = st.StepAmount / 100.0f * r1;
    const float span = n == 0 ? 1e-6f : float(n);
    const float stepLength = PointDistance(0, 0, dx, dy);
    float cx = x1, cy = y1;
    for (float u = 0; u <= span; u += 1.0f) {
        const float radius = (1.0f - u / span) * r1 + (u / span) * r2;
        st.DabDistance = st.DabDistance + stepLength;
        if (st.DabDistance >= spacing) {
            st.DabDistance = 0;
            AAcpen(st.cpu, st.FxBuffer.data(), cx, cy, radius, 255.0f, st.PressAmount / 255.0f,
                   st.FxBuffer.width(), st.FxBuffer.height());
        }
        cx = cx + dx;
        cy = cy + dy;
    }
}

// Lines that enter, leave or cross the plane from near and far, in every
// direction, with thin and wide dabs and dense and sparse spacing: the
// coverage and DabDistance match the full walk bit for bit, and the far
// stretches cost no one-by-one steps.
TEST(AALineClipping, MatchesTheFullWalk) {
    struct Case { float x1, y1, x2, y2, r1, r2, step, dist; };
    const Case cases[] = {
        {-5e6f, 10.3f, 50.7f, 12.7f, 3, 5, 15, 0},      {50.7f, 12.7f, -5e6f, 10.3f, 3, 5, 15, 0},
        {-3e5f, -2e5f, 90, 60, 16, 16, 15, 0.2f},       {60, 40, 3e6f, 2.5e6f, 32, 2, 15, 0},
        {-1e6f, 30.25f, 1e6f, 30.25f, 2, 2, 480, 1},     {33.5f, -4e6f, 33.5f, 4e6f, 6, 6, 15, 0},
        {-7.5f, -9, 130, 70, 8, 1, 15, 0},              {200, -400, -40, 300, 4, 4, 100, 2},
        {-1e4f, 200, 1e4f, 210, 5, 5, 15, 0},           {-20, -20, -10, -5, 9, 9, 15, 0},
        {127.9f, 79.9f, 1.5e7f, 79.9f, 2, 2, 15, 0.5f}, {64, 40, 64, 1.5e7f, 16, 16, 15, 0},
        {-2e6f, 1e6f, 100, -3, 0.3f, 0.3f, 15, 0},      {64, 40, 64.2f, 40.1f, 3, 3, 15, 0},
    };
    for (const Case& c : cases) {
        PaintState full(DetectCpuLevel()), clipped(DetectCpuLevel());
        for (PaintState* s : {&full, &clipped}) {
            s->FxBuffer = Plane(128, 80);
            s->StepAmount = c.step;
            s->PressAmount = 200;
            s->DabDistance = c.dist;
        }
        WalkEveryPosition(full, c.x1, c.y1, c.x2, c.y2, c.r1, c.r2);
        const int64_t walked = AALine(clipped, c.x1, c.y1, c.x2, c.y2, c.r1, c.r2);
        const std::string name = std::to_string(c.x1) + "," + std::to_string(c.y1) + " - " +
                                 std::to_string(c.x2) + "," + std::to_string(c.y2);
        EXPECT_EQ(clipped.DabDistance, full.DabDistance) << name;
        EXPECT_TRUE(clipped.FxBuffer == full.FxBuffer) << name;
        // Inside the plane grown by the dab reach a line visits at most about
        // the diagonal's length in positions.
        EXPECT_LE(walked, 400) << name;
    }
}

// A pointer thrown far off (1.5e7 pixels down, the last line below 2^24
// positions) walks only the part near the image.
TEST_F(AALineTest, FarLineWalksOnlyNearTheImage) {
    st.StepAmount = 15;
    st.DabDistance = 0;
    const int64_t walked = AALine(st, 20, 10, 20, 1.5e7f, 16, 16);
    EXPECT_LE(walked, 40);
    EXPECT_EQ(st.DabDistance, DabDistanceByAdding(0, 1, 15.0f / 100.0f * 16, 15000000 - 10 + 1));
    EXPECT_GT(CoveredPixels(), 0);
}

}  // namespace
