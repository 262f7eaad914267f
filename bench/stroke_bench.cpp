// Replays a fixed stroke through the stroke engine with preview compositing
// and the surface blit, and reports the time per pointer move.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/render/display_surface.h"
#include "engine/render/smooth_blit.h"
#include "engine/startup.h"
#include "engine/brush/capture.h"
#include "engine/undo/undo.h"

using namespace quillon;

namespace {

// A canvas window whose retained image receives every block transfer, as the
// real window's does.
class RetainedCanvas : public CanvasWindowSink {
public:
    RetainedCanvas(int32_t w, int32_t h) : w_(w), h_(h), pixels_(size_t(w) * h) {}
    bool IsVisible() const override { return true; }
    void SetCaption(const std::string&) override {}
    int32_t ClientWidth() const override { return w_; }
    int32_t ClientHeight() const override { return h_; }
    void CopyFromSurface(const DibSection& s, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                         int32_t w, int32_t h) override {
        for (int32_t j = 0; j < h; ++j) {
            const int32_t y = dy + j;
            if (y < 0 || y >= h_) continue;
            const int32_t x0 = std::max(dx, 0), x1 = std::min(dx + w, w_);
            if (x1 <= x0) continue;
            std::memcpy(&pixels_[size_t(y) * w_ + x0],
                        &s.bytes[(size_t(sy + j) * s.rowLength + (sx + x0 - dx)) * 4],
                        size_t(x1 - x0) * 4);
        }
    }

private:
    int32_t w_, h_;
    std::vector<uint32_t> pixels_;
};

constexpr int kImage = 2048;
constexpr int kMoves = 2000;

// Press, 2000 moves along a zigzag (about 1.4 image pixels a move, turning
// every 100 moves), release.
void ReplayStroke(PaintState& st) {
    auto at = [](int i, float& x, float& y) {
        const int leg = i / 100, k = i % 100;
        x = 24.0f + i * 1.0f;
        y = 1024.0f + ((leg % 2) ? 100.0f - k : float(k)) - 50.0f;
    };
    float x, y;
    at(0, x, y);
    st.Stroking = kTrue;
    StartStroke(st, x, y);
    for (int i = 1; i <= kMoves; ++i) {
        at(i, x, y);
        CapturePoint(st, x, y, 1);
    }
    at(kMoves + 1, x, y);
    CommitStroke(st, x, y);
}

void BM_Stroke(benchmark::State& state) {
    RetainedCanvas canvas(kImage, kImage);
    SetCanvasWindow(&canvas);
    PaintState st;
    StartEngineOnBlankImage(st, kImage, kImage, 255);
    st.BrushSize = float(state.range(0));
    for (auto _ : state) {
        ReplayStroke(st);
        state.PauseTiming();
        PopUndo(st);  // keep the image and the undo stack from growing between runs
        state.ResumeTiming();
    }
    state.counters["move"] = benchmark::Counter(double(kMoves) * state.iterations(),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    SetCanvasWindow(nullptr);
}
BENCHMARK(BM_Stroke)->Arg(2)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);

// The full-canvas redraw at several zooms (a 1024 x 768 window onto the image).
void BM_BlitWindow(benchmark::State& state) {
    RetainedCanvas canvas(1024, 768);
    SetCanvasWindow(&canvas);
    PaintState st;
    StartEngineOnBlankImage(st, kImage, kImage, 128);
    st.Zoom = float(state.range(0)) / 100.0f;
    CreateDisplayDib(st);
    for (auto _ : state) BlitBuffers(st, st.ImageR, st.ImageG, st.ImageB, 0, 0, kImage - 1, kImage - 1);
    SetCanvasWindow(nullptr);
}
BENCHMARK(BM_BlitWindow)->Arg(20)->Arg(50)->Arg(100)->Arg(125)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
