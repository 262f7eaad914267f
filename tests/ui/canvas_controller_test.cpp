// The canvas's controller without a window: modes, picks, view drags, keys,
// the wheel, and the end of a press.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

#include "engine/core/numeric.h"
#include "engine/startup.h"
#include "engine/undo/undo.h"
#include "ui/canvas/canvas_controller.h"

using namespace quillon;

namespace {

// Keeps what the controller asked of the window.
class FakeView : public CanvasView {
public:
    explicit FakeView(const PaintState& st) : st_(st) {}

    void Show(const ChangedRect& change) override { shown.push_back(change); }
    void RedrawAll() override { ++redraws; }
    bool RemakeSurface() override {
        ++surfaces;
        return st_.Zoom <= largestSurfaceZoom;
    }
    void ZoomUndone() override { ++zoomsUndone; }
    void SetPointerArrow(bool arrow) override { arrows.push_back(arrow); }
    void ColourPicked(uint8_t r, uint8_t g, uint8_t b) override { picked.push_back({r, g, b}); }
    double PixelRatio() const override { return ratio; }

    double ratio = 1;  // device pixels to a pixel of the events
    // A surface for a larger zoom can't be made.
    float largestSurfaceZoom = std::numeric_limits<float>::infinity();
    std::vector<ChangedRect> shown;
    int redraws = 0, surfaces = 0, zoomsUndone = 0;
    std::vector<bool> arrows;
    std::vector<std::array<int, 3>> picked;

private:
    const PaintState& st_;
};

// An 8 x 6 image whose pixels tell where they are: red 30x, green 40y, blue 7;
// the preview differs, so that a pick shows which planes it read.
class CanvasControllerTest : public ::testing::Test {
protected:
    static constexpr int32_t kW = 8, kH = 6;
    void SetUp() override {
        StartEngineOnBlankImage(st, kW, kH, 255);
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) {
                st.ImageR(x, y) = uint8_t(30 * x);
                st.ImageG(x, y) = uint8_t(40 * y);
                st.ImageB(x, y) = 7;
            }
        CopyImageToPreview(st);
        st.PreviewR.fill(1);
    }
    void SetView(float zoom, int32_t ox, int32_t oy) {
        st.Zoom = zoom;
        st.ViewOffsetX = ox;
        st.ViewOffsetY = oy;
    }
    void Stroke(int16_t upShift) {
        control.PointerDown(1, 0, 1, 3);
        for (float x : {2.0f, 3.0f, 4.0f, 5.0f}) control.PointerMove(1, 0, x, 3);
        control.PointerUp(1, upShift, 6, 3);
    }

    PaintState st{DetectCpuLevel()};
    WindowState win;
    FakeView view{st};
    CanvasController control{st, win, view};
};

TEST_F(CanvasControllerTest, ModeFollowsTheCommaKeyAndCtrlShift) {
    struct Case {
        bool pickKey;
        int16_t button, shift;
        CanvasMode mode;
    };
    const Case cases[] = {
        {false, 1, 0, CanvasMode::Paint}, {false, 2, 2, CanvasMode::Paint}, {false, 4, 1, CanvasMode::Paint},
        {true, 1, 0, CanvasMode::Pick},   {true, 2, 1, CanvasMode::Pick},   {false, 1, 3, CanvasMode::Pan},
        {false, 4, 3, CanvasMode::Pan},   {false, 0, 3, CanvasMode::Pan},   {false, 2, 3, CanvasMode::Zoom},
        {true, 1, 3, CanvasMode::Pan},    {true, 2, 3, CanvasMode::Zoom},
    };
    for (const Case& c : cases) {
        if (c.pickKey) control.KeyDown(kVkComma, 0);
        EXPECT_EQ(control.Mode(c.button, c.shift), c.mode) << c.pickKey << " " << c.button << " " << c.shift;
        if (c.pickKey) control.KeyUp(kVkComma, 0);
        EXPECT_EQ(win.PickMode, kFalse);
    }
    control.KeyDown(kVkComma, 0);
    EXPECT_EQ(win.PickMode, kTrue);
    control.KeyUp(kVkComma, 0);
    EXPECT_EQ(view.arrows, std::vector<bool>({true, false, true, false, true, false, true, false, true, false}));
}

