#include "engine/render/smooth_blit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#include <immintrin.h>
#define QUILLON_AVX2_PAIRS 1
#endif

namespace quillon {

namespace {

// Off, the VBMI processors take the loops of those without (SetSmoothBlitVbmi).
bool g_vbmiAllowed = true;

// Whole-row loops for the compiler to vectorise, in AVX2 as well where the
// processor has it (the integer results are the same either way).
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define QUILLON_VECTOR_KERNEL __attribute__((optimize("tree-vectorize"), target_clones("avx2", "default")))
#elif defined(__GNUC__) && !defined(__clang__)
#define QUILLON_VECTOR_KERNEL __attribute__((optimize("tree-vectorize")))
#else
#define QUILLON_VECTOR_KERNEL
#endif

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

// A source row weighted into a row of sums (set by the first row, added to
// by the rest); the weights total 256, so 16 bits hold every sum.
QUILLON_VECTOR_KERNEL
void AccumulateRow(uint16_t* __restrict sum, const uint8_t* __restrict v, uint16_t w, size_t n, bool set) {
    if (set)
        for (size_t i = 0; i < n; ++i) sum[i] = uint16_t(w * v[i]);
    else
        for (size_t i = 0; i < n; ++i) sum[i] = uint16_t(sum[i] + w * v[i]);
}

// The same for two source rows at once.
QUILLON_VECTOR_KERNEL
void AccumulateRows(uint16_t* __restrict sum, const uint8_t* __restrict v, const uint8_t* __restrict u, uint16_t w,
                    uint16_t x, size_t n, bool set) {
    if (set)
        for (size_t i = 0; i < n; ++i) sum[i] = uint16_t(w * v[i] + x * u[i]);
    else
        for (size_t i = 0; i < n; ++i) sum[i] = uint16_t(sum[i] + w * v[i] + x * u[i]);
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

// The same, when column cx's taps start at sum cx x T: every product first,
// over the whole run (w in tap order), then each column's T added.
QUILLON_VECTOR_KERNEL
void Products(uint32_t* __restrict prod, const uint16_t* __restrict p, const uint16_t* __restrict w, size_t n) {
    for (size_t j = 0; j < n; ++j) prod[j] = uint32_t(w[j]) * p[j];
}
template <int T>
void ReduceStrided(uint32_t* __restrict out, const uint32_t* __restrict prod, size_t n) {
    for (size_t cx = 0; cx < n; ++cx) {
        uint32_t v = 0;
#pragma GCC unroll 8
        for (int t = 0; t < T; ++t) v += prod[cx * T + t];
        out[cx] = v;
    }
}

// Halving across: column cx sums w[2cx] x p[2cx] + w[2cx + 1] x p[2cx + 1].
void ReduceHalf(uint32_t* __restrict out, const uint16_t* __restrict p, const uint16_t* __restrict w, size_t n) {
    size_t cx = 0;
#if defined(__SSE2__)
    // Full 32-bit products from their low and high halves, then the
    // neighbouring products of each column added: four columns a step.
    for (; cx + 4 <= n; cx += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * cx));
        const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 2 * cx));
        const __m128i lo = _mm_mullo_epi16(v, k), hi = _mm_mulhi_epu16(v, k);
        const __m128 a = _mm_castsi128_ps(_mm_unpacklo_epi16(lo, hi));
        const __m128 b = _mm_castsi128_ps(_mm_unpackhi_epi16(lo, hi));
        const __m128i even = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + cx), _mm_add_epi32(even, odd));
    }
#endif
    for (; cx < n; ++cx) out[cx] = uint32_t(w[2 * cx]) * p[2 * cx] + uint32_t(w[2 * cx + 1]) * p[2 * cx + 1];
}

#if defined(QUILLON_AVX2_PAIRS)
// Three byte planes into BGRX pixels, 32 a step; returns how many it did.
__attribute__((target("avx2"))) size_t InterleaveAvx2(uint8_t* out, const uint8_t* r, const uint8_t* g,
                                                      const uint8_t* b, size_t n) {
    const __m256i ones = _mm256_set1_epi8(-1);
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        const __m256i vg = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + i));
        const __m256i vr = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + i));
        const __m256i bg0 = _mm256_unpacklo_epi8(vb, vg), bg1 = _mm256_unpackhi_epi8(vb, vg);
        const __m256i rx0 = _mm256_unpacklo_epi8(vr, ones), rx1 = _mm256_unpackhi_epi8(vr, ones);
        // Per 128-bit half: pixels 0-3, 4-7, 8-11, 12-15 of that half's 16.
        const __m256i p0 = _mm256_unpacklo_epi16(bg0, rx0), p1 = _mm256_unpackhi_epi16(bg0, rx0);
        const __m256i p2 = _mm256_unpacklo_epi16(bg1, rx1), p3 = _mm256_unpackhi_epi16(bg1, rx1);
        __m256i* o = reinterpret_cast<__m256i*>(out + i * 4);
        _mm256_storeu_si256(o, _mm256_permute2x128_si256(p0, p1, 0x20));
        _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(p2, p3, 0x20));
        _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(p0, p1, 0x31));
        _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(p2, p3, 0x31));
    }
    return i;
}
#endif

// Three byte planes into BGRX pixels.
QUILLON_VECTOR_KERNEL
void InterleaveTail(uint8_t* out, const uint8_t* r, const uint8_t* g, const uint8_t* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const uint32_t px = uint32_t(b[i]) | uint32_t(g[i]) << 8 | uint32_t(r[i]) << 16 | 0xFF000000u;
        std::memcpy(out + i * 4, &px, 4);
    }
}
void Interleave(uint8_t* out, const uint8_t* r, const uint8_t* g, const uint8_t* b, size_t n) {
    size_t i = 0;
#if defined(QUILLON_AVX2_PAIRS)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) i = InterleaveAvx2(out, r, g, b, n);
#endif
    InterleaveTail(out + i * 4, r + i, g + i, b + i, n - i);
}

