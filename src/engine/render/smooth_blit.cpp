#include "engine/render/smooth_blit.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core/band_workers.h"
#include "engine/render/blit_kernels.h"

namespace quillon {

namespace {

// A blit of this many pixels or more (source pixels, when reduced) is
// split among threads: a split costs tens of microseconds (waking a helper,
// each chunk's setup), as long as a quarter of this takes to blit at the
// cheapest zooms, so a stroke's small redraws stay on the caller. It goes in chunks
// of at least kChunkPixels and kChunkRows, a few per thread, so that a
// helper that wakes late leaves its share to the others.
constexpr int64_t kSplitPixels = int64_t(1) << 19;
constexpr int64_t kChunkPixels = int64_t(1) << 16;
constexpr int64_t kChunkRows = 16;
constexpr int kChunksPerThread = 2;

// For each output coordinate, the source indices it reads and their weights
// (summing to 256).
struct Taps {
    std::vector<int32_t> begin;  // per output coordinate, into index/weight; one extra at the end
    std::vector<int32_t> index;
    std::vector<int32_t> weight;
    // What they were made for: redraws of one view ask for the same again.
    int32_t out0 = 0, out1 = -1, limit = 0;
    double zoom = 0;
};

// Returns false when the taps were made for these arguments already.
bool BuildTaps(Taps& taps, int32_t out0, int32_t out1, double zoom, int32_t limit) {
    if (taps.out0 == out0 && taps.out1 == out1 && taps.zoom == zoom && taps.limit == limit) return false;
    taps.out0 = out0, taps.out1 = out1, taps.zoom = zoom, taps.limit = limit;
    taps.begin.clear();
    taps.index.clear();
    taps.weight.clear();
    auto add = [&](int64_t i, int32_t w) {
        taps.index.push_back(int32_t(std::clamp<int64_t>(i, 0, limit - 1)));
        taps.weight.push_back(w);
    };
    for (int32_t o = out0; o < out1; ++o) {
        taps.begin.push_back(int32_t(taps.index.size()));
        if (zoom == 1.0) {
            add(o, 256);
        } else if (zoom > 1.0) {
            // Nearest-pixel look with a soft edge one surface pixel wide:
            // crisp when enlarged, no uneven pixel widths at odd zooms.
            const double s = (o + 0.5) / zoom - 0.5;
            const double i0 = std::floor(s);
            const double f = std::clamp((s - i0 - 0.5) * zoom + 0.5, 0.0, 1.0);
            const int32_t w1 = int32_t(std::lround(f * 256));
            add(int64_t(i0), 256 - w1);
            add(int64_t(i0) + 1, w1);
        } else {
            // Reduced: average the source pixels the surface pixel covers.
            const double a = o / zoom, b = (o + 1) / zoom;
            const size_t first = taps.index.size();
            int32_t sum = 0;
            for (int64_t i = int64_t(std::floor(a)); i < b; ++i) {
                const double overlap = std::min(b, double(i + 1)) - std::max(a, double(i));
                const int32_t w = int32_t(std::lround(overlap * zoom * 256));
                // A tap that weighs nothing (a sliver at either end) is
                // left out, so that more columns share one tap count.
                if (w == 0) continue;
                add(i, w);
                sum += w;
            }
            // At a tiny zoom every tap may round to nothing: the first
            // takes the whole weight then.
            if (taps.index.size() == first) add(int64_t(std::floor(a)), 0);
            // Rounding slack goes to the heaviest tap so weights sum to 256.
            auto heaviest = std::max_element(taps.weight.begin() + first, taps.weight.end());
            *heaviest += 256 - sum;
        }
    }
    taps.begin.push_back(int32_t(taps.index.size()));
    return true;
}

// One channel of a row of sums reduced across: T taps per column on the
// consecutive sums from first[cx], weights T to a column.
template <int T>
void ReduceAcross(uint32_t* out, const uint16_t* p, const int32_t* first, const int32_t* weight, size_t n) {
    for (size_t cx = 0; cx < n; ++cx) {
        const uint16_t* s = p + first[cx];
        const int32_t* w = weight + cx * T;
        uint32_t v = 0;
#pragma GCC unroll 8
        for (int t = 0; t < T; ++t) v += uint32_t(w[t]) * s[t];
        out[cx] = v;
    }
}

// The same, when column cx's taps start at sum cx x T: every product first
// (the products loop), over the whole run (w in tap order), then each
// column's T added.
template <int T>
void ReduceStrided(uint32_t* __restrict out, const uint32_t* __restrict prod, size_t n) {
    for (size_t cx = 0; cx < n; ++cx) {
        uint32_t v = 0;
#pragma GCC unroll 8
        for (int t = 0; t < T; ++t) v += prod[cx * T + t];
        out[cx] = v;
    }
}

// Enlarged views whose weights are all multiples of 2^ex across and 2^ey
// down (every zoom in quarter steps, and the integer zooms), with ex >= 2 and
// ex + ey >= 8: the weights divided down fit signed bytes, and every sum
// fits 16 bits. With Gx = 256 >> ex and Gy = 256 >> ey, a source row across
// is h = a p + b q + r (a + b = Gx, at most 255 Gx + r), and an output row is
// (c h0 + d h1) >> k (c + d = Gy, at most 65280 + 128) with k = 16 - ex - ey
// and r = 2^(7 - ex), so that c r + d r = 2^(k - 1): the full sum
// (2^(ex + ey) (c (a p + b q) + d (...)) + 32768) >> 16, exactly.
//
// Lanes of a source row come in blocks of eight columns, as two vectors of
// 16-bit BGRX sums: columns 0, 1, 4, 5 and 2, 3, 6, 7, the order in which
// packing the two to bytes puts columns 0 to 7 in a row.
//
// A block whose columns read at most eight source pixels (zooms from about
// 1.15 up) loads them at once and picks each column's two dwords; otherwise
// (reduced zooms) each column pair loads its own four pixels, and the picks
// are byte shuffles of those.
//
// With AVX-512 a block is sixteen columns, each vector four pairs, and the
// block loads its sixteen pixels at once (zooms from about 1.07 up).
struct CoarsePlan {
    size_t blocks = 0;          // the last padded
    bool wide = false;          // AVX-512 blocks of sixteen columns
    bool perPair = false;       // four pixels loaded a column pair, not eight a block
    std::vector<int32_t> base;  // per block (or column pair): the first source pixel it loads
    std::vector<int32_t> kind;  // per block: its picks and weights, in the two tables below
    std::vector<Vec64> pick;    // per kind, two vectors: where each column's pixels p, q are
    std::vector<Vec64> weight;  // per kind, two vectors: a, b of each channel as signed bytes
    std::vector<Vec64> bytes;   // wide, per kind, two vectors: pick's bytes out of the planes' (see CoarseLanesBytes)
    bool pairBytes = false;     // wide, and each two blocks' columns read at most 32 pixels a plane
    // Wide, with blocks whose columns read more than sixteen pixels (reduced
    // zooms) but at most 32 a plane: each block's byte picks from its own
    // first pixel, and no dword picks.
    bool blockBytes = false;
    int ex = 0, ey = 0;

