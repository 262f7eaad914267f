// Replays a fixed stroke through the stroke engine with preview compositing
// and the surface blit, and reports the time per pointer move.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/brush/capture.h"
#include "engine/core/cpu.h"
#include "engine/render/display_surface.h"
#include "engine/startup.h"
#include "engine/undo/undo.h"

using namespace quillon;

namespace {

// A canvas window with its display surface, whose retained image receives
// every copy, as the real window's does.
class RetainedCanvas {
public:
    RetainedCanvas(int32_t w, int32_t h, CpuLevel cpu) : surface(cpu), w_(w), h_(h), pixels_(size_t(w) * h) {
        surface.Fit(w, h);
    }
    void Show(PaintState& st, const ChangedRect& change) { Copy(ShowChange(surface, st, st, change, w_, h_)); }
    void Redraw(PaintState& st) {
        Copy(surface.BlitBuffers(st, st.BufferWidth, st.BufferHeight, st.ImageR, st.ImageG, st.ImageB, 0, 0,
                                 st.BufferWidth - 1, st.BufferHeight - 1, w_, h_));
    }
    DisplaySurface surface;

private:
    void Copy(const WindowRect& r) {
        if (r.empty()) return;
        const DibSection& s = *surface.DibBitmap;
        for (int32_t j = 0; j < r.h; ++j) {
            const int32_t y = r.y + j;
            if (y < 0 || y >= h_) continue;
            const int32_t x0 = std::max(r.x, 0), x1 = std::min(r.x + r.w, w_);
            if (x1 <= x0) continue;
            std::memcpy(&pixels_[size_t(y) * w_ + x0], s.bytes.data() + (size_t(y) * s.rowLength + x0) * 4,
                        size_t(x1 - x0) * 4);
        }
    }

    int32_t w_, h_;
    std::vector<uint32_t> pixels_;
};

// The loops the program would run here: the detected level, or a lower one
// named by QUILLON_CPU_LEVEL.
CpuLevel BenchLevel() { return RequestedCpuLevel(DetectCpuLevel(), std::getenv("QUILLON_CPU_LEVEL"), nullptr); }

constexpr int kImage = 2048;
constexpr int kMoves = 2000;

// Press, 2000 moves along a zigzag (about 1.4 image pixels a move, turning
// every 100 moves), release.
void ReplayStroke(PaintState& st, RetainedCanvas& canvas) {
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
        canvas.Show(st, CapturePoint(st, x, y, 1));
    }
    at(kMoves + 1, x, y);
    canvas.Show(st, CommitStroke(st, x, y));
}

void BM_Stroke(benchmark::State& state) {
    const CpuLevel cpu = BenchLevel();
    RetainedCanvas canvas(kImage, kImage, cpu);
    PaintState st(cpu);
    StartEngineOnBlankImage(st, kImage, kImage, 255);
    st.BrushSize = float(state.range(0));
    for (auto _ : state) {
        ReplayStroke(st, canvas);
        state.PauseTiming();
        canvas.Show(st, PopUndo(st));  // keep the image and the undo stack from growing between runs
        state.ResumeTiming();
    }
    state.counters["move"] = benchmark::Counter(double(kMoves) * state.iterations(),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Stroke)->Arg(2)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);

// The full-canvas redraw at several zooms (a 1024 x 768 window onto the image).
void BM_BlitWindow(benchmark::State& state) {
    const CpuLevel cpu = BenchLevel();
    RetainedCanvas canvas(1024, 768, cpu);
    PaintState st(cpu);
    StartEngineOnBlankImage(st, kImage, kImage, 128);
    st.Zoom = float(state.range(0)) / 100.0f;
    for (auto _ : state) canvas.Redraw(st);
}
BENCHMARK(BM_BlitWindow)->Arg(20)->Arg(50)->Arg(100)->Arg(125)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