// Weighted sums (weights totalling 65536) rounded into BGRX pixels.
QUILLON_VECTOR_KERNEL
void RoundInterleave(uint8_t* out, const uint32_t* r, const uint32_t* g, const uint32_t* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const uint32_t px = ((b[i] + 32768) >> 16 & 255) | ((g[i] + 32768) >> 16 & 255) << 8 |
                            ((r[i] + 32768) >> 16 & 255) << 16 | 0xFF000000u;
        std::memcpy(out + i * 4, &px, 4);
    }
}

// Two rows of weighted sums (weights totalling 256 on each side) blended
// with weights totalling 256 and rounded to bytes: one output row. The sums
// are split into high and low bytes so that every step fits 16-bit lanes:
// with X = wa ah + wb bh and Y = wa al + wb bl (each at most 65280),
// (256 X + Y + 32768) >> 16 is (X + (Y >> 8) + 128) >> 8 exactly.
QUILLON_VECTOR_KERNEL
void BlendRows(uint8_t* __restrict out, const uint16_t* __restrict a, const uint16_t* __restrict b, uint16_t wa,
               uint16_t wb, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const uint16_t x = uint16_t(wa * (a[i] >> 8) + wb * (b[i] >> 8));
        const uint16_t y = uint16_t(wa * (a[i] & 255) + wb * (b[i] & 255));
        out[i] = uint8_t(uint16_t(x + (y >> 8) + 128) >> 8);
    }
}

// One row of sums weighted 256, rounded to bytes.
QUILLON_VECTOR_KERNEL
void RoundRow(uint8_t* __restrict out, const uint16_t* __restrict a, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t(uint16_t(a[i] + 128) >> 8);
}

#if defined(QUILLON_AVX2_PAIRS)
// Enlarged lanes of columns that read a pixel and its right neighbour, four
// columns a step in AVX2 (see EnlargeBlit); returns how many it did.
__attribute__((target("avx2"))) size_t PairLanesAvx2(uint16_t* h, const uint32_t* px, const int32_t* i0,
                                                     const uint16_t* wt, size_t n) {
    size_t cx = 0;
    for (; cx + 4 <= n; cx += 4) {
        // The pairs of columns cx, cx + 1 and cx + 2, cx + 3, weighted.
        const __m128i u = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(px + i0[cx])),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(px + i0[cx + 1])));
        const __m128i v = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(px + i0[cx + 2])),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(px + i0[cx + 3])));
        const __m256i a = _mm256_mullo_epi16(_mm256_cvtepu8_epi16(u),
                                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wt + cx * 8)));
        const __m256i b = _mm256_mullo_epi16(_mm256_cvtepu8_epi16(v),
                                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wt + cx * 8 + 16)));
        // Per 128-bit half: columns cx, cx + 2 (low) and cx + 1, cx + 3 (high).
        const __m256i sum = _mm256_add_epi16(_mm256_unpacklo_epi64(a, b), _mm256_unpackhi_epi64(a, b));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(h + cx * 4), _mm256_permute4x64_epi64(sum, 0xD8));
    }
    return cx;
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
struct alignas(64) Vec64 {
    uint8_t b[64];
};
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
    int ex = 0, ey = 0;
};

// The plan for columns reading pixel i0[cx] and its right neighbour with
// lane weights w (as EnlargeBlit lays them out); false when the weights are
// too fine or a block's columns read more than eight pixels.
bool PlanCoarse(CoarsePlan& plan, bool wide, const std::vector<int32_t>& i0, const std::vector<uint16_t>& w,
                const Taps& rowTaps, size_t n) {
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
    if (plan.perPair && wide) return false;
    plan.base.resize(plan.perPair ? plan.blocks * 4 : plan.blocks);
    plan.kind.resize(plan.blocks);
    plan.pick.clear();
    plan.weight.clear();
    plan.bytes.clear();
    plan.pairBytes = wide;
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
                // pixel of the block's pair (blocks 0 and 1, 2 and 3, ...):
                // B, G, R and then 255s for X.
                const int32_t e0 = plan.base[k] - plan.base[k & ~size_t(1)] + r;
                plan.pairBytes = plan.pairBytes && e0 + 1 < 32;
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

// A source row (BGRX pixels px) into its lanes h: per block, its eight
// pixels loaded once, each column's two picked into a 128-bit half, their
// bytes paired by channel and multiplied and added with the weights.
__attribute__((target("avx2"))) void CoarseLanes(Vec64* h, const uint32_t* px, const CoarsePlan& plan) {
    const __m256i r = _mm256_set1_epi16(int16_t(1 << (7 - plan.ex)));
    const __m256i pairs = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5, 2, 6, 3,
                                           7, 8, 12, 9, 13, 10, 14, 11, 15);
    const __m256i* pk = reinterpret_cast<const __m256i*>(plan.pick.data());
    const __m256i* wt = reinterpret_cast<const __m256i*>(plan.weight.data());
    __m256i* out = reinterpret_cast<__m256i*>(h);
    if (plan.perPair) {
        const int32_t* base = plan.base.data();
        for (size_t k = 0; k < plan.blocks; ++k, base += 4) {
            const size_t u = size_t(plan.kind[k]);
            const __m256i a = _mm256_shuffle_epi8(
                _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(px + base[2]),
                                    reinterpret_cast<const __m128i*>(px + base[0])),
                _mm256_load_si256(pk + 2 * u));
            const __m256i b = _mm256_shuffle_epi8(
                _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(px + base[3]),
                                    reinterpret_cast<const __m128i*>(px + base[1])),
                _mm256_load_si256(pk + 2 * u + 1));
            _mm256_store_si256(out + 2 * k,
                               _mm256_add_epi16(_mm256_maddubs_epi16(a, _mm256_load_si256(wt + 2 * u)), r));
            _mm256_store_si256(out + 2 * k + 1,
                               _mm256_add_epi16(_mm256_maddubs_epi16(b, _mm256_load_si256(wt + 2 * u + 1)), r));
        }
        return;
    }
    for (size_t k = 0; k < plan.blocks; ++k) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px + plan.base[k]));
        const size_t u = size_t(plan.kind[k]);
        const __m256i a = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(v, _mm256_load_si256(pk + 2 * u)), pairs);
        const __m256i b =
            _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(v, _mm256_load_si256(pk + 2 * u + 1)), pairs);
        _mm256_store_si256(out + 2 * k, _mm256_add_epi16(_mm256_maddubs_epi16(a, _mm256_load_si256(wt + 2 * u)), r));
        _mm256_store_si256(out + 2 * k + 1,
                           _mm256_add_epi16(_mm256_maddubs_epi16(b, _mm256_load_si256(wt + 2 * u + 1)), r));
    }
}

