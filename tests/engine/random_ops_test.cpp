// 10^5 random operations on a small image: strokes in every blend mode,
// preset, size, pressure and paper, undo, redo, Clear, Get image, zoom, pan
// and colour picks, each checked against a simple model: stacks of
// whole-image snapshots for undo and redo, the stroke's own box for where paint may land, and the
// blend rule that puts every painted channel between the old value and the
// blend target. Out-of-bounds writes are caught by ASan in the sanitized build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/brush/capture.h"
#include "engine/brush/presets.h"
#include "engine/startup.h"
#include "engine/undo/undo.h"
#include "support/engine_fixture.h"

namespace quillon::testing {
namespace {

constexpr int32_t kW = 61, kH = 47;           // odd sizes: no row length is a multiple of 4
constexpr int32_t kWindowW = 96, kWindowH = 72;
#ifdef QUILLON_SANITIZED
constexpr int kOperations = 10000;  // every access checked: the same walk, shorter
#else
constexpr int kOperations = 100000;
#endif

struct Image {
    Plane r, g, b;
    bool operator==(const Image&) const = default;
};

Image Snapshot(const PaintState& st) { return {st.ImageR, st.ImageG, st.ImageB}; }

Plane RandomPlane(std::mt19937& rng, int32_t w, int32_t h) {
    Plane p(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) p(x, y) = uint8_t(rng());
    return p;
}

class RandomOpsTest : public EngineTest {
protected:
    void SetUp() override {
        Start(kW, kH);
        canvas = std::make_unique<FakeCanvas>(kWindowW, kWindowH);
        surface.Fit(kWindowW, kWindowH);
        st.ImageR = RandomPlane(rng, kW, kH);
        st.ImageG = RandomPlane(rng, kW, kH);
        st.ImageB = RandomPlane(rng, kW, kH);
        CopyImageToPreview(st);
        st.PaperTexture = RandomPlane(rng, 13, 9);
        st.PaperWidth = 13;
        st.PaperHeight = 9;
    }

    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    // A change: undoable, and the end of what could be redone.
    void PushModel(Image before) {
        redoModel.clear();
        model.push_back(std::move(before));
        // The stack keeps UndoLimit + 1 records; the oldest goes first.
        if (model.size() > size_t(st.UndoLimit) + 1) model.erase(model.begin());
    }

    // A window position that maps to somewhere on or a little around the image.
    void WindowPoint(float& x, float& y) {
        const float ix = Uniform(-15, kW + 15), iy = Uniform(-15, kH + 15);
        x = ix * st.Zoom + float(st.ViewOffsetX);
        y = iy * st.Zoom + float(st.ViewOffsetY);
    }

    void RandomBrush() {
        if (Int(0, 2) == 0) {
            ApplyPreset(st, kBrushPresets[Int(0, 3)]);
        } else {
            st.BlendMode = kModeEntries[Int(0, 10)].blendMode;
            st.BrushRelief = Int(0, 3) == 0;
            st.BrushCurve = Int(0, 3);
        }
        st.BrushSize = Uniform(0.5f, 9);
        st.BrushOpacity = float(Int(0, 255));
        st.StepAmount = float(Int(1, 40));
        st.PaperAmount = Int(0, 3) == 0 ? Int(0, 255) : 0;
        st.PenPressure = Uniform(0.05f, 1);
        st.PenAltitude = Int(0, 9) == 0 ? -450.0f : 450.0f;
        if (Int(0, 3) == 0) {
            st.PaintR = float(Int(0, 255));
            st.PaintG = float(Int(0, 255));
            st.PaintB = float(Int(0, 255));
        }
    }

