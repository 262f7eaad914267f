#include "engine/brush/dab.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quillon {
namespace {
// std::lround of a value in 0..255: v - floor(v) is exact there, so the
// half test is too. Truncation is the floor for v >= 0, and for v in
// (-0.5, 0) both ways give 0: no libm call, and it vectorises.
inline int RoundHalfAway(double v) {
    const int f = int(v);
    return f + (v - f >= 0.5 ? 1 : 0);
}

// floor and ceil of a value well inside the int32 range, inline (without
// SSE4.1 the library calls cost more than the rest of a row's span).
inline double FloorOf(double v) {
    const double t = double(int32_t(v));
    return t > v ? t - 1 : t;
}
inline double CeilOf(double v) {
    const double t = double(int32_t(v));
    return t < v ? t + 1 : t;
}

// old + (full (255 - old) + 127) div 255 over a run of bytes, in 16-bit
// lanes, in blocks of 16. Dab rows are short, so the last part block goes
// through a copy rather than a byte-at-a-time loop.
inline void FillBlock(uint8_t* p, uint16_t full) {
    for (int i = 0; i < 16; ++i) {
        const uint16_t old = p[i];
        const uint16_t m = uint16_t(full * (255 - old) + 127);
        p[i] = uint8_t(old + ((m + 1 + (m >> 8)) >> 8));
    }
}

// Whole blocks of 16 from p on, n bytes of them wanted: the bytes past the
// n-th are put back as they were. The caller makes sure that 16 bytes past
// the n-th are still inside the plane.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("tree-vectorize")))
#endif
void FillSolid(uint8_t* p, size_t n, uint16_t full) {
    uint8_t keep[16];
    std::memcpy(keep, p + n, 16);
    for (size_t i = 0; i < n; i += 16) FillBlock(p + i, full);
    std::memcpy(p + n, keep, 16);
}

// The same for a run that ends too near the end of the plane for that.
void FillSolidAtEnd(uint8_t* p, size_t n, uint16_t full) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) FillBlock(p + i, full);
    if (i < n) {
        uint8_t last[16] = {};
        std::memcpy(last, p + i, n - i);
        FillBlock(last, full);
        std::memcpy(p + i, last, n - i);
    }
}

// A dab row: the pixels within reach, rlo..rhi, and those of full weight,
// ilo..ihi (ilo > ihi when there are none).
struct DabRow {
    int32_t rlo, rhi, ilo, ihi;
};

// Settles the span of x in [x0, x1] with `inside(d2(x))` from estimates lo
// and hi near its ends (both within [x0 - 1, x1 + 1]). d2 grows with
// |x + 0.5 - cx|, so the pixels within a distance form one span of the row.
// lo > hi on return when the span is empty.
template <typename Inside>
inline void SettleSpan(int32_t& lo, int32_t& hi, int32_t x0, int32_t x1, double cx, double dy2, Inside inside) {
    auto d2 = [&](int32_t x) {
        const double dx = x + 0.5 - cx;
        return dx * dx + dy2;
    };
    // An end that had to move in is settled: the pixel beyond it was just
    // found outside. One that did not may reach farther.
    const int32_t lo0 = lo, hi0 = hi;
    while (lo <= hi && !inside(d2(lo))) ++lo;
    while (hi >= lo && !inside(d2(hi))) --hi;
    if (lo > hi) return;
    if (lo == lo0)
        while (lo > x0 && inside(d2(lo - 1))) --lo;
    if (hi == hi0)
        while (hi < x1 && inside(d2(hi + 1))) ++hi;
    lo = std::max(lo, x0);
    hi = std::min(hi, x1);
}

// The estimates of a span's ends from the circle's half-width. Clamping to
// whole bounds first gives the same as after, and keeps the value in range
// for the inline floor.
inline void EstimateSpan(double cxm, double half, int32_t x0, int32_t x1, int32_t& lo, int32_t& hi) {
    lo = int32_t(FloorOf(std::clamp(cxm - half, double(x0) - 1, double(x1) + 1)));
    hi = int32_t(CeilOf(std::clamp(cxm + half, double(x0) - 1, double(x1) + 1)));
}

struct DabShape {
    double cx, cy, reach2, inner2;
    int32_t x0, x1;
    bool inReach(double v) const { return v < reach2; }
    bool inInner(double v) const { return v <= inner2; }
};