    // What the lane loops read of it.
    CoarseBlocks Blocks() const {
        return {blocks, ex, perPair, blockBytes, base.data(), kind.data(), pick.data(), weight.data(), bytes.data()};
    }
};

// The plan for columns reading pixel i0[cx] and its right neighbour with
// lane weights w (as EnlargeBlit lays them out); false when the weights are
// too fine or a block's columns read more than eight pixels. A wide plan
// whose blocks read more than sixteen pixels needs the byte picks (`bytes`:
// the level has the loop for them).
bool PlanCoarse(CoarsePlan& plan, bool wide, bool bytes, const std::vector<int32_t>& i0,
                const std::vector<uint16_t>& w, const Taps& rowTaps, size_t n) {
    uint32_t cols = 0, rows = 0;
    for (size_t cx = 0; cx < n; ++cx) cols |= uint32_t(w[cx * 8]) | w[cx * 8 + 4];
    for (int32_t v : rowTaps.weight) rows |= uint32_t(v);
    if (cols == 0 || rows == 0) return false;
    plan.ex = std::min(7, __builtin_ctz(cols));
    plan.ey = std::min(7, __builtin_ctz(rows));
    if (plan.ex < 2 || plan.ex + plan.ey < 8) return false;
    const size_t columns = wide ? 16 : 8, vec = columns * 4, rec = 2 * vec / 64;
    plan.wide = wide;
    plan.blocks = (n + columns - 1) / columns;
    // A block's pixels loaded at once will do when no block's columns reach
    // further.
    plan.perPair = false;
    for (size_t k = 0; k < plan.blocks && !plan.perPair; ++k)
        plan.perPair = i0[std::min(k * columns + columns - 1, n - 1)] - i0[k * columns] > int32_t(columns) - 2;
    plan.blockBytes = false;
    if (plan.perPair && wide) {
        if (!bytes) return false;
        plan.perPair = false;
        plan.blockBytes = true;
    }
    plan.base.resize(plan.perPair ? plan.blocks * 4 : plan.blocks);
    plan.kind.resize(plan.blocks);
    plan.pick.clear();
    plan.weight.clear();
    plan.bytes.clear();
    plan.pairBytes = wide && !plan.blockBytes;
    for (size_t k = 0; k < plan.blocks; ++k) {
        Vec64 pick[2] = {}, weight[2] = {}, bytes[2] = {};
        // Offsets run across both vectors of each pair: bytes of the arrays.
        uint8_t* const pickAt = reinterpret_cast<uint8_t*>(pick);
        uint8_t* const weightAt = reinterpret_cast<uint8_t*>(weight);
        uint8_t* const bytesAt = reinterpret_cast<uint8_t*>(bytes);
        for (size_t j = 0; j < columns; ++j) {
            // Columns past the row repeat its last, weighted nothing.
            const size_t cx = k * columns + j, c = std::min(cx, n - 1);
            // Columns 0, 1, 4, 5, ... in the first vector, 2, 3, 6, 7, ... in
            // the second, a pair to a 128-bit half; eight pick and eight
            // weight bytes a column.
            const size_t at = ((j >> 1) & 1) * vec + (j >> 2) * 16 + (j & 1) * 8;
            if (plan.perPair) {
                // Pair j / 2 loads four pixels from its first column's p.
                if (j % 2 == 0) plan.base[k * 4 + j / 2] = i0[c];
                const int32_t d = i0[c] - plan.base[k * 4 + j / 2];
                if (d < 0 || d > 2) return false;
                uint8_t* pk = pickAt + at;
                for (int ch = 0; ch < 4; ++ch)
                    pk[2 * ch] = uint8_t(4 * d + ch), pk[2 * ch + 1] = uint8_t(4 * d + 4 + ch);
            } else {
                // Two dwords (p, q) of the block's pixels.
                if (j == 0) plan.base[k] = i0[c];
                const int32_t r = i0[c] - plan.base[k], pq[2] = {r, r + 1};
                std::memcpy(pickAt + at, pq, 8);
                // The same bytes out of 32 of each plane from the first
                // pixel of the block's pair (blocks 0 and 1, 2 and 3, ...),
                // or of the block itself: B, G, R and then 255s for X.
                const int32_t e0 = plan.blockBytes ? r : plan.base[k] - plan.base[k & ~size_t(1)] + r;
                plan.pairBytes = plan.pairBytes && e0 + 1 < 32;
                if (plan.blockBytes && e0 + 1 >= 32) return false;
                for (int ch = 0; ch < 4; ++ch)
                    for (int e = 0; e < 2; ++e)
                        bytesAt[at + 2 * ch + e] = uint8_t(ch < 3 ? 32 * ch + ((e0 + e) & 31) : 96);
            }
            const uint16_t a = cx < n ? w[c * 8] : 0, b = cx < n ? w[c * 8 + 4] : 0;
            uint8_t* wt = weightAt + at;
            for (int ch = 0; ch < 4; ++ch) wt[2 * ch] = uint8_t(a >> plan.ex), wt[2 * ch + 1] = uint8_t(b >> plan.ex);
        }
        // Blocks repeat a few kinds at a zoom in quarter steps: one table
        // entry each keeps the tables in the first-level cache.
        const size_t kinds = plan.pick.size() / rec;
        size_t u = 0;
        while (u < kinds && u < 64 &&
               (std::memcmp(plan.pick[u * rec].b, pick, rec * 64) != 0 ||
                std::memcmp(plan.weight[u * rec].b, weight, rec * 64) != 0 ||
                std::memcmp(plan.bytes[u * rec].b, bytes, rec * 64) != 0))
            ++u;
        if (u == kinds || u == 64) {
            u = kinds;
            plan.pick.insert(plan.pick.end(), pick, pick + rec);
            plan.weight.insert(plan.weight.end(), weight, weight + rec);
            plan.bytes.insert(plan.bytes.end(), bytes, bytes + rec);
        }
        plan.kind[k] = int32_t(u);
    }
    return true;
}

// A coordinate's taps that weigh something as a first source pixel and
// the weights of it and the two after it; false when they reach further,
// or do not total 256.
bool NeighbourTaps(const Taps& taps, size_t o, int32_t& first, int32_t (&w)[3], int& count) {
    first = 0, count = 0, w[0] = w[1] = w[2] = 0;
    int32_t total = 0;
    for (int32_t j = taps.begin[o]; j < taps.begin[o + 1]; ++j) {
        if (taps.weight[j] == 0) continue;
        if (count == 0) first = taps.index[j], count = 1;
        const int32_t t = taps.index[j] - first;
        if (t < 0 || t > 2) return false;
        w[t] += taps.weight[j];
        total += taps.weight[j];
        count = std::max(count, int(t) + 1);
    }
    return count > 0 && total == 256;
}

// An output row's source rows: from `first`, `count` of them weighted w.
struct FineRowTaps {
    int32_t first = 0, w[3] = {};
    int count = 0;
    bool operator==(const FineRowTaps&) const = default;
};

// Views whose every column and row reads at most three neighbouring source
// pixels, with weights too fine for the coarse loops (zooms off the quarter
// steps, from about 0.52 up): a source row is weighted across once into
// 16-bit lanes, and an output row sums its source rows' lanes. The lanes of
// a block of 32 columns are picked from 64 source pixels from the block's
// base, so no block may reach further. Columns lie in a block in the order
// in which unpacking to pixels leaves them in a row: word w of a 128-bit
// half's eight holds column 4 half + w for w < 4, and 16 + 4 half + w - 4
// for the rest.
struct FinePlan {
    // The column taps it was made for.
    int32_t out0 = 0, out1 = -1, limit = 0;
    double zoom = 0;
    bool fits = false;
    int taps = 2;
    size_t blocks = 0;
    std::vector<int32_t> base;
    std::vector<Vec64> plan;      // per block, `taps` vectors: see FineBlocks
    std::vector<Vec64> lanes[3];  // the live source rows' lanes, by row mod 3
    std::vector<FineRowTaps> rows;
    FineBlocks Blocks() const { return {blocks, taps, base.data(), plan.data()}; }
};

bool PlanFine(FinePlan& f, const Taps& cols) {
    const size_t n = cols.begin.size() - 1;
    std::vector<int32_t> first(n), weight(n * 3);
    std::vector<int> count(n);
    int reach = 1;
    for (size_t cx = 0; cx < n; ++cx) {
        int32_t w[3];
        if (!NeighbourTaps(cols, cx, first[cx], w, count[cx])) return false;
        std::copy(w, w + 3, weight.begin() + std::ptrdiff_t(cx * 3));
        reach = std::max(reach, count[cx]);
    }
    f.taps = std::max(reach, 2);
    const size_t taps = size_t(f.taps);
    f.blocks = (n + 31) / 32;
    f.base.resize(f.blocks);
    f.plan.assign(f.blocks * taps, Vec64{});
    for (size_t k = 0; k < f.blocks; ++k) {
        int32_t base = first[k * 32];
        for (size_t cx = k * 32; cx < std::min(n, k * 32 + 32); ++cx) base = std::min(base, first[cx]);
        f.base[k] = base;
        for (size_t w = 0; w < 32; ++w) {
            const size_t cx = k * 32 + ((w & 4) ? 16 : 0) + 4 * (w >> 3) + (w & 3);
            if (cx >= n) continue;  // picks the base, weighted nothing
            const int32_t at = first[cx] - base;
            if (at + count[cx] > 64) return false;
            const uint16_t words[3] = {uint16_t(at), uint16_t(weight[cx * 3 + 1]), uint16_t(weight[cx * 3 + 2])};
            for (size_t t = 0; t < taps; ++t) std::memcpy(f.plan[k * taps + t].b + 2 * w, &words[t], 2);
        }
    }
    return true;
}

constexpr const BlitKernels* kBlitByLevel[kCpuLevelCount] = {
#if defined(QUILLON_X86_LEVELS)
    &kBlitPlain, &kBlitSse2, &kBlitAvx2, &kBlitAvx512, &kBlitVbmi};
#else
    &kBlitPlain, nullptr, nullptr, nullptr, nullptr};
#endif

}  // namespace