// One output row of n pixels from one row of lanes shifted down by k, or
// two weighted c and d.
__attribute__((target("avx2"))) void CoarseRow(uint8_t* out, const Vec64* l0, const Vec64* l1, int16_t c,
                                               int16_t d, int k, size_t blocks, size_t n) {
    const __m128i shift = _mm_cvtsi32_si128(k);
    const __m256i vc = _mm256_set1_epi16(c), vd = _mm256_set1_epi16(d);
    const __m256i* h0 = reinterpret_cast<const __m256i*>(l0);
    const __m256i* h1 = reinterpret_cast<const __m256i*>(l1);
    for (size_t j = 0; j < blocks; ++j) {
        __m256i a = _mm256_load_si256(h0 + 2 * j), b = _mm256_load_si256(h0 + 2 * j + 1);
        if (h1) {
            a = _mm256_add_epi16(_mm256_mullo_epi16(a, vc), _mm256_mullo_epi16(_mm256_load_si256(h1 + 2 * j), vd));
            b = _mm256_add_epi16(_mm256_mullo_epi16(b, vc),
                                 _mm256_mullo_epi16(_mm256_load_si256(h1 + 2 * j + 1), vd));
        }
        const __m256i v = _mm256_packus_epi16(_mm256_srl_epi16(a, shift), _mm256_srl_epi16(b, shift));
        if (j * 8 + 8 <= n) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j * 32), v);
        } else {
            alignas(32) uint8_t tail[32];
            _mm256_store_si256(reinterpret_cast<__m256i*>(tail), v);
            std::memcpy(out + j * 32, tail, (n - j * 8) * 4);
        }
    }
}

// The same two with AVX-512 blocks of sixteen columns (the plan made wide).
__attribute__((target("avx512bw"))) void CoarseLanesWide(Vec64* h, const uint32_t* px, const CoarsePlan& plan) {
    const __m512i r = _mm512_set1_epi16(int16_t(1 << (7 - plan.ex)));
    const __m512i pairs = _mm512_set4_epi32(0x0f0b0e0a, 0x0d090c08, 0x07030602, 0x05010400);
    const __m512i* pk = reinterpret_cast<const __m512i*>(plan.pick.data());
    const __m512i* wt = reinterpret_cast<const __m512i*>(plan.weight.data());
    __m512i* out = reinterpret_cast<__m512i*>(h);
    for (size_t k = 0; k < plan.blocks; ++k) {
        const __m512i v = _mm512_loadu_si512(px + plan.base[k]);
        const size_t u = size_t(plan.kind[k]);
        const __m512i a =
            _mm512_shuffle_epi8(_mm512_maskz_permutexvar_epi32(0xFFFF, _mm512_load_si512(pk + 2 * u), v), pairs);
        const __m512i b =
            _mm512_shuffle_epi8(_mm512_maskz_permutexvar_epi32(0xFFFF, _mm512_load_si512(pk + 2 * u + 1), v), pairs);
        _mm512_store_si512(out + 2 * k, _mm512_add_epi16(_mm512_maddubs_epi16(a, _mm512_load_si512(wt + 2 * u)), r));
        _mm512_store_si512(out + 2 * k + 1,
                           _mm512_add_epi16(_mm512_maddubs_epi16(b, _mm512_load_si512(wt + 2 * u + 1)), r));
    }
}

// CoarseLanesWide straight from the byte planes (one source row's r, g, b,
// width bytes each), with no BGRX row in between: two blocks' 32 bytes of B
// and G make one vector and those of R, then 32 255s, another, out of which
// one two-table byte permutation per lane vector picks each column's pair
// of each channel. Bytes past the row are read as 0 or 255 (only a
// neighbour weighted nothing reaches them).
__attribute__((target("avx512bw,avx512vl,avx512vbmi"))) void CoarseLanesBytes(Vec64* h, const uint8_t* r,
                                                                             const uint8_t* g, const uint8_t* b,
                                                                             size_t width, const CoarsePlan& plan) {
    const __m512i round = _mm512_set1_epi16(int16_t(1 << (7 - plan.ex)));
    const __m512i ones = _mm512_set1_epi8(-1);
    const __m512i* pk = reinterpret_cast<const __m512i*>(plan.bytes.data());
    const __m512i* wt = reinterpret_cast<const __m512i*>(plan.weight.data());
    __m512i* out = reinterpret_cast<__m512i*>(h);
    const size_t blocks = plan.blocks;
    const int32_t* base = plan.base.data();
    const int32_t* kind = plan.kind.data();
    for (size_t k = 0; k < blocks; k += 2) {
        const size_t x = size_t(base[k]);
        __m512i bg, rx;
        if (x + 32 <= width) {
            const __m512i vb = _mm512_maskz_inserti64x4(
                __mmask8(0x0F), _mm512_setzero_si512(), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x)), 0);
            bg = _mm512_mask_inserti64x4(vb, __mmask8(0xFF), vb,
                                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + x)), 1);
            rx = _mm512_mask_inserti64x4(ones, __mmask8(0xFF), ones,
                                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + x)), 0);
        } else {
            const __mmask32 in = __mmask32((1ull << (width - x)) - 1);
            const __m512i vb = _mm512_maskz_loadu_epi8(__mmask64(in), b + x);
            bg = _mm512_mask_inserti64x4(vb, __mmask8(0xFF), vb, _mm256_maskz_loadu_epi8(in, g + x), 1);
            rx = _mm512_mask_loadu_epi8(ones, __mmask64(in), r + x);
        }
        for (size_t j = k; j < std::min(k + 2, blocks); ++j) {
            const size_t u = size_t(kind[j]);
            const __m512i lo = _mm512_permutex2var_epi8(bg, _mm512_load_si512(pk + 2 * u), rx);
            const __m512i hi = _mm512_permutex2var_epi8(bg, _mm512_load_si512(pk + 2 * u + 1), rx);
            _mm512_store_si512(out + 2 * j,
                               _mm512_add_epi16(_mm512_maddubs_epi16(lo, _mm512_load_si512(wt + 2 * u)), round));
            _mm512_store_si512(out + 2 * j + 1,
                               _mm512_add_epi16(_mm512_maddubs_epi16(hi, _mm512_load_si512(wt + 2 * u + 1)), round));
        }
    }
}