// A pick reads the committed image at the nearest pixel (halves to even),
// the last column and row included; outside the image it reports nothing.
TEST_F(CanvasControllerTest, PickReadsTheImageInsideOnly) {
    struct Case {
        float zoom;
        int32_t ox, oy;
        float x, y;
        int px, py;  // -1: nothing picked
    };
    const Case cases[] = {
        {1, 0, 0, 7, 5, 7, 5},      {1, 0, 0, 7.4f, 5.4f, 7, 5}, {1, 0, 0, 7.6f, 2, -1, -1},
        {1, 0, 0, 8, 0, -1, -1},    {1, 0, 0, 3, 6, -1, -1},     {1, 0, 0, -0.5f, 0, 0, 0},
        {1, 0, 0, -0.6f, 0, -1, -1}, {1, 0, 0, 2.5f, 1.5f, 2, 2}, {2, 10, 4, 16, 8, 3, 2},
        {2, 10, 4, 8, 4, -1, -1},
    };
    control.KeyDown(kVkComma, 0);
    for (const Case& c : cases) {
        SetView(c.zoom, c.ox, c.oy);
        view.picked.clear();
        control.PointerDown(1, 0, c.x, c.y);
        control.PointerUp(1, 0, c.x, c.y);
        SCOPED_TRACE(testing::Message() << "at " << c.x << ", " << c.y << " zoom " << c.zoom);
        if (c.px < 0) {
            EXPECT_TRUE(view.picked.empty());
        } else {
            const std::array<int, 3> colour{30 * c.px, 40 * c.py, 7};
            const std::vector<std::array<int, 3>> twice{colour, colour};  // the press and the release
            EXPECT_EQ(view.picked, twice);
        }
    }
    EXPECT_EQ(UndoRecordCount(st), size_t(0));
    EXPECT_TRUE(view.shown.empty());
}

TEST_F(CanvasControllerTest, PickMovesPickOnlyWithAButtonHeld) {
    control.KeyDown(kVkComma, 0);
    control.PointerDown(1, 0, 1, 1);
    control.PointerMove(0, 0, 2, 1);
    control.PointerMove(1, 0, 3, 1);
    const std::vector<std::array<int, 3>> expected{{30, 40, 7}, {90, 40, 7}};
    EXPECT_EQ(view.picked, expected);
}