BlitKernels BlitKernelsAt(CpuLevel level) { return KernelsAt(level, kBlitByLevel); }

// What the blit keeps between redraws: its loops, and each road's taps,
// plans and rows (redraws of one view ask for the same again).
struct BlitScratch::Parts {
    BlitKernels k;
    struct Enlarge {
        Taps colTaps, rowTaps;
        // The coarse plan made for these taps serves again until they change.
        bool planned = false, planFits = false;
        // What the plan was made for besides the columns: the rows' weights'
        // power of two, and whether every pixel was a source pixel whole.
        int planEy = -1;
        bool planWhole = false;
        bool paired = false;  // every column a pixel and its right neighbour
        CoarsePlan plan;
        std::vector<int32_t> i0, i1;
        std::vector<uint16_t> w;
        std::vector<uint16_t> lanes[2];
        std::vector<Vec64> coarseLanes[2];
        std::vector<uint32_t> pixels;
        std::vector<int32_t> first, pick;
    } enlarge;
    struct Reduce {
        Taps colTaps, rowTaps;
        std::vector<int32_t> first, idx;
        std::vector<uint16_t> inOrder;
        std::vector<uint32_t> prod;
        std::vector<uint8_t> means;
        std::vector<int16_t> win;
        std::vector<int32_t> winFirst;
        std::vector<uint16_t> down;
        std::vector<uint32_t> across;
    } reduce;
    FinePlan fine;
};

BlitScratch::BlitScratch(CpuLevel level, int threads) : level_(level), threads_(std::clamp(threads, 1, 64)) {
    parts(0);
}

BlitScratch::Parts& BlitScratch::parts(int worker) {
    if (size_t(worker) >= parts_.size()) parts_.resize(size_t(worker) + 1);
    if (!parts_[size_t(worker)]) {
        parts_[size_t(worker)] = std::make_unique<Parts>();
        parts_[size_t(worker)]->k = BlitKernelsAt(level_);
    }
    return *parts_[size_t(worker)];
}

bool BlitScratch::SkipSplit() {
    if (skipSplits_ == 0) return false;
    --skipSplits_;
    return true;
}

void BlitScratch::SplitWent(bool heldUp) { skipSplits_ = heldUp ? kSplitsSkipped : 0; }

BandWorkers& BlitScratch::workers() {
    if (!workers_) workers_ = std::make_unique<BandWorkers>(threads_ - 1);
    return *workers_;
}

BlitScratch::~BlitScratch() = default;
BlitScratch::BlitScratch(BlitScratch&&) noexcept = default;
BlitScratch& BlitScratch::operator=(BlitScratch&&) noexcept = default;

int MachineBlitThreads() { return int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)); }