// Block j of an output row: its sixteen pixels.
__attribute__((target("avx512bw"), always_inline)) inline __m512i CoarseBlockWide(const __m512i* h0, const __m512i* h1,
                                                                                 __m512i vc, __m512i vd,
                                                                                 __m128i shift, size_t j) {
    __m512i a = _mm512_load_si512(h0 + 2 * j), b = _mm512_load_si512(h0 + 2 * j + 1);
    if (h1) {
        a = _mm512_add_epi16(_mm512_mullo_epi16(a, vc), _mm512_mullo_epi16(_mm512_load_si512(h1 + 2 * j), vd));
        b = _mm512_add_epi16(_mm512_mullo_epi16(b, vc), _mm512_mullo_epi16(_mm512_load_si512(h1 + 2 * j + 1), vd));
    }
    return _mm512_packus_epi16(_mm512_srl_epi16(a, shift), _mm512_srl_epi16(b, shift));
}

__attribute__((target("avx512bw"))) void CoarseRowWide(uint8_t* out, const Vec64* l0, const Vec64* l1, int16_t c,
                                                       int16_t d, int k, size_t blocks, size_t n, bool stream) {
    const __m128i shift = _mm_cvtsi32_si128(k);
    const __m512i vc = _mm512_set1_epi16(c), vd = _mm512_set1_epi16(d);
    const __m512i* h0 = reinterpret_cast<const __m512i*>(l0);
    const __m512i* h1 = reinterpret_cast<const __m512i*>(l1);
    const uintptr_t addr = reinterpret_cast<uintptr_t>(out);
    if (!stream || (addr & 3) != 0) {
        for (size_t j = 0; j < blocks; ++j) {
            const __m512i v = CoarseBlockWide(h0, h1, vc, vd, shift, j);
            if (j * 16 + 16 <= n)
                _mm512_storeu_si512(out + j * 64, v);
            else
                _mm512_mask_storeu_epi32(out + j * 64, __mmask16((1u << (n - j * 16)) - 1), v);
        }
        return;
    }
    // Past the caches, whole 64-byte lines at a time (a large redraw would
    // only evict what the next one reads). A row that starts m pixels into a
    // line has each line take the last m pixels of the block before and the
    // first 16 - m of its own; the partial lines at either end are masked.
    const int64_t m = int64_t(addr >> 2 & 15);
    if (m == 0) {
        // The row starts a line: its blocks are lines.
        for (size_t j = 0; j < blocks; ++j) {
            const __m512i v = CoarseBlockWide(h0, h1, vc, vd, shift, j);
            if (j * 16 + 16 <= n)
                _mm512_stream_si512(reinterpret_cast<__m512i*>(out + j * 64), v);
            else
                _mm512_mask_storeu_epi32(out + j * 64, __mmask16((1u << (n - j * 16)) - 1), v);
        }
        return;
    }
    uint32_t* line = reinterpret_cast<uint32_t*>(addr - uintptr_t(m) * 4);
    const __m512i idx = _mm512_add_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                         _mm512_set1_epi32(int32_t(16 - m)));
    __m512i prev = _mm512_setzero_si512();
    const size_t lines = (n + size_t(m) + 15) / 16;
    for (size_t t = 0; t < lines; ++t) {
        const __m512i cur = t < blocks ? CoarseBlockWide(h0, h1, vc, vd, shift, t) : prev;
        const __m512i v = _mm512_permutex2var_epi32(prev, idx, cur);
        prev = cur;
        const int64_t first = int64_t(16 * t) - m;  // the row pixel in the line's first dword
        if (first >= 0 && first + 16 <= int64_t(n)) {
            _mm512_stream_si512(reinterpret_cast<__m512i*>(line + 16 * t), v);
        } else {
            const int64_t lo = std::max<int64_t>(0, -first), hi = std::min<int64_t>(16, int64_t(n) - first);
            _mm512_mask_storeu_epi32(line + 16 * t, __mmask16(((1u << hi) - 1) & ~((1u << lo) - 1)), v);
        }
    }
}

// An enlarged row whose every pixel is one source pixel whole: eight output
// pixels a step picked out of the eight source pixels from first[k] by the
// offsets pick[8k..8k + 7].
__attribute__((target("avx2"))) void PickRow(uint8_t* out, const uint32_t* px, const int32_t* first,
                                             const int32_t* pick, size_t n) {
    for (size_t k = 0; k * 8 < n; ++k) {
        const __m256i v = _mm256_permutevar8x32_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px + first[k])),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pick + k * 8)));
        if (k * 8 + 8 <= n) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k * 32), v);
        } else {
            alignas(32) uint8_t tail[32];
            _mm256_store_si256(reinterpret_cast<__m256i*>(tail), v);
            std::memcpy(out + k * 32, tail, (n - k * 8) * 4);
        }
    }
}

