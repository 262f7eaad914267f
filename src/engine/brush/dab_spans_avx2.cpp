// A dab's rows four at a time in AVX2 (AVX2's flags alone: a fused
// multiply-add would round differently from the scalar code), the rows left
// over two at a time by the SSE2 loops.
#include <immintrin.h>

#include "engine/brush/dab_spans.h"

namespace quillon {
namespace {

// RowPairSpans' tests (dab_spans_sse2.cpp) for four rows. Lambdas would
// inline alike; named functions keep the register use plain to read.
struct QuadRows {
    // Per lane, one row: half and one are constants, cxm is cx less a half, lowB and highB are x0
    // - 1 and x1 + 1, and dy2 is the squared vertical distance of row y + lane.
    __m256d half, one, cx, cxm, lowB, highB, dy2;
};

// Same operation order as the scalar d2, so each lane matches RowSpans bit for bit.
inline __m256d QuadD2(const QuadRows& q, __m256d x) {
    const __m256d dx = _mm256_sub_pd(_mm256_add_pd(x, q.half), q.cx);
    return _mm256_add_pd(_mm256_mul_pd(dx, dx), q.dy2);
}

// Strict for the reach test and inclusive for the inner one, as InReach and InInner.
inline __m256d QuadIn(__m256d v, __m256d limit, bool strict) {
    return strict ? _mm256_cmp_pd(v, limit, _CMP_LT_OQ) : _mm256_cmp_pd(v, limit, _CMP_LE_OQ);
}

// Bit k of the returned mask is set when row y + k passes. With cx = 10, reach2 = 9 and dy2 = 0
// the ends are 6 and 13: pixels 6 and 13 lie 3.5 away and 7 and 12 lie 2.5 away, so the bit is set
// and TakeEstimates keeps 7..12.
inline int QuadEnds(const QuadRows& q, double limit2, bool strict, __m128i& loOut, __m128i& hiOut) {
    const __m256d L = _mm256_set1_pd(limit2);
    const __m256d h = _mm256_sqrt_pd(_mm256_max_pd(_mm256_sub_pd(L, q.dy2), _mm256_setzero_pd()));
    const __m256d a = _mm256_min_pd(_mm256_max_pd(_mm256_sub_pd(q.cxm, h), q.lowB), q.highB);
    const __m256d b = _mm256_min_pd(_mm256_max_pd(_mm256_add_pd(q.cxm, h), q.lowB), q.highB);
    const __m256d ta = _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(a));
    const __m256d tb = _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(b));
    // Truncation rounds a negative non-whole value up, so one comes off where the truncated value
    // overshot, giving FloorOf's floor.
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

void RowQuadSpans(const DabShape& d, int32_t y, DabRow* s) {
    QuadRows q;
    q.half = _mm256_set1_pd(0.5);
    q.one = _mm256_set1_pd(1.0);
    q.cx = _mm256_set1_pd(d.cx);
    q.cxm = _mm256_set1_pd(d.cx - 0.5);
    q.lowB = _mm256_set1_pd(double(d.x0) - 1);
    q.highB = _mm256_set1_pd(double(d.x1) + 1);
    // Lane 0 is row y, so the movemask bits follow TakeEstimates' row order.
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

void Spans(const DabShape& d, int32_t y, int32_t count, DabRow* rows) {
    int32_t k = 0;
    // Whole groups of four here; the rest, zero to three rows, go to the SSE2 table's pairs and
    // single rows.
    for (; k + 4 <= count; k += 4) RowQuadSpans(d, y + k, rows + k);
    kDabSse2.spans(d, y + k, count - k, rows + k);
}

}  // namespace

// flushRims is null: this table offers no rim loop, so a caller must take one from another level's
// table.
constinit const DabKernels kDabAvx2 = {Spans, nullptr};  // SSE2's rims

}  // namespace quillon
