// Whole sessions of strokes, undos and redraws at each processor level above
// Plain, side by side with the same session on the plain loops: after every
// operation the image, the preview, the coverage and the window hold the
// same bytes. The kernel tests check each loop alone; this checks that the
// engine hands every level's loops what the plain ones get.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "engine/brush/capture.h"
#include "engine/brush/presets.h"
#include "engine/startup.h"
#include "engine/undo/undo.h"
#include "support/cpu_levels.h"
#include "support/engine_fixture.h"

namespace quillon::testing {
namespace {

constexpr int32_t kW = 301, kH = 203;  // rows of no round length
constexpr int32_t kWindowW = 333, kWindowH = 250;

// A state, its display surface and the window it is shown in.
struct Engine {
    explicit Engine(CpuLevel level) : st(level), surface(level), canvas(kWindowW, kWindowH) {
        StartEngineOnBlankImage(st, kW, kH, 255);
        surface.Fit(kWindowW, kWindowH);
    }
    void Show(const ChangedRect& change) {
        canvas.Copy(surface, ShowChange(surface, st, st, change, kWindowW, kWindowH));
    }
    void Redraw() {
        canvas.Copy(surface, surface.BlitBuffers(st, st.BufferWidth, st.BufferHeight, st.ImageR, st.ImageG,
                                                 st.ImageB, 0, 0, kW - 1, kH - 1, kWindowW, kWindowH));
    }

    PaintState st;
    DisplaySurface surface;
    FakeCanvas canvas;
};

class EngineAbovePlain : public ::testing::TestWithParam<CpuLevel> {};
INSTANTIATE_TEST_SUITE_P(Levels, EngineAbovePlain, ::testing::ValuesIn(LevelsAbovePlain()), LevelTitle());
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EngineAbovePlain);

TEST_P(EngineAbovePlain, RandomSessionsMatchThePlainLoops) {
    std::mt19937 rng(43);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    auto integer = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Engine plain(CpuLevel::Plain), level(GetParam());
    Engine* both[2] = {&plain, &level};
    // A random picture and paper, the same for both.
    for (Plane* p : {&plain.st.ImageR, &plain.st.ImageG, &plain.st.ImageB})
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) (*p)(x, y) = uint8_t(rng());
    plain.st.PaperTexture = Plane(17, 11);
    for (int32_t y = 0; y < 11; ++y)
        for (int32_t x = 0; x < 17; ++x) plain.st.PaperTexture(x, y) = uint8_t(rng());
    plain.st.PaperWidth = 17, plain.st.PaperHeight = 11;
    level.st.ImageR = plain.st.ImageR, level.st.ImageG = plain.st.ImageG, level.st.ImageB = plain.st.ImageB;
    level.st.PaperTexture = plain.st.PaperTexture;
    level.st.PaperWidth = 17, level.st.PaperHeight = 11;
    for (Engine* e : both) CopyImageToPreview(e->st);

    const float zooms[] = {0.2f, 0.3f, 0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 2.0f, 2.5f, 3.0f, 3.7f, 6.0f};
    for (int op = 0; op < 400; ++op) {
        const int roll = integer(0, 99);
        if (roll < 55) {
            // A stroke with a random brush: preset or mode, size up to large
            // dabs, opacity, paper, pressure, colour.
            const int preset = integer(0, 3), mode = integer(0, 10), relief = integer(0, 3) == 0,
                      curve = integer(0, 3), usePreset = integer(0, 2) == 0;
            const float size = uniform(0.3f, 40), pressure = uniform(0.05f, 1);
            const int opacity = integer(0, 3) == 0 ? integer(0, 255) : 255, step = integer(1, 40),
                      paper = integer(0, 3) == 0 ? integer(0, 255) : 0;
            const float paint[3] = {float(integer(0, 255)), float(integer(0, 255)), float(integer(0, 255))};
            std::vector<std::pair<float, float>> path;
            float x = uniform(-20, kWindowW + 20), y = uniform(-20, kWindowH + 20);
            path.emplace_back(x, y);
            for (int n = integer(1, 25); n > 0; --n) {
                x += uniform(-30, 30);
                y += uniform(-30, 30);
                path.emplace_back(x, y);
            }
            for (Engine* e : both) {
                PaintState& st = e->st;
                if (usePreset) {
                    ApplyPreset(st, kBrushPresets[preset]);
                } else {
                    st.BlendMode = kModeEntries[mode].blendMode;
                    st.BrushRelief = relief;
                    st.BrushCurve = curve;
                }
                st.BrushSize = size;
                st.BrushOpacity = float(opacity);
                st.StepAmount = float(step);
                st.PaperAmount = paper;
                st.PenPressure = pressure;
                st.PaintR = paint[0], st.PaintG = paint[1], st.PaintB = paint[2];
                float ix, iy;
                st.Stroking = kTrue;
                WindowToImage(st, path[0].first, path[0].second, ix, iy);
                StartStroke(st, ix, iy);
                for (size_t i = 1; i + 1 < path.size(); ++i) {
                    WindowToImage(st, path[i].first, path[i].second, ix, iy);
                    GrowDirtyRect(st, ix, iy);
                    e->Show(CapturePoint(st, ix, iy, 1));
                }
                WindowToImage(st, path.back().first, path.back().second, ix, iy);
                e->Show(CommitStroke(st, ix, iy));
            }
        } else if (roll < 75) {
            for (Engine* e : both) e->Show(PopUndo(e->st));
        } else {
            // A new view and a full redraw.
            const float zoom = integer(0, 3) == 0 ? uniform(0.15f, 6) : zooms[integer(0, 11)];
            const int32_t ox = integer(-kW * 2, kWindowW / 2), oy = integer(-kH * 2, kWindowH / 2);
            for (Engine* e : both) {
                e->st.Zoom = zoom;
                e->st.ViewOffsetX = ox, e->st.ViewOffsetY = oy;
                e->Redraw();
            }
        }
        const PaintState &a = plain.st, &b = level.st;
        ASSERT_TRUE(a.ImageR == b.ImageR && a.ImageG == b.ImageG && a.ImageB == b.ImageB) << "image, op " << op;
        ASSERT_TRUE(a.PreviewR == b.PreviewR && a.PreviewG == b.PreviewG && a.PreviewB == b.PreviewB)
            << "preview, op " << op;
        ASSERT_TRUE(a.FxBuffer == b.FxBuffer) << "coverage, op " << op;
        ASSERT_EQ(level.canvas.pixels, plain.canvas.pixels) << "window, op " << op << " at zoom " << a.Zoom;
    }
}

}  // namespace
}  // namespace quillon::testing