// Rim pixels gathered over many rows, then weighted in one tight loop whose
// square roots do not wait on one another: a row has only a few of them.
class RimBatch {
public:
    RimBatch(uint8_t* plane, double reach, double amount) : plane_(plane), reach_(reach), amount_(amount) {}
    ~RimBatch() { Flush(); }
    void Add(size_t offset, double d2) {
        if (n_ == kSize) Flush();
        offset_[n_] = offset;
        d2_[n_] = d2;
        ++n_;
    }
    // old + round((255 - old) x amount x (reach - distance)) for each pixel.
    void Flush() {
        int i = 0;
#if defined(__SSE2__)
        const __m128d reach = _mm_set1_pd(reach_), amount = _mm_set1_pd(amount_), half = _mm_set1_pd(0.5);
        for (; i + 2 <= n_; i += 2) {
            uint8_t* p0 = plane_ + offset_[i];
            uint8_t* p1 = plane_ + offset_[i + 1];
            const int o0 = *p0, o1 = *p1;
            const __m128d w = _mm_sub_pd(reach, _mm_sqrt_pd(_mm_loadu_pd(d2_ + i)));
            const __m128d v = _mm_mul_pd(_mm_mul_pd(_mm_set_pd(255 - o1, 255 - o0), amount), w);
            const __m128i t = _mm_cvttpd_epi32(v);
            const __m128d up = _mm_cmpge_pd(_mm_sub_pd(v, _mm_cvtepi32_pd(t)), half);
            alignas(16) int32_t r[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(r), t);
            const int ups = _mm_movemask_pd(up);
            *p0 = uint8_t(o0 + r[0] + (ups & 1));
            *p1 = uint8_t(o1 + r[1] + (ups >> 1 & 1));
        }
#endif
        for (; i < n_; ++i) {
            uint8_t* p = plane_ + offset_[i];
            const int old = *p;
            const double w = reach_ - std::sqrt(d2_[i]);  // 0..1 across the rim
            *p = uint8_t(old + RoundHalfAway((255 - old) * amount_ * w));
        }
        n_ = 0;
    }

private:
    static constexpr int kSize = 256;
    uint8_t* plane_;
    double reach_, amount_;
    int n_ = 0;
    size_t offset_[kSize];
    double d2_[kSize];
};

// One row's spans, one pixel row at a time.
inline void RowSpans(const DabShape& d, int32_t y, DabRow& s) {
    const double dy = y + 0.5 - d.cy;
    const double dy2 = dy * dy;
    EstimateSpan(d.cx - 0.5, std::sqrt(std::max(0.0, d.reach2 - dy2)), d.x0, d.x1, s.rlo, s.rhi);
    SettleSpan(s.rlo, s.rhi, d.x0, d.x1, d.cx, dy2, [&](double v) { return d.inReach(v); });
    if (s.rlo > s.rhi) return;
    EstimateSpan(d.cx - 0.5, std::sqrt(std::max(0.0, d.inner2 - dy2)), d.x0, d.x1, s.ilo, s.ihi);
    SettleSpan(s.ilo, s.ihi, d.x0, d.x1, d.cx, dy2, [&](double v) { return d.inInner(v); });
    if (s.ilo > s.ihi) s.ilo = s.rhi + 1, s.ihi = s.rhi;  // no full-weight part in this row
}

// Rows y .. y + n - 1 from their ends' estimates e (reach lo, hi, inner
// lo, hi, by row) where the tests passed (bit k of reachOk and innerOk for
// row y + k), and settled one pixel at a time where they did not.
inline void TakeEstimates(const DabShape& d, int32_t y, int n, int reachOk, int innerOk, const int32_t (*e)[4],
                          DabRow* s) {
    for (int k = 0; k < n; ++k) {
        DabRow& r = s[k];
        if (!(reachOk >> k & 1)) {
            RowSpans(d, y + k, r);
            continue;
        }
        r.rlo = std::max(e[0][k] + 1, d.x0);
        r.rhi = std::min(e[1][k] - 1, d.x1);
        if (innerOk >> k & 1) {
            r.ilo = std::max(e[2][k] + 1, d.x0);
            r.ihi = std::min(e[3][k] - 1, d.x1);
        } else {
            const double dyk = (y + k) + 0.5 - d.cy;
            r.ilo = e[2][k];
            r.ihi = e[3][k];
            SettleSpan(r.ilo, r.ihi, d.x0, d.x1, d.cx, dyk * dyk, [&](double v) { return d.inInner(v); });
            if (r.ilo > r.ihi) r.ilo = r.rhi + 1, r.ihi = r.rhi;
        }
    }
}

