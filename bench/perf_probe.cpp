// Engine-side measurements, in thread CPU time, for the benchmark driver (run_bench.py): per-move
// latency of a stroke at a zoom, full-window redraws, zoom steps, the largest
// zoom a picture reaches, undo and commit, a stroke's release and its undo. Each prints one line of
// "name value" pairs; the driver turns them into ratios.
#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/cpu.h"
#include "engine/brush/capture.h"
#include "engine/composite/compositing.h"
#include "engine/core/numeric.h"
#include "engine/render/display_surface.h"
#include "engine/startup.h"
#include "engine/undo/undo.h"

using namespace quillon;
namespace {

// The process's CPU time, every thread's: the machine's other load does
// not count.
struct Clock {
    using time_point = double;
    static double now() {
        timespec t;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    }
};
// The time that passes: what a user waits for work split among threads.
struct WallClock {
    static double now() {
        timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    }
};
double Seconds(double a, double b) { return b - a; }

// The loops the program would run here: the detected level, or a lower one
// named by QUILLON_CPU_LEVEL, to compare levels on one machine.
CpuLevel ProbeLevel() { return RequestedCpuLevel(DetectCpuLevel(), std::getenv("QUILLON_CPU_LEVEL"), nullptr); }

// A canvas window of a fixed client size with its display surface. Like
// the real window, it shows a surface of its own size in place (a copy
// costs nothing here) and copies from any other surface into its retained
// image. Its redraws use the machine's threads, as the window's do, unless
// told otherwise.
class RetainedCanvas {
public:
    RetainedCanvas(int32_t w, int32_t h, CpuLevel cpu, int threads = MachineBlitThreads())
        : surface(cpu, threads), w_(w), h_(h), pixels_(size_t(w) * size_t(h)) {}

    // A zoom change: the canvas makes its surface for the window (a zoom
    // change keeps the one it has).
    bool SetZoom(PaintState& st, float zoom) {
        st.Zoom = zoom;
        try {
            surface.Fit(w_, h_);
            return true;
        } catch (const AppError&) {
            return false;
        }
    }
    void Redraw(PaintState& st) {
        Copy(surface.BlitBuffers(st, st.BufferWidth, st.BufferHeight, st.ImageR, st.ImageG, st.ImageB, 0, 0,
                                 st.BufferWidth - 1, st.BufferHeight - 1, w_, h_));
    }
    void Show(PaintState& st, const ChangedRect& change) { Copy(ShowChange(surface, st, st, change, w_, h_)); }

    DisplaySurface surface;

private:
    void Copy(const WindowRect& r) {
        if (r.empty() || !surface.DibBitmap) return;
        const DibSection& s = *surface.DibBitmap;
        if (s.rows == h_ && s.rowLength >= w_) return;
        const int64_t x0 = std::max<int64_t>(r.x, 0), x1 = std::min<int64_t>(int64_t(r.x) + r.w, w_);
        if (x1 <= x0) return;
        for (int32_t j = 0; j < r.h; ++j) {
            const int64_t y = int64_t(r.y) + j;
            if (y < 0 || y >= h_) continue;
            std::memcpy(&pixels_[size_t(y) * size_t(w_) + size_t(x0)],
                        s.bytes.data() + (size_t(y) * size_t(s.rowLength) + size_t(x0)) * 4, size_t(x1 - x0) * 4);
        }
    }