namespace {

using Enlarge = BlitScratch::Parts::Enlarge;
using Reduce = BlitScratch::Parts::Reduce;

// The fine road (see FinePlan), or -1 when the view or the level does not
// allow it. The taps are the view's, made already. With `ex` (and `ey`) of
// a coarse plan the road sums as the coarse loops do (fineLanesCoarse).
template <typename At>
int32_t FineBlit(const BlitKernels& k, FinePlan& f, const Taps& colTaps, const Taps& rowTaps, const uint8_t* planeR,
                 const uint8_t* planeG, const uint8_t* planeB, At at, int64_t X0, int64_t X1, int64_t Y0, int64_t Y1,
                 int32_t planeWidth, int ex = -1, int ey = 0) {
    const bool coarse = ex >= 0;
    if (coarse ? !k.fineLanesCoarse || !k.fineRowCoarse : !k.fineLanes || !k.fineRow) return -1;
    if (f.out0 != colTaps.out0 || f.out1 != colTaps.out1 || f.zoom != colTaps.zoom || f.limit != colTaps.limit) {
        f.out0 = colTaps.out0, f.out1 = colTaps.out1, f.zoom = colTaps.zoom, f.limit = colTaps.limit;
        f.fits = PlanFine(f, colTaps);
    }
    if (!f.fits || (coarse && f.taps > 2)) return -1;
    // Each output row's source rows, made before anything is written.
    std::vector<FineRowTaps>& rows = f.rows;
    rows.resize(rowTaps.begin.size() - 1);
    for (size_t ry = 0; ry < rows.size(); ++ry)
        if (!NeighbourTaps(rowTaps, ry, rows[ry].first, rows[ry].w, rows[ry].count) || (coarse && rows[ry].count > 2))
            return -1;
    const size_t n = size_t(X1 - X0), stride = size_t(planeWidth);
    for (auto& l : f.lanes)
        if (l.size() < f.blocks * 3) l.resize(f.blocks * 3);
    const FineBlocks blocks = f.Blocks();
    int32_t laneRow[3] = {-1, -1, -1};
    // An output row's source rows are neighbours: no two share a slot.
    auto lanes = [&](int32_t index) {
        const size_t j = size_t(index) % 3;
        uint16_t* h = reinterpret_cast<uint16_t*>(f.lanes[j].data());
        if (laneRow[j] != index) {
            laneRow[j] = index;
            const size_t src = size_t(index) * stride;
            if (coarse)
                k.fineLanesCoarse(h, planeR + src, planeG + src, planeB + src, stride, blocks, ex);
            else
                k.fineLanes(h, planeR + src, planeG + src, planeB + src, stride, blocks);
        }
        return h;
    };
    // A redraw larger than the second-level cache is written past the caches
    // (an output row repeated is then made again, not copied back).
    const bool stream = n * size_t(Y1 - Y0) * 4 >= (size_t(2) << 20) && k.streamFence;
    for (int64_t Y = Y0; Y < Y1; ++Y) {
        const FineRowTaps& r = rows[size_t(Y - Y0)];
        // The rows and weights of the row above (most rows of an enlarged
        // pixel): that row again.
        if (Y > Y0 && !stream && r == rows[size_t(Y - Y0 - 1)]) {
            std::memcpy(at(X0, Y), at(X0, Y - 1), n * 4);
            continue;
        }
        const uint16_t* h0 = lanes(r.first);
        const uint16_t* h1 = r.count > 1 ? lanes(r.first + 1) : nullptr;
        if (coarse) {
            // A row of one source row weighs it 2^(8 - ey): a shift alone.
            k.fineRowCoarse(at(X0, Y), h0, h1, int16_t(r.w[0] >> ey), int16_t(r.w[1] >> ey),
                            h1 ? 16 - ex - ey : 8 - ex, n, stream);
            continue;
        }
        const uint16_t* h2 = r.count > 2 ? lanes(r.first + 2) : nullptr;
        k.fineRow(at(X0, Y), h0, h1, h2, uint16_t(r.w[1]), uint16_t(r.w[2]), n, stream);
    }
    if (stream) k.streamFence();
    return int32_t((X1 - X0) * (Y1 - Y0));
}

// Enlarged: each source row is scaled across once into BGRX lanes of 16-bit
// sums (the X lane set so that it rounds to 255), and each output row blends
// its one or two source rows' lanes straight into the surface. The integer
// sums are those of every tap pair per pixel, so the output is too.
//
// Reduced views whose columns and rows each read one pixel or two
// neighbours (zooms from 0.5 up) take the same road when the level has a
// loop of its own for them (`ownLoopOnly`); otherwise -1 tells the caller
// to reduce.
template <typename At>
int32_t EnlargeBlit(const BlitKernels& k, Enlarge& s, FinePlan& fine, const uint8_t* planeR, const uint8_t* planeG,
                    const uint8_t* planeB, At at, int64_t X0, int64_t X1, int64_t Y0, int64_t Y1, int32_t planeWidth,
                    int32_t planeHeight, double z, bool ownLoopOnly = false) {
    Taps& colTaps = s.colTaps;
    Taps& rowTaps = s.rowTaps;
    const bool newCols = BuildTaps(colTaps, int32_t(X0), int32_t(X1), z, planeWidth);
    BuildTaps(rowTaps, int32_t(Y0), int32_t(Y1), z, planeHeight);
    const size_t n = size_t(X1 - X0);
    // A coordinate's taps as one pixel or a pixel and its right neighbour:
    // two taps on one pixel (an edge) have it weighted whole, and a neighbour
    // weighted nothing. False for more taps, or two apart.
    auto twoTaps = [](const Taps& taps, size_t o, int32_t& i, int32_t& a, int32_t& b) {
        const int32_t j = taps.begin[o], count = taps.begin[o + 1] - j;
        i = taps.index[j], a = taps.weight[j], b = 0;
        if (count == 1) return true;
        if (count != 2) return false;
        if (taps.index[j + 1] == i) a += taps.weight[j + 1];
        else b = taps.weight[j + 1];
        return taps.index[j + 1] - i <= 1;
    };
    // Per column: its two source pixels and their weights (four of each, one
    // per lane), once per view's columns (made whole before anything may
    // return, as the next call with these columns takes them as made).
    std::vector<int32_t>& i0 = s.i0;
    std::vector<int32_t>& i1 = s.i1;
    std::vector<uint16_t>& w = s.w;
    if (newCols) {
        i0.resize(n), i1.resize(n), w.resize(n * 8);
        s.paired = true;
        for (size_t cx = 0; cx < n; ++cx) {
            int32_t a, b;
            s.paired = twoTaps(colTaps, cx, i0[cx], a, b) && s.paired;
            i1[cx] = colTaps.index[colTaps.begin[cx + 1] - 1];
            for (int j = 0; j < 4; ++j) w[cx * 8 + j] = uint16_t(a), w[cx * 8 + 4 + j] = uint16_t(b);
        }
    }
    const bool paired = s.paired;
    if (ownLoopOnly) {
        if (!paired) return -1;
        for (size_t ry = 0; ry + 1 < rowTaps.begin.size(); ++ry) {
            int32_t i, a, b;
            if (!twoTaps(rowTaps, ry, i, a, b)) return -1;
        }
    }
    // Every column and row one source pixel whole (the integer zooms): an
    // output row is its source row's pixels picked out.
    bool whole = k.pickRow && paired;
    for (int32_t v : rowTaps.weight) whole = whole && (v == 0 || v == 256);
    if (whole) {
        s.first.resize((n + 7) / 8);
        s.pick.assign(s.first.size() * 8, 0);
        for (size_t cx = 0; cx < n && whole; ++cx) {
            const uint16_t a = w[cx * 8];
            const int32_t i = a == 256 ? i0[cx] : i0[cx] + 1;
            if (cx % 8 == 0) s.first[cx / 8] = i;
            s.pick[cx] = i - s.first[cx / 8];
            whole = (a == 0 || a == 256) && s.pick[cx] >= 0 && s.pick[cx] < 8;
        }
    }
    CoarsePlan& plan = s.plan;
    const bool wideLoops = k.coarseLanesWide && k.coarseRowWide;
    // The plan reads the rows only for their weights' power of two: the
    // same view's other rows (a chunk of a split redraw) keep it.
    uint32_t rowBits = 0;
    for (int32_t v : rowTaps.weight) rowBits |= uint32_t(v);
    const int ey = rowBits ? std::min(7, __builtin_ctz(rowBits)) : -1;
    if (newCols || ey != s.planEy || whole != s.planWhole) s.planFits = false;
    s.planEy = ey, s.planWhole = whole;
    if (!s.planFits)
        s.planned = !whole && k.coarseLanes && k.coarseRow && paired &&
                    ((wideLoops && PlanCoarse(plan, true, k.coarseLanesBytes != nullptr, i0, w, rowTaps, n)) ||
                     PlanCoarse(plan, false, false, i0, w, rowTaps, n));
    s.planFits = true;
    const bool coarse = s.planned;
    // Coarse weights where the level sums them on the fine road (planar
    // lanes, no X), or weights too fine for the coarse loops.
    if (!whole)
        if (const int32_t done = FineBlit(k, fine, colTaps, rowTaps, planeR, planeG, planeB, at, X0, X1, Y0, Y1,
                                          planeWidth, coarse ? plan.ex : -1, plan.ey);
            done >= 0)
            return done;
    // Weights too fine for the coarse loops: the pairs' lanes still sum each
    // column's two taps once per source row, fewer products than reducing.
    if (ownLoopOnly && !whole && !coarse && !(paired && k.pairLanes)) return -1;
    // The two live source rows' lanes, by the parity of the row: an output
    // row reads two neighbouring rows (or one), so neither evicts the other.
    int32_t laneRow[2] = {-1, -1};
    for (auto& l : s.lanes)
        if (l.size() < n * 4) l.resize(n * 4);
    // The source columns read: only those are interleaved.
    const size_t used0 = size_t(*std::min_element(i0.begin(), i0.end()));
    const size_t used1 = std::min(size_t(*std::max_element(i1.begin(), i1.end())) + 1, size_t(planeWidth));
    // Pixels to spare past the row: the neighbour weighted nothing, and the
    // loads of four, eight and sixteen pixels below.
    std::vector<uint32_t>& pixels = s.pixels;
    pixels.assign(size_t(planeWidth) + 16, 0);
    const size_t stride = size_t(planeWidth);
    // A redraw larger than the second-level cache is written past the caches
    // (an output row repeated is then made again, not copied back).
    const bool stream = coarse && plan.wide && n * size_t(Y1 - Y0) * 4 >= (size_t(2) << 20);
    const bool bytePicks = coarse && plan.wide && (plan.pairBytes || plan.blockBytes) && k.coarseLanesBytes;
    const CoarseBlocks blocks = plan.Blocks();
    const size_t laneVecs = coarse ? plan.blocks * (plan.wide ? 2 : 1) : 0;
    for (auto& l : s.coarseLanes)
        if (l.size() < laneVecs) l.resize(laneVecs);
    // The row as BGRX pixels, so that a column loads its two pixels at once;
    // X is 255, whose sum 65280 rounds to 255.
    auto interleaved = [&](int32_t index) {
        const size_t src = size_t(index) * stride;
        k.interleave(reinterpret_cast<uint8_t*>(pixels.data() + used0), planeR + src + used0, planeG + src + used0,
                     planeB + src + used0, used1 - used0);
        return pixels.data();
    };
    auto rowCoarse = [&](int32_t index) -> const Vec64* {
        const int j = index & 1;
        Vec64* h = s.coarseLanes[j].data();
        if (laneRow[j] == index) return h;
        laneRow[j] = index;
        if (bytePicks) {
            const size_t src = size_t(index) * stride;
            k.coarseLanesBytes(h, planeR + src, planeG + src, planeB + src, stride, blocks);
        } else {
            (plan.wide ? k.coarseLanesWide : k.coarseLanes)(h, interleaved(index), blocks);
        }
        return h;
    };
    auto rowLanes = [&](int32_t index) -> const uint16_t* {
        const int j = index & 1;
        uint16_t* h = s.lanes[j].data();
        if (laneRow[j] == index) return h;
        laneRow[j] = index;
        const uint32_t* px = interleaved(index);
        const uint16_t* wt = w.data();
        if (paired && k.pairLanes) {
            k.pairLanes(h, px, i0.data(), wt, n);
            return h;
        }
        for (size_t cx = 0; cx < n; ++cx) {
            const uint32_t p = px[i0[cx]], q = px[i1[cx]];
            for (int c = 0; c < 4; ++c)
                h[cx * 4 + c] =
                    uint16_t(wt[cx * 8 + c] * (p >> (8 * c) & 255) + wt[cx * 8 + 4 + c] * (q >> (8 * c) & 255));
        }
        return h;
    };
    // An output row whose source rows and weights are those of the row above
    // (most rows of an enlarged pixel) is that row again.
    int32_t prev0 = -1, prev1 = -1;
    uint16_t prevW0 = 0, prevW1 = 0;
    for (int64_t Y = Y0; Y < Y1; ++Y) {
        int32_t s0, wa, wb;
        twoTaps(rowTaps, size_t(Y - Y0), s0, wa, wb);
        int32_t s1 = s0 + 1;
        uint16_t v0 = uint16_t(wa), v1 = uint16_t(wb);
        // Only taps that weigh something are read.
        if (v0 == 0) s0 = s1, v0 = v1, v1 = 0;
        if (v1 == 0) s1 = -1;
        if (Y > Y0 && s0 == prev0 && s1 == prev1 && v0 == prevW0 && v1 == prevW1 && !stream) {
            std::memcpy(at(X0, Y), at(X0, Y - 1), n * 4);
            continue;
        }
        prev0 = s0, prev1 = s1, prevW0 = v0, prevW1 = v1;
        if (whole) {
            k.pickRow(at(X0, Y), interleaved(s0), s.first.data(), s.pick.data(), n);
            continue;
        }
        if (coarse) {
            const Vec64* a = rowCoarse(s0);
            const Vec64* b = s1 < 0 ? nullptr : rowCoarse(s1);
            const int16_t c = int16_t(v0 >> plan.ey), d = int16_t(v1 >> plan.ey);
            // A row of one source row weighs it Gy = 2^(8 - ey): a shift alone.
            const int shift = b ? 16 - plan.ex - plan.ey : 8 - plan.ex;
            if (plan.wide)
                k.coarseRowWide(at(X0, Y), a, b, c, d, shift, n, stream);
            else
                k.coarseRow(at(X0, Y), a, b, c, d, shift, plan.blocks, n);
            continue;
        }
        const uint16_t* a = rowLanes(s0);
        if (s1 < 0)
            k.roundRow(at(X0, Y), a, n * 4);
        else
            k.blendRows(at(X0, Y), a, rowLanes(s1), v0, v1, n * 4);
    }
    // The streamed lines reach memory before anyone reads the surface.
    if (stream) k.streamFence();
    return int32_t((X1 - X0) * (Y1 - Y0));
}

// Reduced output row ry's source rows summed down into the three rows of m
// sums at down (columns from lo) in one pass, when its weights allow (see
// the accumulatePairs loop); false otherwise.
bool RowPairs(const BlitKernels& k, const Taps& rowTaps, int64_t ry, size_t stride, int32_t lo,
              const uint8_t* planeR, const uint8_t* planeG, const uint8_t* planeB, uint16_t* down, size_t m,
              int32_t planeHeight) {
    int32_t index[16], weight[16];
    int count = 0;
    uint32_t all = 0;
    for (int32_t j = rowTaps.begin[ry]; j < rowTaps.begin[ry + 1]; ++j) {
        if (rowTaps.weight[j] == 0) continue;
        if (count == 16) return false;
        index[count] = rowTaps.index[j], weight[count] = rowTaps.weight[j];
        all |= uint32_t(weight[count++]);
    }
    if (count == 0) return false;
    const int shift = __builtin_ctz(all);
    // An odd row out is paired with itself, weighted nothing.
    if (count & 1) index[count] = index[count - 1], weight[count++] = 0;
    uint16_t wpair[8];
    for (int p = 0; p < count / 2; ++p) {
        const int32_t a = weight[2 * p] >> shift, b = weight[2 * p + 1] >> shift;
        if (a > 127 || b > 127 || a + b > 128) return false;
        wpair[p] = uint16_t(a | b << 8);
    }
    // The source rows of the output row after next follow these: fetched
    // meanwhile, unless that would reach past the plane.
    const int32_t span = index[count - 1] - index[0] + 1;
    const size_t ahead = index[count - 1] + 3 * span < planeHeight ? size_t(2 * span) * stride : 0;
    const uint8_t* planes[3] = {planeR, planeG, planeB};
    for (int c = 0; c < 3; ++c) {
        const uint8_t* rows[16];
        for (int r = 0; r < count; ++r) rows[r] = planes[c] + size_t(index[r]) * stride + size_t(lo);
        k.accumulatePairs(down + size_t(c) * m, rows, wpair, count / 2, shift, m, ahead);
    }
    return true;
}

}  // namespace