#if defined(__SSE2__)
// Two rows' spans at once. The estimate of an end is nearly always one pixel
// outside the span, with the next pixel inside; those four tests for each
// span are made for both rows together, and a row where any fails settles
// its spans one pixel at a time as above. The arithmetic is the same, lane
// by lane, so the spans are too.
inline void RowPairSpans(const DabShape& d, int32_t y, DabRow* s) {
    const __m128d half = _mm_set1_pd(0.5), one = _mm_set1_pd(1.0), zero = _mm_setzero_pd();
    const __m128d cx = _mm_set1_pd(d.cx), cxm = _mm_set1_pd(d.cx - 0.5);
    const __m128d lowB = _mm_set1_pd(double(d.x0) - 1), highB = _mm_set1_pd(double(d.x1) + 1);
    const __m128d dy = _mm_sub_pd(_mm_add_pd(_mm_set_pd(double(y + 1), double(y)), half), _mm_set1_pd(d.cy));
    const __m128d dy2 = _mm_mul_pd(dy, dy);
    auto d2 = [&](__m128d x) {
        const __m128d dx = _mm_sub_pd(_mm_add_pd(x, half), cx);
        return _mm_add_pd(_mm_mul_pd(dx, dx), dy2);
    };
    auto ends = [&](double limit2, bool strict, __m128d& lo, __m128d& hi) {
        const __m128d h = _mm_sqrt_pd(_mm_max_pd(_mm_sub_pd(_mm_set1_pd(limit2), dy2), zero));
        const __m128d a = _mm_min_pd(_mm_max_pd(_mm_sub_pd(cxm, h), lowB), highB);
        const __m128d b = _mm_min_pd(_mm_max_pd(_mm_add_pd(cxm, h), lowB), highB);
        const __m128d ta = _mm_cvtepi32_pd(_mm_cvttpd_epi32(a)), tb = _mm_cvtepi32_pd(_mm_cvttpd_epi32(b));
        lo = _mm_sub_pd(ta, _mm_and_pd(_mm_cmpgt_pd(ta, a), one));  // floor
        hi = _mm_add_pd(tb, _mm_and_pd(_mm_cmplt_pd(tb, b), one));  // ceil
        const __m128d L = _mm_set1_pd(limit2);
        auto in = [&](__m128d v) { return strict ? _mm_cmplt_pd(v, L) : _mm_cmple_pd(v, L); };
        // Bits per lane: the estimate outside, its inner neighbour inside,
        // at both ends, and at least one pixel between those neighbours.
        const __m128d ok = _mm_and_pd(
            _mm_and_pd(_mm_andnot_pd(in(d2(lo)), in(d2(_mm_add_pd(lo, one)))),
                       _mm_andnot_pd(in(d2(hi)), in(d2(_mm_sub_pd(hi, one))))),
            _mm_cmple_pd(_mm_add_pd(lo, one), _mm_sub_pd(hi, one)));
        return _mm_movemask_pd(ok);
    };
    __m128d rlo, rhi, ilo, ihi;
    const int reachOk = ends(d.reach2, true, rlo, rhi);
    const int innerOk = ends(d.inner2, false, ilo, ihi);
    alignas(16) int32_t e[4][4];
    _mm_store_si128(reinterpret_cast<__m128i*>(e[0]), _mm_cvttpd_epi32(rlo));
    _mm_store_si128(reinterpret_cast<__m128i*>(e[1]), _mm_cvttpd_epi32(rhi));
    _mm_store_si128(reinterpret_cast<__m128i*>(e[2]), _mm_cvttpd_epi32(ilo));
    _mm_store_si128(reinterpret_cast<__m128i*>(e[3]), _mm_cvttpd_epi32(ihi));
    TakeEstimates(d, y, 2, reachOk, innerOk, e, s);
}