    // Press, moves and release as the canvas's pointer handlers run them.
    void Stroke() {
        RandomBrush();
        const Image before = Snapshot(st);
        float x, y, ix, iy;
        WindowPoint(x, y);
        st.Stroking = kTrue;
        WindowToImage(st, x, y, ix, iy);
        StartStroke(st, ix, iy);
        for (int n = Int(0, 10); n > 0; --n) {
            x += Uniform(-10, 10) * st.Zoom;
            y += Uniform(-10, 10) * st.Zoom;
            WindowToImage(st, x, y, ix, iy);
            GrowDirtyRect(st, ix, iy);
            Show(CapturePoint(st, ix, iy, 1));
        }
        WindowToImage(st, x, y, ix, iy);
        Show(CommitStroke(st, ix, iy));

        // The undo record's box: the dirty rectangle, whole pixels, clipped.
        const int32_t l = std::clamp(int32_t(std::floor(st.DirtyLeft)), 0, kW);
        const int32_t r = std::clamp(int32_t(std::floor(st.DirtyRight + 1)), 0, kW);
        const int32_t t = std::clamp(int32_t(std::floor(st.DirtyTop)), 0, kH);
        const int32_t b = std::clamp(int32_t(std::floor(st.DirtyBottom + 1)), 0, kH);
        if (l < r && t < b) PushModel(before);
        redoModel.clear();  // even a stroke that left no record

        const uint8_t paint[3] = {
            uint8_t(st.PenAltitude < 0 ? 255 : std::clamp(int(std::nearbyint(st.PaintR)), 0, 255)),
            uint8_t(st.PenAltitude < 0 ? 255 : std::clamp(int(std::nearbyint(st.PaintG)), 0, 255)),
            uint8_t(st.PenAltitude < 0 ? 255 : std::clamp(int(std::nearbyint(st.PaintB)), 0, 255))};
        const Plane* now[3] = {&st.ImageR, &st.ImageG, &st.ImageB};
        const Plane* old[3] = {&before.r, &before.g, &before.b};
        for (int32_t py = 0; py < kH; ++py)
            for (int32_t px = 0; px < kW; ++px)
                for (int ch = 0; ch < 3; ++ch) {
                    const int v = (*old[ch])(px, py), out = (*now[ch])(px, py);
                    if (v == out) continue;
                    ASSERT_TRUE(px >= l && px < r && py >= t && py < b)
                        << "paint outside the stroke's undo box at " << px << "," << py;
                    if (st.BrushRelief > 0) continue;  // the emboss may push past the target
                    const int target =
                        st.BlendMode == 0 ? paint[ch] : st.BlendTable(paint[ch], v, st.BlendMode - 1);
                    ASSERT_GE(out, std::min(v, target)) << "mode " << st.BlendMode;
                    ASSERT_LE(out, std::max(v, target)) << "mode " << st.BlendMode;
                }
    }

    void Undo() {
        const Image before = Snapshot(st);
        Show(PopUndo(st));
        if (!model.empty()) {
            ASSERT_TRUE(Snapshot(st) == model.back()) << "undo did not bring back the image";
            model.pop_back();
            redoModel.push_back(before);
        }
        ASSERT_TRUE(st.PreviewR == st.ImageR && st.PreviewG == st.ImageG && st.PreviewB == st.ImageB);
    }

    // A redo brings back, bit for bit, the image the undo took away.
    void Redo() {
        const Image before = Snapshot(st);
        Show(PopRedo(st, st.cpu));
        if (redoModel.empty()) {
            ASSERT_TRUE(Snapshot(st) == before) << "redo with nothing undone changed the image";
            return;
        }
        ASSERT_TRUE(Snapshot(st) == redoModel.back()) << "redo did not bring back the undone image";
        redoModel.pop_back();
        model.push_back(before);
        ASSERT_TRUE(st.PreviewR == st.ImageR && st.PreviewG == st.ImageG && st.PreviewB == st.ImageB);
    }

    // The Clear button's steps.
    void Clear() {
        PushModel(Snapshot(st));
        PushUndo(st, 0, 0, float(kW - 1), float(kH - 1));
        Show(clearbuffer(st));
        const Plane white(kW, kH, 255);
        ASSERT_TRUE(st.ImageR == white && st.ImageG == white && st.ImageB == white);
    }

    void GetImage() {
        // One in four comes in another size, as after an edit in the host.
        const bool wrongSize = Int(0, 3) == 0;
        const Image picture = {RandomPlane(rng, kW, kH), RandomPlane(rng, kW, kH), RandomPlane(rng, kW, kH)};
        const Image before = Snapshot(st);
        std::string problem;
        Show(TakeImage(st, wrongSize ? Plane(kW + 1, kH) : picture.r, picture.g, picture.b, &problem));
        if (wrongSize) {
            ASSERT_FALSE(problem.empty());
            ASSERT_TRUE(Snapshot(st) == before);
        } else {
            ASSERT_EQ(problem, "");
            ASSERT_TRUE(Snapshot(st) == picture);
            PushModel(before);
        }
    }