int32_t q_smoothblit(BlitScratch& scratch, const uint8_t* planeR, const uint8_t* planeG, const uint8_t* planeB,
                     uint8_t* surface, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     int32_t planeWidth, int32_t planeHeight, int32_t zw, int32_t zh,
                     int32_t rowLength, float zoom) {
    return q_smoothblit(scratch, planeR, planeG, planeB, surface, x1, y1, x2, y2, planeWidth, planeHeight, zw, zh,
                        rowLength, rowLength, zh, 0, 0, zoom);
}

namespace {

// The zoomed columns [X0, X1) of rows [Y0, Y1), with a band's own parts.
int32_t BlitRows(BlitScratch::Parts& parts, const uint8_t* planeR, const uint8_t* planeG, const uint8_t* planeB,
                 uint8_t* surface, int32_t planeWidth, int32_t planeHeight, int32_t rowLength, int64_t originX,
                 int64_t originY, double z, int64_t X0, int64_t X1, int64_t Y0, int64_t Y1) {
    const BlitKernels& k = parts.k;
    // Surface address of zoomed pixel (X, Y).
    auto at = [&](int64_t X, int64_t Y) {
        return surface + (size_t(Y - originY) * size_t(rowLength) + size_t(X - originX)) * 4;
    };

    const size_t stride = size_t(planeWidth);
    if (z == 1.0) {
        // Columns past the plane's last repeat it; the rest is interleaved.
        const int64_t inside = std::max(X0, std::min<int64_t>(X1, planeWidth));
        for (int64_t Y = Y0; Y < Y1; ++Y) {
            const size_t row = size_t(std::min<int64_t>(Y, planeHeight - 1)) * stride;
            const uint8_t* r = planeR + row;
            const uint8_t* g = planeG + row;
            const uint8_t* b = planeB + row;
            uint8_t* out = at(X0, Y);
            if (inside > X0) k.interleave(out, r + X0, g + X0, b + X0, size_t(inside - X0));
            const int32_t last = planeWidth - 1;
            for (int64_t X = inside; X < X1; ++X) {
                const uint32_t px =
                    uint32_t(b[last]) | uint32_t(g[last]) << 8 | uint32_t(r[last]) << 16 | 0xFF000000u;
                std::memcpy(out + size_t(X - X0) * 4, &px, 4);
            }
        }
        return int32_t((X1 - X0) * (Y1 - Y0));
    }

    if (z > 1.0)
        return EnlargeBlit(k, parts.enlarge, parts.fine, planeR, planeG, planeB, at, X0, X1, Y0, Y1, planeWidth,
                           planeHeight, z);

    // Reduced, and separable: each output row first sums its source rows
    // down, in place along the rows (a fixed weight per source row, so whole
    // rows at a time), then sums those across for its columns. The integer
    // sums are the same as summing every tap pair per pixel, so the output
    // is too.
    Reduce& s = parts.reduce;
    Taps& colTaps = s.colTaps;
    Taps& rowTaps = s.rowTaps;
    BuildTaps(colTaps, int32_t(X0), int32_t(X1), z, planeWidth);
    BuildTaps(rowTaps, int32_t(Y0), int32_t(Y1), z, planeHeight);
    const size_t n = size_t(X1 - X0);
    // The source columns read, and their offsets from the first of them.
    const int32_t lo = colTaps.index.front(), hi = colTaps.index.back();
    const size_t m = size_t(hi - lo + 1);
    std::vector<int32_t>& first = s.first;
    std::vector<int32_t>& idx = s.idx;
    idx.resize(colTaps.index.size());
    for (size_t j = 0; j < idx.size(); ++j) idx[j] = colTaps.index[j] - lo;
    // The common case of a fixed tap count (2 to 8) on consecutive source
    // pixels: `uniform` is that count, 0 otherwise.
    int32_t uniform = colTaps.begin[1] - colTaps.begin[0];
    first.resize(n);
    for (size_t cx = 0; cx < n && uniform > 0; ++cx) {
        const int32_t j0 = colTaps.begin[cx];
        if (colTaps.begin[cx + 1] - j0 != uniform) uniform = 0;
        first[cx] = idx[j0];
        for (int32_t t = 1; t < uniform; ++t)
            if (idx[j0 + t] != first[cx] + t) uniform = 0;
    }
    if (uniform < 2 || uniform > 8) uniform = 0;
    // Taps at a fixed stride of `uniform` (a zoom of 1 / uniform): their
    // weights laid out tap by tap.
    bool strided = uniform > 0;
    for (size_t cx = 0; cx < n && strided; ++cx) strided = first[cx] == first[0] + int32_t(cx) * uniform;
    std::vector<uint16_t>& inOrder = s.inOrder;
    std::vector<uint32_t>& prod = s.prod;
    if (strided) {
        inOrder.resize(n * size_t(uniform));
        for (size_t j = 0; j < inOrder.size(); ++j) inOrder[j] = uint16_t(colTaps.weight[j]);
        if (uniform > 2) prod.resize(inOrder.size());
    }
    // Halved with every weight 128 (a zoom of 0.5): each output row is the
    // rounded means of two source rows' 2 x 2 squares.
    bool halved = k.halveRow && strided && uniform == 2;
    for (size_t j = 0; j < inOrder.size() && halved; ++j) halved = inOrder[j] == 128;
    for (int32_t v : rowTaps.weight) halved = halved && (v == 0 || v == 128);
    if (halved) {
        std::vector<uint8_t>& means = s.means;
        means.resize(n * 3);
        const size_t x = size_t(lo) + size_t(first[0]);
        for (int64_t Y = Y0; Y < Y1; ++Y) {
            int32_t rows[2] = {0, 0}, count = 0;
            const int64_t ry = Y - Y0;
            for (int32_t j = rowTaps.begin[ry]; j < rowTaps.begin[ry + 1]; ++j)
                if (rowTaps.weight[j] != 0 && count < 2) rows[count++] = rowTaps.index[j];
            if (count == 1) rows[1] = rows[0];  // weights 128 and 128 on one clamped row
            // The next output row's source rows are the two below these.
            const size_t ahead = rows[1] + 2 < planeHeight ? 2 * stride : 0;
            const uint8_t* planes[3] = {planeR, planeG, planeB};
            for (int c = 0; c < 3; ++c)
                k.halveRow(means.data() + size_t(c) * n, planes[c] + size_t(rows[0]) * stride + x,
                           planes[c] + size_t(rows[1]) * stride + x, n, ahead);
            k.interleave(at(X0, Y), means.data(), means.data() + n, means.data() + 2 * n, n);
        }
        return int32_t((X1 - X0) * (Y1 - Y0));
    }
    // One pixel or two neighbours a column and a row, with coarse weights
    // (a zoom of 0.75): the enlarged road's loop, where the level has one.
    if (const int32_t done = EnlargeBlit(k, parts.enlarge, parts.fine, planeR, planeG, planeB, at, X0, X1, Y0, Y1,
                                         planeWidth, planeHeight, z, true);
        done >= 0)
        return done;
    // Three taps a column or row (zooms from about 0.52 up): the fine road.
    if (const int32_t done =
            FineBlit(k, parts.fine, colTaps, rowTaps, planeR, planeG, planeB, at, X0, X1, Y0, Y1, planeWidth);
        done >= 0)
        return done;
    // At most eight taps a column on consecutive source pixels (other than
    // strided pairs, which reduceHalf sums faster): each column's weights as
    // a window of eight from its first tap, the sums past its taps weighted
    // nothing.
    std::vector<int16_t>& win = s.win;
    std::vector<int32_t>& winFirst = s.winFirst;
    bool windows = k.acrossWindows && !(strided && uniform == 2);
    if (windows) {
        win.assign(n * 8, 0);
        winFirst.resize(n);
        for (size_t cx = 0; cx < n && windows; ++cx) {
            const int32_t j0 = colTaps.begin[cx], count = colTaps.begin[cx + 1] - j0;
            winFirst[cx] = idx[size_t(j0)];
            windows = count <= 8;
            for (int32_t t = 0; t < count && windows; ++t) {
                windows = idx[size_t(j0 + t)] == winFirst[cx] + t;
                win[cx * 8 + size_t(t)] = int16_t(colTaps.weight[size_t(j0 + t)]);
            }
        }
    }
    std::vector<uint16_t>& down = s.down;
    std::vector<uint32_t>& across = s.across;
    // Eight sums to spare past the last channel's row, for the windows.
    if (down.size() < m * 3 + 8) down.resize(m * 3 + 8);
    if (across.size() < n * 3) across.resize(n * 3);
    const int32_t* wt = colTaps.weight.data();
    for (int64_t Y = Y0; Y < Y1; ++Y) {
        const int64_t ry = Y - Y0;
        // The source rows that weigh something, two at a time.
        bool firstTap = true;
        int32_t t0 = rowTaps.begin[ry];
        const int32_t end = rowTaps.begin[ry + 1];
        auto next = [&]() {
            while (t0 < end && rowTaps.weight[t0] == 0) ++t0;
            return t0 < end ? t0++ : -1;
        };
        if (k.accumulatePairs &&
            RowPairs(k, rowTaps, ry, stride, lo, planeR, planeG, planeB, down.data(), m, planeHeight))
            t0 = end;  // all summed already
        for (int32_t t = next(); t >= 0; t = next()) {
            const uint16_t wy = uint16_t(rowTaps.weight[t]);
            const size_t src = size_t(rowTaps.index[t]) * stride + size_t(lo);
            const int32_t t2 = next();
            const uint8_t* planes[3] = {planeR, planeG, planeB};
            for (int c = 0; c < 3; ++c) {
                uint16_t* sum = down.data() + size_t(c) * m;
                if (t2 < 0) {
                    k.accumulateRow(sum, planes[c] + src, wy, m, firstTap);
                } else {
                    const size_t src2 = size_t(rowTaps.index[t2]) * stride + size_t(lo);
                    k.accumulateRows(sum, planes[c] + src, planes[c] + src2, wy, uint16_t(rowTaps.weight[t2]), m,
                                     firstTap);
                }
            }
            firstTap = false;
            if (t2 < 0) break;
        }
        for (int c = 0; c < 3; ++c) {
            const uint16_t* p = down.data() + size_t(c) * m;
            uint32_t* out = across.data() + size_t(c) * n;
            if (windows) {
                k.acrossWindows(out, p, winFirst.data(), win.data(), n);
                continue;
            }
            if (strided) {
                const uint16_t* q = p + first[0];
                if (uniform > 2) k.products(prod.data(), q, inOrder.data(), prod.size());
                switch (uniform) {
                    case 2: k.reduceHalf(out, q, inOrder.data(), n); break;
                    case 3: ReduceStrided<3>(out, prod.data(), n); break;
                    case 4: ReduceStrided<4>(out, prod.data(), n); break;
                    case 5: ReduceStrided<5>(out, prod.data(), n); break;
                    case 6: ReduceStrided<6>(out, prod.data(), n); break;
                    case 7: ReduceStrided<7>(out, prod.data(), n); break;
                    default: ReduceStrided<8>(out, prod.data(), n); break;
                }
                continue;
            }
            switch (uniform) {
                case 0:
                    for (size_t cx = 0; cx < n; ++cx) {
                        uint32_t v = 0;
                        for (int32_t j = colTaps.begin[cx]; j < colTaps.begin[cx + 1]; ++j)
                            v += uint32_t(wt[j]) * p[idx[j]];
                        out[cx] = v;
                    }
                    break;
                case 2: ReduceAcross<2>(out, p, first.data(), wt, n); break;
                case 3: ReduceAcross<3>(out, p, first.data(), wt, n); break;
                case 4: ReduceAcross<4>(out, p, first.data(), wt, n); break;
                case 5: ReduceAcross<5>(out, p, first.data(), wt, n); break;
                case 6: ReduceAcross<6>(out, p, first.data(), wt, n); break;
                case 7: ReduceAcross<7>(out, p, first.data(), wt, n); break;
                default: ReduceAcross<8>(out, p, first.data(), wt, n); break;
            }
        }
        k.roundInterleave(at(X0, Y), across.data(), across.data() + n, across.data() + 2 * n, n);
    }
    return int32_t((X1 - X0) * (Y1 - Y0));
}

}  // namespace