#if defined(__GNUC__) && defined(__x86_64__)
#define QUILLON_HAS_AVX2_SPANS 1
// The same for four rows, on processors with AVX2 (only AVX2: a fused
// multiply-add would round differently). Lambdas would not take the target.
struct QuadRows {
    __m256d half, one, cx, cxm, lowB, highB, dy2;
};

__attribute__((target("avx2"))) inline __m256d QuadD2(const QuadRows& q, __m256d x) {
    const __m256d dx = _mm256_sub_pd(_mm256_add_pd(x, q.half), q.cx);
    return _mm256_add_pd(_mm256_mul_pd(dx, dx), q.dy2);
}

__attribute__((target("avx2"))) inline __m256d QuadIn(__m256d v, __m256d limit, bool strict) {
    return strict ? _mm256_cmp_pd(v, limit, _CMP_LT_OQ) : _mm256_cmp_pd(v, limit, _CMP_LE_OQ);
}

__attribute__((target("avx2"))) inline int QuadEnds(const QuadRows& q, double limit2, bool strict, __m128i& loOut,
                                                    __m128i& hiOut) {
    const __m256d L = _mm256_set1_pd(limit2);
    const __m256d h = _mm256_sqrt_pd(_mm256_max_pd(_mm256_sub_pd(L, q.dy2), _mm256_setzero_pd()));
    const __m256d a = _mm256_min_pd(_mm256_max_pd(_mm256_sub_pd(q.cxm, h), q.lowB), q.highB);
    const __m256d b = _mm256_min_pd(_mm256_max_pd(_mm256_add_pd(q.cxm, h), q.lowB), q.highB);
    const __m256d ta = _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(a));
    const __m256d tb = _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(b));
    const __m256d lo = _mm256_sub_pd(ta, _mm256_and_pd(_mm256_cmp_pd(ta, a, _CMP_GT_OQ), q.one));  // floor
    const __m256d hi = _mm256_add_pd(tb, _mm256_and_pd(_mm256_cmp_pd(tb, b, _CMP_LT_OQ), q.one));  // ceil
    const __m256d ok = _mm256_and_pd(
        _mm256_and_pd(_mm256_andnot_pd(QuadIn(QuadD2(q, lo), L, strict),
                                       QuadIn(QuadD2(q, _mm256_add_pd(lo, q.one)), L, strict)),
                      _mm256_andnot_pd(QuadIn(QuadD2(q, hi), L, strict),
                                       QuadIn(QuadD2(q, _mm256_sub_pd(hi, q.one)), L, strict))),
        _mm256_cmp_pd(_mm256_add_pd(lo, q.one), _mm256_sub_pd(hi, q.one), _CMP_LE_OQ));
    loOut = _mm256_cvttpd_epi32(lo);
    hiOut = _mm256_cvttpd_epi32(hi);
    return _mm256_movemask_pd(ok);
}

__attribute__((target("avx2"))) void RowQuadSpans(const DabShape& d, int32_t y, DabRow* s) {
    QuadRows q;
    q.half = _mm256_set1_pd(0.5);
    q.one = _mm256_set1_pd(1.0);
    q.cx = _mm256_set1_pd(d.cx);
    q.cxm = _mm256_set1_pd(d.cx - 0.5);
    q.lowB = _mm256_set1_pd(double(d.x0) - 1);
    q.highB = _mm256_set1_pd(double(d.x1) + 1);
    const __m256d rows = _mm256_set_pd(double(y + 3), double(y + 2), double(y + 1), double(y));
    const __m256d dy = _mm256_sub_pd(_mm256_add_pd(rows, q.half), _mm256_set1_pd(d.cy));
    q.dy2 = _mm256_mul_pd(dy, dy);
    __m128i rlo, rhi, ilo, ihi;
    const int reachOk = QuadEnds(q, d.reach2, true, rlo, rhi);
    const int innerOk = QuadEnds(q, d.inner2, false, ilo, ihi);
    alignas(16) int32_t e[4][4];
    _mm_store_si128(reinterpret_cast<__m128i*>(e[0]), rlo);
    _mm_store_si128(reinterpret_cast<__m128i*>(e[1]), rhi);
    _mm_store_si128(reinterpret_cast<__m128i*>(e[2]), ilo);
    _mm_store_si128(reinterpret_cast<__m128i*>(e[3]), ihi);
    TakeEstimates(d, y, 4, reachOk, innerOk, e, s);
}
#endif
#endif
}  // namespace