// Halved with every weight 128: output byte i of a channel is the rounded
// mean (a + b + c + d + 2) >> 2 of source bytes 2i and 2i + 1 of rows u and v,
// which is (16384 (a + b + c + d) + 32768) >> 16, the full sum exactly.
__attribute__((target("avx2"), always_inline)) inline __m256i QuadMeans(const uint8_t* u, const uint8_t* v) {
    const __m256i ones = _mm256_set1_epi8(1);
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v));
    const __m256i s = _mm256_add_epi16(_mm256_maddubs_epi16(a, ones), _mm256_maddubs_epi16(b, ones));
    return _mm256_srli_epi16(_mm256_add_epi16(s, _mm256_set1_epi16(2)), 2);
}
__attribute__((target("avx2"))) void HalveRowAvx2(uint8_t* out, const uint8_t* u, const uint8_t* v, size_t n,
                                                  size_t ahead) {
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        if (ahead) {
            _mm_prefetch(reinterpret_cast<const char*>(u + 2 * i + ahead), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(v + 2 * i + ahead), _MM_HINT_T0);
        }
        const __m256i p =
            _mm256_packus_epi16(QuadMeans(u + 2 * i, v + 2 * i), QuadMeans(u + 2 * i + 32, v + 2 * i + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute4x64_epi64(p, 0xD8));
    }
    for (; i < n; ++i) out[i] = uint8_t((u[2 * i] + u[2 * i + 1] + v[2 * i] + v[2 * i + 1] + 2) >> 2);
}

// Reduced across, up to eight taps a column: column cx sums the eight
// sums from p + first[cx] weighted win[8 cx .. 8 cx + 7] (zero past its
// taps). Each sum is split into its high and low bytes so that the signed
// 16-bit multiply-adds are exact: 256 (w . high) + (w . low). Eight columns
// a step; returns how many it did.
__attribute__((target("avx2"))) size_t AcrossWindowsAvx2(uint32_t* out, const uint16_t* p, const int32_t* first,
                                                         const int16_t* win, size_t n) {
    const __m256i low = _mm256_set1_epi16(255);
    size_t cx = 0;
    for (; cx + 8 <= n; cx += 8) {
        __m256i s[4];
        for (int k = 0; k < 4; ++k) {
            const size_t c = cx + 2 * size_t(k);
            const __m256i v = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + first[c + 1]),
                                                  reinterpret_cast<const __m128i*>(p + first[c]));
            const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(win + c * 8));
            s[k] = _mm256_add_epi32(_mm256_slli_epi32(_mm256_madd_epi16(_mm256_srli_epi16(v, 8), w), 8),
                                    _mm256_madd_epi16(_mm256_and_si256(v, low), w));
        }
        // Four partial sums a column: columns 0, 2, 4, 6 in the low halves,
        // 1, 3, 5, 7 in the high ones after two rounds of pairwise adds.
        const __m256i t = _mm256_hadd_epi32(_mm256_hadd_epi32(s[0], s[1]), _mm256_hadd_epi32(s[2], s[3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + cx),
                            _mm256_permutevar8x32_epi32(t, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
    }
    return cx;
}

// Reduced: up to eight pairs of source rows weighted down into a row of m
// sums at once, with the weights divided by 2^shift (each at most 127, each
// pair's at most 128, so that no pair's sum of products saturates 16 bits),
// and shifted back up at the end. Pair p's weights are wpair[p], the first
// row's in the low byte. Every partial sum stays below 65536, so the 16-bit
// additions are exact.
__attribute__((target("avx2"))) void AccumulatePairsAvx2(uint16_t* sum, const uint8_t* const* rows,
                                                        const uint16_t* wpair, int pairs, int shift, size_t m,
                                                        size_t ahead) {
    const __m128i sh = _mm_cvtsi32_si128(shift);
    __m256i w[8];
    for (int p = 0; p < pairs; ++p) w[p] = _mm256_set1_epi16(int16_t(wpair[p]));
    size_t i = 0;
    for (; i + 32 <= m; i += 32) {
        __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
        for (int p = 0; p < pairs; ++p) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2 * p] + i));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2 * p + 1] + i));
            if (ahead && (i & 32)) {
                _mm_prefetch(reinterpret_cast<const char*>(rows[2 * p] + i + ahead), _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(rows[2 * p + 1] + i + ahead), _MM_HINT_T0);
            }
            lo = _mm256_add_epi16(lo, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), w[p]));
            hi = _mm256_add_epi16(hi, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), w[p]));
        }
        // Per 128-bit half, lo holds sums 0-7 and hi 8-15 of that half's 16.
        lo = _mm256_sll_epi16(lo, sh), hi = _mm256_sll_epi16(hi, sh);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sum + i), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sum + i + 16), _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    for (; i < m; ++i) {
        uint32_t v = 0;
        for (int p = 0; p < pairs; ++p) v += (wpair[p] & 255u) * rows[2 * p][i] + (wpair[p] >> 8) * rows[2 * p + 1][i];
        sum[i] = uint16_t(v << shift);
    }
}
#endif