// A release that ends a pick or a view drag ends the press: hover moves then
// capture no points and grow no dirty rectangle, as after a stroke.
TEST_F(CanvasControllerTest, ReleaseEndsAPickOrAViewDrag) {
    struct Case {
        const char* name;
        bool pickKey;
        int16_t button, shift;
    };
    const Case cases[] = {{"pick", true, 1, 0}, {"pan", false, 1, 3}, {"zoom", false, 2, 3}, {"stroke", false, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetView(1, 0, 0);
        if (c.pickKey) control.KeyDown(kVkComma, 0);
        control.PointerDown(c.button, c.shift, 2, 2);
        EXPECT_EQ(st.Stroking, kTrue);
        control.PointerUp(c.button, c.shift, 2, 2);
        if (c.pickKey) control.KeyUp(kVkComma, 0);
        EXPECT_EQ(st.Stroking, kFalse);

        const int32_t points = st.PointCount;
        const std::array<float, 4> dirty{st.DirtyLeft, st.DirtyTop, st.DirtyRight, st.DirtyBottom};
        const size_t shown = view.shown.size();
        const int redraws = view.redraws;
        for (float x : {30.0f, -20.0f, 50.0f}) control.PointerMove(0, c.shift, x, x);
        EXPECT_EQ(st.PointCount, points);
        EXPECT_EQ((std::array<float, 4>{st.DirtyLeft, st.DirtyTop, st.DirtyRight, st.DirtyBottom}), dirty);
        EXPECT_EQ(view.shown.size(), shown);
        EXPECT_EQ(view.redraws, redraws);
    }
}

// A press with Ctrl+Shift only anchors the drag, even with the comma key held;
// a release with exactly Ctrl+Shift commits nothing and leaves the stroke's
// coverage where it is.
TEST_F(CanvasControllerTest, CtrlShiftPressAnchorsAndReleaseCommitsNothing) {
    Stroke(0);
    ASSERT_EQ(UndoRecordCount(st), size_t(1));
    const StrokePoint first = st.StrokePoints[0];
    const int32_t points = st.PointCount;
    control.KeyDown(kVkComma, 0);
    SetView(1.5f, 3, -4);
    control.PointerDown(1, 3, 5, 4);
    EXPECT_EQ(st.Stroking, kTrue);
    EXPECT_EQ(st.DownX, 5.0f);
    EXPECT_EQ(st.DownY, 4.0f);
    EXPECT_EQ(st.DownZoom, 1.5f);
    EXPECT_EQ(st.DownOffsetX, 3.0f);
    EXPECT_EQ(st.DownOffsetY, -4.0f);
    EXPECT_EQ(st.StrokePoints[0], first);
    EXPECT_EQ(st.PointCount, points);
    EXPECT_TRUE(view.picked.empty());
    control.KeyUp(kVkComma, 0);

    SetView(1, 0, 0);
    control.PointerDown(1, 0, 1, 3);
    for (float x : {2.0f, 3.0f, 4.0f, 5.0f}) control.PointerMove(1, 0, x, 3);
    const Plane coverage = st.FxBuffer;
    const Plane image = st.ImageR;
    ASSERT_NE(coverage, Plane(kW, kH, 0));
    for (int16_t button : {1, 2}) {
        control.PointerUp(button, 3, 6, 3);
        EXPECT_EQ(UndoRecordCount(st), size_t(1));
        EXPECT_EQ(st.FxBuffer, coverage);
        EXPECT_EQ(st.ImageR, image);
        EXPECT_EQ(st.Stroking, kFalse);
    }
}

TEST_F(CanvasControllerTest, PanFollowsTheLeftButtonOnly) {
    control.PointerDown(1, 3, 10, 10);
    control.PointerMove(1, 3, 30, 25);
    EXPECT_EQ(st.ViewOffsetX, 20);
    EXPECT_EQ(st.ViewOffsetY, 15);
    control.PointerMove(5, 3, 60, 60);  // other buttons too: only a redraw
    EXPECT_EQ(st.ViewOffsetX, 20);
    EXPECT_EQ(view.redraws, 2);
    control.PointerMove(1, 3, 3e9f, -3e9f);
    EXPECT_EQ(st.ViewOffsetX, kMaxViewOffset);
    EXPECT_EQ(st.ViewOffsetY, -kMaxViewOffset);
    EXPECT_EQ(view.surfaces, 0);  // a pan keeps the surface
}

// Two hundred pixels right of the press are +1, about the image's centre;
// under 0.25 lands on 0.2, and 6 is the ceiling.
TEST_F(CanvasControllerTest, ZoomDragFloorAndCeiling) {
    const struct {
        float x, zoom;
    } cases[] = {{300, 2}, {100, 1}, {-50, 0.25f}, {-52, 0.2f}, {-500, 0.2f}, {1100, 6}, {5000, 6}};
    SetView(1, 20, 10);
    control.PointerDown(2, 3, 100, 0);
    for (const auto& c : cases) {
        control.PointerMove(2, 3, c.x, 0);
        EXPECT_EQ(st.Zoom, c.zoom) << c.x;
        EXPECT_EQ(st.ViewOffsetX, std::lround(20 - (c.zoom - 1.0) * kW / 2)) << c.x;
        EXPECT_EQ(st.ViewOffsetY, std::lround(10 - (c.zoom - 1.0) * kH / 2)) << c.x;
    }
    EXPECT_EQ(view.surfaces, int(std::size(cases)));
    EXPECT_EQ(view.redraws, int(std::size(cases)));
}

// A zoom whose surface can't be made leaves the zoom and offsets as they were.
TEST_F(CanvasControllerTest, ZoomIsUndoneWhenItsSurfaceCannotBeMade) {
    view.largestSurfaceZoom = 3;
    SetView(2.75f, 5, 6);
    control.KeyUp(kVkPlus, kZoomKeyShift);
    EXPECT_EQ(st.Zoom, 3.0f);
    control.KeyUp(kVkPlus, kZoomKeyShift);
    EXPECT_EQ(st.Zoom, 3.0f);
    EXPECT_EQ(view.zoomsUndone, 1);
    control.PointerDown(2, 3, 0, 0);
    control.PointerMove(2, 3, 400, 0);
    EXPECT_EQ(st.Zoom, 3.0f);
    EXPECT_EQ(st.ViewOffsetX, 5);
    EXPECT_EQ(st.ViewOffsetY, 6);
    EXPECT_EQ(view.zoomsUndone, 2);
    control.Wheel(120, 4, 4);
    EXPECT_EQ(st.Zoom, 3.0f);
    EXPECT_EQ(view.zoomsUndone, 3);
}

// Ctrl with + or - zooms on the key's release only, - not below 0.25.
TEST_F(CanvasControllerTest, ZoomKeysOnRelease) {
    const struct {
        float zoom;
        bool down;
        int key, shift;
        float after;
    } cases[] = {
        {1, false, kVkPlus, 2, 1.25f},   {1, true, kVkPlus, 2, 1},         {1, false, kVkPlus, 3, 1},
        {1, false, kVkPlus, 0, 1},       {1, false, kVkMinus, 2, 0.75f},   {0.25f, false, kVkMinus, 2, 0.25f},
        {1, true, kVkMinus, 2, 1},       {1, false, kVkComma, 2, 1},
    };
    for (const auto& c : cases) {
        SetView(c.zoom, 4, 4);
        const int redraws = view.redraws;
        if (c.down) control.KeyDown(c.key, c.shift);
        else control.KeyUp(c.key, c.shift);
        EXPECT_EQ(st.Zoom, c.after) << c.zoom << " " << c.key << " " << c.shift;
        EXPECT_EQ(st.ViewOffsetX, 4);
        EXPECT_EQ(view.redraws, redraws + (c.after != c.zoom ? 1 : 0));
    }
}

// Whole notches step the zoom about the pointer; parts of a notch add up.
TEST_F(CanvasControllerTest, WheelSteps) {
    const struct {
        float zoom;
        std::vector<int> deltas;
        float after;
        bool changed;  // by the last delta
    } cases[] = {
        {1, {120}, 1.25f, true},      {1, {60}, 1, false},          {1, {60, 60}, 1.25f, true},
        {1, {90, -30, 60}, 1.25f, true}, {2, {-360}, 1.25f, true},  {0.25f, {-120}, 0.2f, true},
        {0.2f, {-480}, 0.2f, false},  {0.2f, {120}, 0.25f, true},   {0.2f, {240}, 0.5f, true},
        {5.9f, {240}, 6, true},       {6, {120}, 6, false},
    };
    for (const auto& c : cases) {
        CanvasController fresh(st, win, view);  // no part of a notch left over
        SetView(c.zoom, 0, 0);
        bool changed = false;
        for (int d : c.deltas) changed = fresh.Wheel(d, 20, 10);
        EXPECT_EQ(st.Zoom, c.after) << c.zoom << " " << c.deltas.size();
        EXPECT_EQ(changed, c.changed) << c.zoom;
        if (changed) {
            // The image point under the pointer stays under it, to the window pixel.
            EXPECT_LE(std::abs((20 - st.ViewOffsetX) / c.after - 20 / c.zoom) * c.after, 0.5f);
            EXPECT_LE(std::abs((10 - st.ViewOffsetY) / c.after - 10 / c.zoom) * c.after, 0.5f);
        }
    }
}

// On a scaled screen the events' logical positions, and the pen's, are taken
// to device pixels, which the view is in: picks, presses and the wheel's
// anchor all land on the device pixel under the pointer.
TEST_F(CanvasControllerTest, PositionsBecomeDevicePixels) {
    view.ratio = 1.5;
    SetView(1, 0, 0);
    control.KeyDown(kVkComma, 0);
    control.PointerDown(1, 0, 2, 2.5f);  // device (3, 3.75): image pixel (3, 4)
    EXPECT_EQ(st.DownX, 3.0f);
    EXPECT_EQ(st.DownY, 3.75f);
    ASSERT_EQ(view.picked.size(), 1u);
    EXPECT_EQ(view.picked[0], (std::array<int, 3>{90, 160, 7}));
    control.PointerUp(1, 0, 2, 2.5f);
    control.KeyUp(kVkComma, 0);

    st.TabletReady = st.PenInProximity = kTrue;
    st.PenX = 4;
    st.PenY = 2;
    control.PointerDown(1, 0, 100, 100);
    EXPECT_EQ(st.DownX, 6.0f);
    EXPECT_EQ(st.StrokePoints[0][0], 6.0f);  // image pixels at zoom 1
    EXPECT_EQ(st.StrokePoints[0][1], 3.0f);
    control.PointerUp(1, 0, 100, 100);
    st.TabletReady = st.PenInProximity = kFalse;

    SetView(1, 0, 0);
    ASSERT_TRUE(control.Wheel(120, 20, 10));  // about device (30, 15)
    EXPECT_EQ(st.ViewOffsetX, nearest(30 - 30 * 1.25));
    EXPECT_EQ(st.ViewOffsetY, nearest(15 - 15 * 1.25));

    // A pan follows the pointer on the screen; a zoom drag takes as long a
    // move of the hand as at scale 1 (200 logical pixels a step).
    SetView(1, 0, 0);
    control.PointerDown(1, kViewDragShift, 10, 10);
    control.PointerMove(1, kViewDragShift, 30, 20);
    EXPECT_EQ(st.ViewOffsetX, 30);
    EXPECT_EQ(st.ViewOffsetY, 15);
    control.PointerUp(1, kViewDragShift, 30, 20);
    SetView(1, 0, 0);
    control.PointerDown(2, kViewDragShift, 10, 10);
    control.PointerMove(2, kViewDragShift, 110, 10);
    EXPECT_EQ(st.Zoom, 1.5f);
}

TEST_F(CanvasControllerTest, UndoKeyShowsTheImage) {
    Stroke(0);
    control.KeyPress('U');
    EXPECT_EQ(UndoRecordCount(st), size_t(1));
    view.shown.clear();
    control.KeyPress(kUndoChar);
    EXPECT_EQ(UndoRecordCount(st), size_t(0));
    ASSERT_EQ(view.shown.size(), size_t(1));
    EXPECT_EQ(view.shown[0].planes, ChangedRect::Planes::Image);
    // The redo key puts the stroke back the same way.
    control.KeyPress(kRedoChar);
    EXPECT_EQ(UndoRecordCount(st), size_t(1));
    ASSERT_EQ(view.shown.size(), size_t(2));
    EXPECT_EQ(view.shown[1].planes, ChangedRect::Planes::Image);
}

}  // namespace
