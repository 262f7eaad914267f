/*
 * Checks how one tablet packet becomes pen state. MapTabletPacket scales x and y from the tablet
 * extents to the screen and flips y so tablet units run upward. It then shifts into the client
 * area, takes off half a pixel, divides the pressure by the maximum and copies the altitude.
 * ApplyProximity sets the proximity flag. Each test starts with a 10000 x 7500 tablet, full
 * pressure, and a 1024 x 768 screen with the client origin at (100, 50).
 */
#include <gtest/gtest.h>

#include "engine/paint_state.h"
#include "ui/tablet/tablet_math.h"

using namespace quillon;

namespace {

struct TabletMath : ::testing::Test {
    void SetUp() override {
        st.TabletExtX = 10000;
        st.TabletExtY = 7500;
        st.PenPressure = 1;
    }
    PaintState st{DetectCpuLevel()};
    ScreenPlace place{1024, 768, 100, 50};
};

TEST_F(TabletMath, PacketsMapOntoTheScreenAndTheClientArea) {
    struct Case { int32_t x, y; float penX, penY; };
    // The middle case works out as follows: 5000 / 10000 x 1024 = 512, and 512 - 100 - 0.5 =
    // 411.5. For y, 3750 / 7500 x 768 = 384, flipped to 768 - 384 = 384, and 384 - 50 - 0.5 =
    // 333.5.
    const Case cases[] = {
        {5000, 3750, 411.5f, 333.5f},                 // the middle of the tablet
        {0, 0, -100.5f, 768 - 50 - 0.5f},             // bottom-left corner of the screen
        {-40, -3, -100.5f, 768 - 50 - 0.5f},          // below zero counts as zero
        {10000, 7500, 1024 - 100 - 0.5f, -50.5f},     // top-right corner
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(MapTabletPacket(st, c.x, c.y, 500, 0, place, 1000));
        EXPECT_FLOAT_EQ(st.PenX, c.penX) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(st.PenY, c.penY) << c.x << "," << c.y;
    }
}

TEST_F(TabletMath, AMovedWindowShiftsThePenTheOtherWay) {
    MapTabletPacket(st, 5000, 3750, 0, 0, place, 1000);
    const float x = st.PenX, y = st.PenY;
    place.originX += 30;
    place.originY -= 12;
    MapTabletPacket(st, 5000, 3750, 0, 0, place, 1000);
    EXPECT_FLOAT_EQ(st.PenX, x - 30);
    EXPECT_FLOAT_EQ(st.PenY, y + 12);
}

TEST_F(TabletMath, PressureAndAltitude) {
    struct Case { int32_t pressure; float expected; };
    // Pressure is the raw value over the maximum of 1000, held to 0..1, so 1500 reads 1 and -20
    // reads 0.
    const Case cases[] = {{1000, 1}, {500, 0.5f}, {0, 0}, {1500, 1}, {-20, 0}};
    for (const Case& c : cases) {
        MapTabletPacket(st, 1, 1, c.pressure, -300, place, 1000);
        EXPECT_FLOAT_EQ(st.PenPressure, c.expected) << c.pressure;
        EXPECT_FLOAT_EQ(st.PenAltitude, -300);
    }
}

TEST_F(TabletMath, ZeroScalesIgnoreThePacket) {
    st.PenX = 7;
    st.PenPressure = 0.25f;
    // A zero maximum pressure or a zero extent makes the call return false and leaves PenX and
    // PenPressure as they were.
    EXPECT_FALSE(MapTabletPacket(st, 50, 50, 10, 0, place, 0));
    st.TabletExtX = 0;
    EXPECT_FALSE(MapTabletPacket(st, 50, 50, 10, 0, place, 1000));
    st.TabletExtX = 10000;
    st.TabletExtY = 0;
    EXPECT_FALSE(MapTabletPacket(st, 50, 50, 10, 0, place, 1000));
    EXPECT_EQ(st.PenX, 7);
    EXPECT_EQ(st.PenPressure, 0.25f);
}

TEST_F(TabletMath, ProximityTakesOnlyZeroAndMinusOne) {
    ApplyProximity(st, -1);
    EXPECT_EQ(st.PenInProximity, kTrue);
    ApplyProximity(st, 1);
    EXPECT_EQ(st.PenInProximity, kTrue);
    ApplyProximity(st, 0);
    EXPECT_EQ(st.PenInProximity, kFalse);
    ApplyProximity(st, 5);
    EXPECT_EQ(st.PenInProximity, kFalse);
}

}  // namespace