int32_t q_smoothblit(BlitScratch& scratch, const uint8_t* planeR, const uint8_t* planeG, const uint8_t* planeB,
                     uint8_t* surface, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     int32_t planeWidth, int32_t planeHeight, int32_t zw, int32_t zh,
                     int32_t rowLength, int32_t columns, int32_t rows, int64_t originX, int64_t originY,
                     float zoom) {
    if (!planeR || !planeG || !planeB || !surface) return 0;
    if (!(zoom > 0) || !std::isfinite(zoom) || planeWidth <= 0 || planeHeight <= 0) return 0;
    const double z = zoom;
    // Zoomed columns and rows: the rectangle's, within the zoomed image and
    // the part of it the surface shows.
    const double cols0 = std::max<double>(0, double(originX));
    const double cols1 = std::min<double>(zw, double(originX) + std::min(columns, rowLength));
    const double rows0 = std::max<double>(0, double(originY));
    const double rows1 = std::min<double>(zh, double(originY) + rows);
    const int64_t X0 = int64_t(std::clamp<double>(std::floor(x1 * z), cols0, std::max(cols0, cols1)));
    const int64_t X1 = int64_t(std::clamp<double>(std::floor(x2 * z), cols0, std::max(cols0, cols1)));
    const int64_t Y0 = int64_t(std::clamp<double>(std::floor(y1 * z), rows0, std::max(rows0, rows1)));
    const int64_t Y1 = int64_t(std::clamp<double>(std::floor(y2 * z), rows0, std::max(rows0, rows1)));
    if (X1 <= X0 || Y1 <= Y0) return 0;
    // A large rectangle's rows are split into chunks that the scratch's
    // threads take in turn, each with parts of its own: every pixel is the
    // same whichever chunk makes it. A reduced view's work goes with the
    // source pixels it reads.
    const int64_t rowsWanted = Y1 - Y0;
    const int64_t pixels = int64_t(double((X1 - X0) * rowsWanted) / std::min(1.0, z * z));
    auto blit = [&](int64_t from, int64_t to, int worker) {
        return BlitRows(scratch.parts(worker), planeR, planeG, planeB, surface, planeWidth, planeHeight, rowLength,
                        originX, originY, z, X0, X1, from, to);
    };
    if (scratch.threads() == 1 || pixels < kSplitPixels || scratch.SkipSplit()) return blit(Y0, Y1, 0);
    const bool starting = !scratch.HasWorkers();  // helpers started for this call are not up yet
    BandWorkers& workers = scratch.workers();
    for (int w = 1; w <= workers.helpers(); ++w) scratch.parts(w);  // made before any helper looks
    const int chunks = int(std::clamp<int64_t>(std::min(pixels / kChunkPixels, rowsWanted / kChunkRows), 1,
                                               int64_t(kChunksPerThread) * (workers.helpers() + 1)));
    std::atomic<int32_t> written{0};
    const BandWorkers::Outcome how = workers.Run(chunks, [&](int c, int worker) {
        written += blit(Y0 + rowsWanted * c / chunks, Y0 + rowsWanted * (c + 1) / chunks, worker);
    });
    // Helpers held up (other programs had the processors) leave the caller
    // most of the chunks, or keep it waiting: when the split saved less than
    // a fifth of what the caller alone would have taken at its own pace, the
    // next few redraws are quicker alone.
    const auto alone = how.busy * chunks / std::max(how.chunks, 1);
    scratch.SplitWent(!starting && how.chunks > 0 && (how.busy + how.waited) * 5 > alone * 4);
    return written;
}

}  // namespace quillon