void AAcpen(uint8_t* plane, float cx, float cy, float radius, float level, float strength,
            int32_t width, int32_t height) {
    if (!plane || width <= 0 || height <= 0) return;
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(radius) || !(radius > 0))
        return;
    double amount = std::clamp(double(level) / 255.0, 0.0, 1.0) *
                    std::clamp(std::isnan(strength) ? 0.0 : double(strength), 0.0, 1.0);
    // Below half a pixel the dab keeps a one-pixel footprint and fades with
    // its area instead, so hairlines thin out smoothly rather than vanish.
    const double r = std::max(double(radius), 0.5);
    if (radius < 0.5f) amount *= 4.0 * double(radius) * double(radius);
    if (amount <= 0) return;

    const double reach = r + 0.5;
    const double fx0 = std::floor(cx - reach), fx1 = std::ceil(cx + reach);
    const double fy0 = std::floor(cy - reach), fy1 = std::ceil(cy + reach);
    if (fx1 < 0 || fy1 < 0 || fx0 >= width || fy0 >= height) return;
    const int32_t x0 = int32_t(std::max(fx0, 0.0)), x1 = int32_t(std::min(fx1, width - 1.0));
    const int32_t y0 = int32_t(std::max(fy0, 0.0)), y1 = int32_t(std::min(fy1, height - 1.0));

    const double inner = r - 0.5;  // full weight inside this distance
    const double inner2 = inner * inner, reach2 = reach * reach;
    const int full = int(std::lround(255.0 * amount));
    // Rows in blocks: first every row's spans, whose square roots and
    // settling tests do not wait on one another, then the writes.
    constexpr int32_t kBlock = 64;
    const size_t planeBytes = size_t(width) * size_t(height);
    DabRow rows[kBlock];
    const DabShape shape{cx, cy, reach2, inner2, x0, x1};
#if defined(QUILLON_HAS_AVX2_SPANS)
    static const bool avx2 = __builtin_cpu_supports("avx2");
#endif
    RimBatch rims(plane, reach, amount);
    for (int32_t yb = y0; yb <= y1; yb += kBlock) {
        const int32_t ye = int32_t(std::min<int64_t>(y1, int64_t(yb) + kBlock - 1));
        int32_t y = yb;
#if defined(QUILLON_HAS_AVX2_SPANS)
        if (avx2)
            for (; y + 3 <= ye; y += 4) RowQuadSpans(shape, y, rows + (y - yb));
#endif
#if defined(__SSE2__)
        for (; y < ye; y += 2) RowPairSpans(shape, y, rows + (y - yb));
#endif
        for (; y <= ye; ++y) RowSpans(shape, y, rows[y - yb]);
        for (int32_t y = yb; y <= ye; ++y) {
            const DabRow& s = rows[y - yb];
            if (s.rlo > s.rhi) continue;
            uint8_t* row = plane + size_t(y) * size_t(width);
            const double dy = y + 0.5 - cy;
            const double dy2 = dy * dy;
            auto rim = [&](int32_t x) {
                const double dx = x + 0.5 - cx;
                rims.Add(size_t(row - plane) + size_t(x), dx * dx + dy2);
            };
            for (int32_t x = s.rlo; x < s.ilo; ++x) rim(x);
            // The solid interior: old + (full (255 - old) + 127) div 255, each
            // numerator below 65535, so the division is (m + 1 + (m >> 8)) >> 8.
            const int32_t solid0 = std::max(s.ilo, s.rlo), solid1 = std::min(s.ihi, s.rhi);
            if (solid1 >= solid0) {
                const size_t n = size_t(solid1 - solid0 + 1);
                if (size_t(row - plane) + size_t(solid1) + 17 <= planeBytes)
                    FillSolid(row + solid0, n, uint16_t(full));
                else
                    FillSolidAtEnd(row + solid0, n, uint16_t(full));
            }
            for (int32_t x = std::max(s.ihi + 1, s.rlo); x <= s.rhi; ++x) rim(x);
        }
    }
}

}  // namespace quillon
