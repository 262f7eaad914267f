// A dab's rows two at a time, and its rim pixels two at a time, in SSE2.
#include <emmintrin.h>

#include "engine/brush/dab_spans.h"

namespace quillon {
namespace {

// The estimate of an end is nearly always one pixel outside the span, with
// the next pixel inside; those four tests for each span are made for both
// rows together, and a row where any fails settles its spans one pixel at a
// time. The arithmetic is the scalar code's, lane by lane, so the spans are
// too.
void RowPairSpans(const DabShape& d, int32_t y, DabRow* s) {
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

void Spans(const DabShape& d, int32_t y, int32_t count, DabRow* rows) {
    int32_t k = 0;
    for (; k + 2 <= count; k += 2) RowPairSpans(d, y + k, rows + k);
    for (; k < count; ++k) RowSpans(d, y + k, rows[k]);
}

// The square roots of two rim pixels at once, rounded half away as the
// scalar code does: truncated, plus one where the rest is at least a half.
void FlushRims(uint8_t* plane, const size_t* offset, const double* d2, int n, double reach, double amount) {
    const __m128d vreach = _mm_set1_pd(reach), vamount = _mm_set1_pd(amount), half = _mm_set1_pd(0.5);
    int i = 0;
    for (; i + 2 <= n; i += 2) {
        uint8_t* p0 = plane + offset[i];
        uint8_t* p1 = plane + offset[i + 1];
        const int o0 = *p0, o1 = *p1;
        const __m128d w = _mm_sub_pd(vreach, _mm_sqrt_pd(_mm_loadu_pd(d2 + i)));
        const __m128d v = _mm_mul_pd(_mm_mul_pd(_mm_set_pd(255 - o1, 255 - o0), vamount), w);
        const __m128i t = _mm_cvttpd_epi32(v);
        const __m128d up = _mm_cmpge_pd(_mm_sub_pd(v, _mm_cvtepi32_pd(t)), half);
        alignas(16) int32_t r[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(r), t);
        const int ups = _mm_movemask_pd(up);
        *p0 = uint8_t(o0 + r[0] + (ups & 1));
        *p1 = uint8_t(o1 + r[1] + (ups >> 1 & 1));
    }
    for (; i < n; ++i) RimPixel(plane + offset[i], d2[i], reach, amount);
}

}  // namespace

constinit const DabKernels kDabSse2 = {Spans, FlushRims};

}  // namespace quillon
