#include <gtest/gtest.h>

#include <numeric>

#include "engine/brush/tables.h"
#include "engine/paint_state.h"

using namespace quillon;

namespace {

struct Tables : ::testing::Test {
    void SetUp() override {
        BuildCurveTable(st);
        BuildBlendTable(st);
    }
    PaintState st{DetectCpuLevel()};
};

TEST_F(Tables, Shapes) {
    EXPECT_EQ(st.CurveTable.width(), 256);
    EXPECT_EQ(st.CurveTable.height(), 2);
    EXPECT_EQ(st.BlendTable.extent(0), 256);
    EXPECT_EQ(st.BlendTable.extent(1), 256);
    EXPECT_EQ(st.BlendTable.extent(2), 10);
}

TEST_F(Tables, CurveEntries) {
    struct Case { int level, curve, value; };
    const Case cases[] = {
        {0, 0, 0},     {1, 0, 5},     {15, 0, 71},   {53, 0, 248},  {54, 0, 250},  {55, 0, 250},
        {56, 0, 250},  {57, 0, 249},  {127, 0, 145}, {144, 0, 127}, {200, 0, 104}, {255, 0, 82},
        {0, 1, 0},     {1, 1, 0},     {2, 1, 2},     {61, 1, 128},  {124, 1, 254}, {125, 1, 255},
        {130, 1, 255}, {131, 1, 254}, {143, 1, 254}, {144, 1, 254}, {255, 1, 254},
    };
    for (const Case& c : cases)
        EXPECT_EQ(st.CurveTable(c.level, c.curve), c.value) << "level " << c.level << " curve " << c.curve + 1;
    // The sums of the two literal lists catch a mistyped entry anywhere.
    long sum1 = 0, sum2 = 0;
    for (int l = 0; l < 256; ++l) {
        sum1 += st.CurveTable(l, 0);
        sum2 += st.CurveTable(l, 1);
    }
    EXPECT_EQ(sum1, 34911);
    EXPECT_EQ(sum2, 49460);
    // A fully covered pixel comes out lighter than one at level 55.
    EXPECT_LT(st.CurveTable(255, 0), st.CurveTable(55, 0));
}

TEST_F(Tables, BlendEntries) {
    struct Case { int mode, paint, image, value; };
    const Case cases[] = {
        {1, 200, 100, 255}, {1, 10, 20, 30},                        // Add
        {2, 200, 100, 0},   {2, 30, 100, 70},                       // Subtract: paint taken from image
        {3, 128, 128, 64},  {3, 255, 255, 255}, {3, 0, 200, 0},     // Multiply
        {4, 1, 2, 128},     {4, 0, 0, 255},     {4, 3, 2, 255},     // Divide: 127.5 to even
        {4, 200, 0, 255},   {4, 3, 6, 128},     {4, 5, 2, 255},
        {4, 1, 6, 42},      {4, 100, 200, 128},                     // 42.5 -> 42; 127.5 -> 128
        {5, 0, 77, 77},     {5, 255, 3, 255},   {5, 128, 128, 192}, // Screen
        {6, 10, 20, 20},    {7, 10, 20, 10},                        // Greater / Less than
        {8, 0xF0, 0x3C, 0x30}, {9, 0xF0, 0x3C, 0xFC}, {10, 0xF0, 0x3C, 0xCC},
    };
    for (const Case& c : cases)
        EXPECT_EQ(st.BlendTable(c.paint, c.image, c.mode - 1), c.value)
            << "mode " << c.mode << " paint " << c.paint << " image " << c.image;
}

TEST_F(Tables, ScreenAndDivideLimits) {
    for (int v = 0; v < 256; ++v) {
        EXPECT_EQ(st.BlendTable(0, v, 4), v);    // Screen with no paint keeps the image
        EXPECT_EQ(st.BlendTable(255, v, 4), 255);
        EXPECT_EQ(st.BlendTable(v, 0, 3), 255);  // Divide by a black image
        EXPECT_EQ(st.BlendTable(v, 255, 3), v);  // Divide by white keeps the paint
    }
}

}  // namespace