// Enlarged: each source row is scaled across once into BGRX lanes of 16-bit
// sums (the X lane set so that it rounds to 255), and each output row blends
// its one or two source rows' lanes straight into the surface. The integer
// sums are those of every tap pair per pixel, so the output is too.
//
// Reduced views whose columns and rows each read one pixel or two
// neighbours (zooms from 0.5 up) take the same road when it has a loop of
// its own for them (`ownLoopOnly`); otherwise -1 tells the caller to reduce.
template <typename At>
int32_t EnlargeBlit(const uint8_t* planeR, const uint8_t* planeG, const uint8_t* planeB, At at, int64_t X0,
                    int64_t X1, int64_t Y0, int64_t Y1, int32_t planeWidth, int32_t planeHeight, double z,
                    bool ownLoopOnly = false) {
    static Taps colTaps, rowTaps;
    const bool newCols = BuildTaps(colTaps, int32_t(X0), int32_t(X1), z, planeWidth);
    const bool newTaps = BuildTaps(rowTaps, int32_t(Y0), int32_t(Y1), z, planeHeight) || newCols;
#if defined(QUILLON_AVX2_PAIRS)
    // The coarse plan made for these taps serves again until they change.
    static bool planned = false, planFits = false;
    if (newTaps) planFits = false;
#endif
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
    if (ownLoopOnly)
        for (size_t ry = 0; ry + 1 < rowTaps.begin.size(); ++ry) {
            int32_t i, a, b;
            if (!twoTaps(rowTaps, ry, i, a, b)) return -1;
        }
    // Per column: its two source pixels and their weights (four of each, one
    // per lane), once per redraw.
    static std::vector<int32_t> i0, i1;
    static std::vector<uint16_t> w;
    i0.resize(n), i1.resize(n), w.resize(n * 8);
    // Whether every column reads a pixel and its right neighbour.
    bool paired = true;
    for (size_t cx = 0; cx < n; ++cx) {
        int32_t a, b;
        const bool two = twoTaps(colTaps, cx, i0[cx], a, b);
        if (!two && ownLoopOnly) return -1;
        paired = paired && two;
        i1[cx] = colTaps.index[colTaps.begin[cx + 1] - 1];
        for (int k = 0; k < 4; ++k) w[cx * 8 + k] = uint16_t(a), w[cx * 8 + 4 + k] = uint16_t(b);
    }
    // The two live source rows' lanes, by the parity of the row: an output
    // row reads two neighbouring rows (or one), so neither evicts the other.
    static std::vector<uint16_t> lanes[2];
    static std::vector<uint32_t> pixels;
    int32_t laneRow[2] = {-1, -1};
    for (auto& l : lanes)
        if (l.size() < n * 4) l.resize(n * 4);
    // The source columns read: only those are interleaved.
    const size_t used0 = size_t(*std::min_element(i0.begin(), i0.end()));
    const size_t used1 = std::min(size_t(*std::max_element(i1.begin(), i1.end())) + 1, size_t(planeWidth));
    // Pixels to spare past the row: the neighbour weighted nothing, and the
    // loads of four, eight and sixteen pixels below.
    pixels.assign(size_t(planeWidth) + 16, 0);
    const size_t stride = size_t(planeWidth);
#if defined(QUILLON_AVX2_PAIRS)
    static CoarsePlan plan;
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    // Every column and row one source pixel whole (the integer zooms): an
    // output row is its source row's pixels picked out.
    static std::vector<int32_t> first, pick;
    bool whole = hasAvx2 && paired;
    for (int32_t v : rowTaps.weight) whole = whole && (v == 0 || v == 256);
    if (whole) {
        first.resize((n + 7) / 8);
        pick.assign(first.size() * 8, 0);
        for (size_t cx = 0; cx < n && whole; ++cx) {
            const uint16_t a = w[cx * 8];
            const int32_t i = a == 256 ? i0[cx] : i0[cx] + 1;
            if (cx % 8 == 0) first[cx / 8] = i;
            pick[cx] = i - first[cx / 8];
            whole = (a == 0 || a == 256) && pick[cx] >= 0 && pick[cx] < 8;
        }
    }
    static const bool hasAvx512 = __builtin_cpu_supports("avx512bw");
    if (!planFits)
        planned = !whole && hasAvx2 && paired &&
                  ((hasAvx512 && PlanCoarse(plan, true, i0, w, rowTaps, n)) || PlanCoarse(plan, false, i0, w, rowTaps, n));
    planFits = true;
    const bool coarse = planned;
    if (ownLoopOnly && !whole && !coarse) return -1;
    // A redraw larger than the second-level cache is written past the caches
    // (an output row repeated is then made again, not copied back).
    const bool stream = coarse && plan.wide && n * size_t(Y1 - Y0) * 4 >= (size_t(2) << 20);
    static const bool hasVbmi = __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vl");
    const bool bytePicks = coarse && plan.wide && plan.pairBytes && hasVbmi && g_vbmiAllowed;
    static std::vector<Vec64> coarseLanes[2];
    const size_t laneVecs = coarse ? plan.blocks * (plan.wide ? 2 : 1) : 0;
    for (auto& l : coarseLanes)
        if (l.size() < laneVecs) l.resize(laneVecs);
    auto rowCoarse = [&](int32_t index) -> const Vec64* {
        const int k = index & 1;
        if (laneRow[k] == index) return coarseLanes[k].data();
        laneRow[k] = index;
        const size_t src = size_t(index) * stride;
        if (bytePicks) {
            CoarseLanesBytes(coarseLanes[k].data(), planeR + src, planeG + src, planeB + src, stride, plan);
            return coarseLanes[k].data();
        }
        uint32_t* px = pixels.data();
        Interleave(reinterpret_cast<uint8_t*>(px + used0), planeR + src + used0, planeG + src + used0,
                   planeB + src + used0, used1 - used0);
        (plan.wide ? CoarseLanesWide : CoarseLanes)(coarseLanes[k].data(), px, plan);
        return coarseLanes[k].data();
    };
#endif
    auto rowLanes = [&](int32_t index) -> const uint16_t* {
        const int k = index & 1;
        if (laneRow[k] == index) return lanes[k].data();
        laneRow[k] = index;
        uint16_t* h = lanes[k].data();
        const size_t src = size_t(index) * stride;
        // The row as BGRX pixels first, so that a column loads its two
        // pixels at once; X is 255, whose sum 65280 rounds to 255.
        uint32_t* px = pixels.data();
        Interleave(reinterpret_cast<uint8_t*>(px + used0), planeR + src + used0, planeG + src + used0,
                   planeB + src + used0, used1 - used0);
        const uint16_t* wt = w.data();
#if defined(__SSE2__)
        if (paired) {
            // Each product is at most 255 x 256, so 16 bits hold it, and the
            // two taps' sum at most 65280. Two columns at a time.
            const __m128i zero = _mm_setzero_si128();
            auto column = [&](size_t cx) {
                const __m128i pq = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(px + i0[cx]));
                return _mm_mullo_epi16(_mm_unpacklo_epi8(pq, zero),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(wt + cx * 8)));
            };
            size_t cx = 0;
#if defined(QUILLON_AVX2_PAIRS)
            static const bool avx2 = __builtin_cpu_supports("avx2");
            if (avx2) cx = PairLanesAvx2(h, px, i0.data(), wt, n);
#endif
            for (; cx + 2 <= n; cx += 2) {
                const __m128i a = column(cx), b = column(cx + 1);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(h + cx * 4),
                                 _mm_add_epi16(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b)));
            }
            if (cx < n) {
                const __m128i a = column(cx);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(h + cx * 4), _mm_add_epi16(a, _mm_srli_si128(a, 8)));
            }
            return h;
        }