    int32_t w_, h_;
    std::vector<uint32_t> pixels_;
};

constexpr int32_t kWindowW = 1920, kWindowH = 1080;

void Start(PaintState& st, int32_t size, uint8_t grey) {
    StartEngineOnBlankImage(st, size, size, grey);
    // Some texture, so that nothing is uniform by accident.
    for (int32_t y = 0; y < size; ++y) {
        uint8_t* r = st.ImageR.row(y);
        for (int32_t x = 0; x < size; ++x) r[x] = uint8_t((x ^ y) & 255);
    }
    CopyImageToPreview(st);
}

// The picture as the file host holds one, its bytes pixel(x, y, channel):
// a large picture's image and preview share the host's pages (HOST) until
// painted, so that a stroke pays for taking them as it does in the program.
template <typename Pixel>
void HoldAsTheFileHost(PaintState& st, int32_t size, Plane (&host)[3], Pixel pixel) {
    StartEngineOnBlankImage(st, size, size, 255);
    for (int ch = 0; ch < 3; ++ch) {
        host[ch] = WorthSharing(size, size) ? Plane(size, size, Plane::Shareable{})
                                            : Plane(size, size, Plane::Uninitialised{});
        for (int32_t y = 0; y < size; ++y) {
            uint8_t* r = host[ch].row(y);
            for (int32_t x = 0; x < size; ++x) r[x] = pixel(x, y, ch);
        }
        host[ch].Freeze();
    }
    st.ImageR = host[0];
    st.ImageG = host[1];
    st.ImageB = host[2];
    CopyImageToPreview(st);
}

// Median of repeated timings of f, in seconds of CPU time (or of another
// clock's).
template <typename C = Clock, typename F>
double Median(int runs, F f) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const double a = C::now();
        f();
        t.push_back(Seconds(a, C::now()));
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

template <typename C = Clock>
double MemcpyTime(size_t bytes) {
    static std::vector<uint8_t> a, b;
    a.assign(bytes, 1);
    b.assign(bytes, 2);
    return Median<C>(9, [&] { std::memcpy(b.data(), a.data(), bytes); });
}

std::vector<std::pair<float, float>> ReadPath(const char* file) {
    std::vector<std::pair<float, float>> p;
    std::ifstream in(file);
    float x, y;
    while (in >> x >> y) p.emplace_back(x, y);
    return p;
}

double Percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

// The path (image pixels of a 2048-pixel picture) as one stroke at a zoom,
// the view centred on the picture's middle; every move timed on its own,
// the pages a move takes from the host's copy of a large picture included.
int Stroke(const char* pathFile, float radius, float zoom, int32_t size) {
    const auto path = ReadPath(pathFile);
    if (path.size() < 2) return 2;
    const CpuLevel cpu = ProbeLevel();
    RetainedCanvas canvas(kWindowW, kWindowH, cpu);
    PaintState st(cpu);
    // The path lies in the top-left 2048 x 2048 of any picture size, held
    // as the program holds it.
    Plane host[3];
    HoldAsTheFileHost(st, size, host,
                      [](int32_t x, int32_t y, int ch) { return ch == 0 ? uint8_t((x ^ y) & 255) : uint8_t(255); });
    st.BrushSize = radius;
    st.ViewOffsetX = nearest(kWindowW / 2.0 - 1024.0 * zoom);
    st.ViewOffsetY = nearest(kWindowH / 2.0 - 1024.0 * zoom);
    if (!canvas.SetZoom(st, zoom)) {
        std::printf("zoom_failed 1\n");
        return 0;
    }
    // The window shows the whole view after every zoom change, as the
    // canvas does, so the surface is drawn (and its pages in memory) before
    // the first move.
    canvas.Redraw(st);
    std::vector<double> moves;
    st.Stroking = kTrue;
    // The pen-down: no dab yet, but the pages of the first dab are taken.
    const auto down = Clock::now();
    StartStroke(st, path[0].first, path[0].second);
    const double start = Seconds(down, Clock::now()) * 1e6;
    for (size_t i = 1; i + 1 < path.size(); ++i) {
        const auto a = Clock::now();
        canvas.Show(st, CapturePoint(st, path[i].first, path[i].second, 1));
        moves.push_back(Seconds(a, Clock::now()) * 1e6);
    }
    const auto a = Clock::now();
    canvas.Show(st, CommitStroke(st, path.back().first, path.back().second));
    const double commit = Seconds(a, Clock::now()) * 1e6;
    double sum = 0;
    for (double m : moves) sum += m;
    std::printf("p50_us %.2f p99_us %.2f max_us %.2f mean_us %.2f commit_us %.1f down_us %.1f\n",
                Percentile(moves, 0.5), Percentile(moves, 0.99), *std::max_element(moves.begin(), moves.end()),
                sum / moves.size(), commit, start);
    return 0;
}

// Bytes a redraw of the window must read from the planes and write to the
// window at this zoom and offset.
void RedrawBytes(const PaintState& st, double& src, double& out) {
    const double z = st.Zoom;
    const double vx0 = std::max(0.0, double(st.ViewOffsetX)), vy0 = std::max(0.0, double(st.ViewOffsetY));
    const double vx1 = std::min<double>(kWindowW, st.ViewOffsetX + std::floor(st.BufferWidth * z));
    const double vy1 = std::min<double>(kWindowH, st.ViewOffsetY + std::floor(st.BufferHeight * z));
    const double wpx = std::max(0.0, vx1 - vx0) * std::max(0.0, vy1 - vy0);
    out = wpx * 4;
    src = std::min(wpx / (z * z), double(st.BufferWidth) * st.BufferHeight) * 3;
}

int RedrawAt(float zoom, int32_t size, int threads) {
    const CpuLevel cpu = ProbeLevel();
    RetainedCanvas canvas(kWindowW, kWindowH, cpu, threads);
    PaintState st(cpu);
    Start(st, size, 128);
    if (!canvas.SetZoom(st, zoom)) {
        std::printf("zoom_failed 1\n");
        return 0;
    }
    // The wait, in passing time (the rows may be split among threads), and
    // the CPU time of every thread, after a few redraws that make the plans
    // (each thread's) and start the helpers.
    for (int i = 0; i < 3; ++i) canvas.Redraw(st);
    const double redraw = Median<WallClock>(7, [&] { canvas.Redraw(st); });
    const double cpuTime = Median(7, [&] { canvas.Redraw(st); });

    // One zoom step to this zoom from a quarter below, redraw included,
    // timed like the redraw, before the memcpy test clears the caches.
    std::vector<double> steps;
    for (int i = 0; i < 5; ++i) {
        canvas.SetZoom(st, zoom - 0.25f);
        const double a = WallClock::now();
        canvas.SetZoom(st, zoom);
        canvas.Redraw(st);
        steps.push_back(Seconds(a, WallClock::now()));
    }
    std::sort(steps.begin(), steps.end());

    double src, out;
    RedrawBytes(st, src, out);
    const double copy = MemcpyTime<WallClock>(size_t(std::max(src, out)));
    std::printf("redraw_ms %.3f redraw_cpu_ms %.3f memcpy_ms %.3f zoomstep_ms %.3f\n", redraw * 1e3, cpuTime * 1e3,
                copy * 1e3, steps[2] * 1e3);
    return 0;
}

int MaxZoom(int32_t size) {
    const CpuLevel cpu = ProbeLevel();
    RetainedCanvas canvas(kWindowW, kWindowH, cpu);
    PaintState st(cpu);
    StartEngineOnBlankImage(st, size, size, 255);
    float best = 1;
    for (float z = 1.25f; z <= 6.0f; z += 0.25f) {
        if (!canvas.SetZoom(st, z)) break;
        canvas.Redraw(st);
        best = z;
    }
    std::printf("max_zoom %.2f\n", best);
    return 0;
}

// Undo of a whole picture, and the commit of a stroke that covers it.
int Undo(int32_t size) {
    const CpuLevel cpu = ProbeLevel();
    RetainedCanvas canvas(kWindowW, kWindowH, cpu);
    PaintState st(cpu);
    Start(st, size, 200);
    const float last = float(size - 1);
    const double bytes = 3.0 * size * size;
    const double copy = MemcpyTime(size_t(bytes));
    std::vector<double> push, pop;
    for (int i = 0; i < 5; ++i) {
        auto a = Clock::now();
        PushUndo(st, 0, 0, last, last);
        push.push_back(Seconds(a, Clock::now()));
        a = Clock::now();
        canvas.Show(st, PopUndo(st));
        pop.push_back(Seconds(a, Clock::now()));
    }
    std::sort(push.begin(), push.end());
    std::sort(pop.begin(), pop.end());
    const double redraw = Median(5, [&] { canvas.Redraw(st); });
    // Coverage on every other pixel of the picture, then the commit.
    for (int32_t y = 0; y < size; ++y) {
        uint8_t* f = st.FxBuffer.row(y);
        for (int32_t x = 0; x < size; ++x) f[x] = uint8_t(((x + y) & 1) ? (x * 7 + y) & 255 : 0);
    }
    st.BrushSize = 0;
    st.BrushOpacity = 255;
    const double commit = Median(3, [&] { RenderSegment(st, kRenderCommit, 0, 0, last, last); });
    std::printf("push_ms %.3f pop_ms %.3f commit_ms %.3f memcpy_ms %.3f redraw_ms %.3f\n", push[2] * 1e3,
                pop[2] * 1e3, commit * 1e3, copy * 1e3, redraw * 1e3);
    return 0;
}

// One stroke's release (its commit and undo record) and its undo on a
// picture held as the file host holds one: a large picture's image and
// preview share the host's pages until painted. The path is in image
// pixels; the brush is Size RADIUS at Step 15, as `set Size` and `set Step`
// make it.
int Release(const char* pathFile, float radius, int32_t size) {
    const auto path = ReadPath(pathFile);
    if (path.size() < 2) return 2;
    const CpuLevel cpu = ProbeLevel();
    RetainedCanvas canvas(kWindowW, kWindowH, cpu);
    PaintState st(cpu);
    Plane host[3];
    HoldAsTheFileHost(st, size, host,
                      [](int32_t x, int32_t y, int ch) { return uint8_t((x * 5 + y * 3 + ch * 40) & 255); });
    st.BrushSize = radius;
    st.StepAmount = 15;
    canvas.Redraw(st);
    st.Stroking = kTrue;
    StartStroke(st, path[0].first, path[0].second);
    std::vector<double> moves;
    for (size_t i = 1; i + 1 < path.size(); ++i) {
        const auto a = Clock::now();
        canvas.Show(st, CapturePoint(st, path[i].first, path[i].second, 1));
        moves.push_back(Seconds(a, Clock::now()) * 1e6);
    }
    auto a = Clock::now();
    canvas.Show(st, CommitStroke(st, path.back().first, path.back().second));
    const double release = Seconds(a, Clock::now());
    a = Clock::now();
    canvas.Show(st, PopUndo(st));
    const double undo = Seconds(a, Clock::now());
    std::printf("release_ms %.3f undo_ms %.3f move_p99_us %.2f move_max_us %.2f\n", release * 1e3, undo * 1e3,
                Percentile(moves, 0.99), *std::max_element(moves.begin(), moves.end()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "stroke" && (argc == 5 || argc == 6))
        return Stroke(argv[2], std::strtof(argv[3], nullptr), std::strtof(argv[4], nullptr),
                      argc == 6 ? std::atoi(argv[5]) : 2048);
    if (what == "redraw" && (argc == 4 || argc == 5))
        return RedrawAt(std::strtof(argv[2], nullptr), std::atoi(argv[3]),
                        argc == 5 ? std::atoi(argv[4]) : MachineBlitThreads());
    if (what == "maxzoom" && argc == 3) return MaxZoom(std::atoi(argv[2]));
    if (what == "undo" && argc == 3) return Undo(std::atoi(argv[2]));
    if (what == "release" && argc == 5)
        return Release(argv[2], std::strtof(argv[3], nullptr), std::atoi(argv[4]));
    std::fprintf(stderr,
                 "usage: perf_probe stroke PATHFILE RADIUS ZOOM [SIZE] | redraw ZOOM SIZE [THREADS] | maxzoom SIZE | undo SIZE | "
                 "release PATHFILE RADIUS SIZE\n");
    return 2;
}
