#include <gtest/gtest.h>

#include "stroke/dabs.h"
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

}  // namespace