#endif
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
        bool again = Y > Y0 && s0 == prev0 && s1 == prev1 && v0 == prevW0 && v1 == prevW1;
#if defined(QUILLON_AVX2_PAIRS)
        again = again && !stream;
#endif
        if (again) {
            std::memcpy(at(X0, Y), at(X0, Y - 1), n * 4);
            continue;
        }
        prev0 = s0, prev1 = s1, prevW0 = v0, prevW1 = v1;
#if defined(QUILLON_AVX2_PAIRS)
        if (whole) {
            const size_t src = size_t(s0) * stride;
            Interleave(reinterpret_cast<uint8_t*>(pixels.data() + used0), planeR + src + used0,
                       planeG + src + used0, planeB + src + used0, used1 - used0);
            PickRow(at(X0, Y), pixels.data(), first.data(), pick.data(), n);
            continue;
        }
        if (coarse) {
            const Vec64* a = rowCoarse(s0);
            const Vec64* b = s1 < 0 ? nullptr : rowCoarse(s1);
            const int16_t c = int16_t(v0 >> plan.ey), d = int16_t(v1 >> plan.ey);
            // A row of one source row weighs it Gy = 2^(8 - ey): a shift alone.
            const int k = b ? 16 - plan.ex - plan.ey : 8 - plan.ex;
            if (plan.wide)
                CoarseRowWide(at(X0, Y), a, b, c, d, k, plan.blocks, n, stream);
            else
                CoarseRow(at(X0, Y), a, b, c, d, k, plan.blocks, n);
            continue;
        }
#endif
        const uint16_t* a = rowLanes(s0);
        if (s1 < 0)
            RoundRow(at(X0, Y), a, n * 4);
        else
            BlendRows(at(X0, Y), a, rowLanes(s1), v0, v1, n * 4);
    }
#if defined(QUILLON_AVX2_PAIRS)
    // The streamed lines reach memory before anyone reads the surface.
    if (stream) _mm_sfence();
#endif
    return int32_t((X1 - X0) * (Y1 - Y0));
}

#if defined(QUILLON_AVX2_PAIRS)
// Reduced output row ry's source rows summed down into the three rows of m
// sums at down (columns from lo) in one pass, when its weights allow (see
// AccumulatePairsAvx2); false otherwise.
bool RowPairs(const Taps& rowTaps, int64_t ry, size_t stride, int32_t lo, const uint8_t* planeR,
              const uint8_t* planeG, const uint8_t* planeB, uint16_t* down, size_t m, int32_t planeHeight) {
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
        AccumulatePairsAvx2(down + size_t(c) * m, rows, wpair, count / 2, shift, m, ahead);
    }
    return true;
}
#endif

}  // namespace

void SetSmoothBlitVbmi(bool allowed) { g_vbmiAllowed = allowed; }

int32_t q_smoothblit(const uint8_t* planeR, const uint8_t* planeG, const uint8_t* planeB,
                     uint8_t* surface, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     int32_t planeWidth, int32_t planeHeight, int32_t zw, int32_t zh,
                     int32_t rowLength, float zoom) {
    return q_smoothblit(planeR, planeG, planeB, surface, x1, y1, x2, y2, planeWidth, planeHeight, zw, zh,
                        rowLength, rowLength, zh, 0, 0, zoom);
}