    // Zoom and pan as the view commands set them, then a full redraw. At a
    // whole zoom every window pixel the redraw draws shows its image pixel;
    // only pixels cut by the window's edge may be left undrawn.
    void View(bool zoom) {
        const Image before = Snapshot(st);
        if (zoom) {
            st.Zoom = Int(0, 2) == 0 ? float(Int(1, 6)) : float(Int(1, 24)) * 0.25f;
            if (Int(0, 9) == 0) st.Zoom = 0.2f;
            surface.Fit(kWindowW, kWindowH);
        }
        st.ViewOffsetX = Int(-kW * 2, kWindowW);
        st.ViewOffsetY = Int(-kH * 2, kWindowH);
        constexpr uint32_t kUndrawn = 0xDEADBEEF;
        std::fill(canvas->pixels.begin(), canvas->pixels.end(), kUndrawn);
        Blit(st.ImageR, st.ImageG, st.ImageB, 0, 0, kW - 1, kH - 1);
        ASSERT_TRUE(Snapshot(st) == before);
        const int32_t z = int32_t(st.Zoom);
        if (float(z) != st.Zoom) return;
        auto cut = [z](int32_t i, int32_t offset, int32_t extent) {
            return i * z + offset < 0 || (i + 1) * z + offset > extent;
        };
        for (int32_t Y = 0; Y < kWindowH; ++Y)
            for (int32_t X = 0; X < kWindowW; ++X) {
                const int32_t dx = X - st.ViewOffsetX, dy = Y - st.ViewOffsetY;
                if (dx < 0 || dy < 0 || dx / z >= kW || dy / z >= kH) continue;
                const int32_t x = dx / z, y = dy / z;
                const uint32_t raw = canvas->pixels[size_t(Y) * kWindowW + size_t(X)];
                if (raw == kUndrawn && (cut(x, st.ViewOffsetX, kWindowW) || cut(y, st.ViewOffsetY, kWindowH)))
                    continue;
                const uint32_t rgb = uint32_t(st.ImageR(x, y)) << 16 | uint32_t(st.ImageG(x, y)) << 8 |
                                     st.ImageB(x, y);
                ASSERT_EQ(canvas->At(X, Y), rgb)
                    << "window " << X << "," << Y << " at zoom " << z << ", offset " << st.ViewOffsetX << ","
                    << st.ViewOffsetY;
            }
    }

    // A colour pick takes the image pixel under the pointer as the paint.
    void Pick() {
        float x, y;
        WindowPoint(x, y);
        const int32_t px = int32_t(std::nearbyint((double(x) - st.ViewOffsetX) / st.Zoom));
        const int32_t py = int32_t(std::nearbyint((double(y) - st.ViewOffsetY) / st.Zoom));
        if (px < 0 || py < 0 || px >= kW || py >= kH) return;
        st.PaintR = st.ImageR(px, py);
        st.PaintG = st.ImageG(px, py);
        st.PaintB = st.ImageB(px, py);
    }

    std::mt19937 rng{20261212};
    std::vector<Image> model, redoModel;
};

TEST_F(RandomOpsTest, EveryUndoBringsBackTheImageAndPaintStaysInItsBox) {
    for (int i = 0; i < kOperations; ++i) {
        const int roll = Int(0, 99);
        const int op = roll < 45 ? 0 : roll < 62 ? 1 : roll < 70 ? 7 : roll < 72 ? 2 : roll < 74 ? 3 : roll < 82 ? 4
                       : roll < 90 ? 5 : 6;
        switch (op) {
            case 0: Stroke(); break;
            case 1: Undo(); break;
            case 7: Redo(); break;
            case 2: Clear(); break;
            case 3: GetImage(); break;
            case 4: View(true); break;
            case 5: View(false); break;
            default: Pick(); break;
        }
        if (HasFatalFailure()) FAIL() << "operation " << i << " (kind " << op << ")";
        ASSERT_EQ(UndoRecordCount(st), model.size()) << "operation " << i;
    }
}

}  // namespace
}  // namespace quillon::testing