int32_t q_smoothblit(const uint8_t* planeR, const uint8_t* planeG, const uint8_t* planeB,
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
    // Surface address of zoomed pixel (X, Y).
    auto at = [&](int64_t X, int64_t Y) {
        return surface + (size_t(Y - originY) * size_t(rowLength) + size_t(X - originX)) * 4;
    };

    const size_t stride = size_t(planeWidth);
    if (z == 1.0) {
        // Columns past the plane's last repeat it; the rest is a plain
        // interleaving loop the compiler vectorises.
        const int64_t inside = std::max(X0, std::min<int64_t>(X1, planeWidth));
        for (int64_t Y = Y0; Y < Y1; ++Y) {
            const size_t row = size_t(std::min<int64_t>(Y, planeHeight - 1)) * stride;
            const uint8_t* r = planeR + row;
            const uint8_t* g = planeG + row;
            const uint8_t* b = planeB + row;
            uint8_t* out = at(X0, Y);
            if (inside > X0) Interleave(out, r + X0, g + X0, b + X0, size_t(inside - X0));
            const int32_t last = planeWidth - 1;
            for (int64_t X = inside; X < X1; ++X) {
                const uint32_t px =
                    uint32_t(b[last]) | uint32_t(g[last]) << 8 | uint32_t(r[last]) << 16 | 0xFF000000u;
                std::memcpy(out + size_t(X - X0) * 4, &px, 4);
            }
        }
        return int32_t((X1 - X0) * (Y1 - Y0));
    }

    if (z > 1.0) return EnlargeBlit(planeR, planeG, planeB, at, X0, X1, Y0, Y1, planeWidth, planeHeight, z);

    // Reduced, and separable: each output row first sums its source rows
    // down, in place along the rows (a fixed weight per source row, so whole
    // rows at a time), then sums those across for its columns. The integer
    // sums are the same as summing every tap pair per pixel, so the output
    // is too.
    static Taps colTaps, rowTaps;
    BuildTaps(colTaps, int32_t(X0), int32_t(X1), z, planeWidth);
    BuildTaps(rowTaps, int32_t(Y0), int32_t(Y1), z, planeHeight);
    const size_t n = size_t(X1 - X0);
    // The source columns read, and their offsets from the first of them.
    const int32_t lo = colTaps.index.front(), hi = colTaps.index.back();
    const size_t m = size_t(hi - lo + 1);
    static std::vector<int32_t> first, idx;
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
    static std::vector<uint16_t> inOrder;
    static std::vector<uint32_t> prod;
    if (strided) {
        inOrder.resize(n * size_t(uniform));
        for (size_t j = 0; j < inOrder.size(); ++j) inOrder[j] = uint16_t(colTaps.weight[j]);
        if (uniform > 2) prod.resize(inOrder.size());
    }
#if defined(QUILLON_AVX2_PAIRS)
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    // Halved with every weight 128 (a zoom of 0.5): each output row is the
    // rounded means of two source rows' 2 x 2 squares.
    bool halved = hasAvx2 && strided && uniform == 2;
    for (size_t j = 0; j < inOrder.size() && halved; ++j) halved = inOrder[j] == 128;
    for (int32_t v : rowTaps.weight) halved = halved && (v == 0 || v == 128);
    if (halved) {
        static std::vector<uint8_t> means;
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
                HalveRowAvx2(means.data() + size_t(c) * n, planes[c] + size_t(rows[0]) * stride + x,
                             planes[c] + size_t(rows[1]) * stride + x, n, ahead);
            Interleave(at(X0, Y), means.data(), means.data() + n, means.data() + 2 * n, n);
        }
        return int32_t((X1 - X0) * (Y1 - Y0));
    }
    // One pixel or two neighbours a column and a row, with coarse weights
    // (a zoom of 0.75): the enlarged road's loop.
    if (const int32_t done = EnlargeBlit(planeR, planeG, planeB, at, X0, X1, Y0, Y1, planeWidth, planeHeight, z, true);
        done >= 0)
        return done;
    // At most eight taps a column on consecutive source pixels (other than
    // strided pairs, which ReduceHalf sums faster): each column's weights as
    // a window of eight from its first tap, the sums past its taps weighted
    // nothing.
    static std::vector<int16_t> win;
    static std::vector<int32_t> winFirst;
    bool windows = hasAvx2 && !(strided && uniform == 2);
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
#endif
    static std::vector<uint16_t> down;
    static std::vector<uint32_t> across;
    // Eight sums to spare past the last channel's row, for the windows.
    if (down.size() < m * 3 + 8) down.resize(m * 3 + 8);
    if (across.size() < n * 3) across.resize(n * 3);
    const int32_t* wt = colTaps.weight.data();
    for (int64_t Y = Y0; Y < Y1; ++Y) {
        const int64_t ry = Y - Y0;
        // The source rows that weigh something, two at a time.
        bool firstTap = true;
        int32_t k = rowTaps.begin[ry];
        const int32_t end = rowTaps.begin[ry + 1];
        auto next = [&]() {
            while (k < end && rowTaps.weight[k] == 0) ++k;
            return k < end ? k++ : -1;
        };
#if defined(QUILLON_AVX2_PAIRS)
        if (hasAvx2 && RowPairs(rowTaps, ry, stride, lo, planeR, planeG, planeB, down.data(), m, planeHeight))
            k = end;  // all summed already
#endif
        for (int32_t t = next(); t >= 0; t = next()) {
            const uint16_t wy = uint16_t(rowTaps.weight[t]);
            const size_t src = size_t(rowTaps.index[t]) * stride + size_t(lo);
            const int32_t t2 = next();
            const uint8_t* planes[3] = {planeR, planeG, planeB};
            for (int c = 0; c < 3; ++c) {
                uint16_t* sum = down.data() + size_t(c) * m;
                if (t2 < 0) {
                    AccumulateRow(sum, planes[c] + src, wy, m, firstTap);
                } else {
                    const size_t src2 = size_t(rowTaps.index[t2]) * stride + size_t(lo);
                    AccumulateRows(sum, planes[c] + src, planes[c] + src2, wy, uint16_t(rowTaps.weight[t2]), m,
                                   firstTap);
                }
            }
            firstTap = false;
            if (t2 < 0) break;
        }
        for (int c = 0; c < 3; ++c) {
            const uint16_t* p = down.data() + size_t(c) * m;
            uint32_t* out = across.data() + size_t(c) * n;
#if defined(QUILLON_AVX2_PAIRS)
            if (windows) {
                for (size_t cx = AcrossWindowsAvx2(out, p, winFirst.data(), win.data(), n); cx < n; ++cx) {
                    uint32_t v = 0;
                    for (int32_t t = 0; t < 8; ++t)
                        if (win[cx * 8 + size_t(t)]) v += uint32_t(win[cx * 8 + size_t(t)]) * p[winFirst[cx] + t];
                    out[cx] = v;
                }
                continue;
            }
#endif
            if (strided) {
                const uint16_t* q = p + first[0];
                if (uniform > 2) Products(prod.data(), q, inOrder.data(), prod.size());
                switch (uniform) {
                    case 2: ReduceHalf(out, q, inOrder.data(), n); break;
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
        RoundInterleave(at(X0, Y), across.data(), across.data() + n, across.data() + 2 * n, n);
    }
    return int32_t((X1 - X0) * (Y1 - Y0));
}

}  // namespace quillon
