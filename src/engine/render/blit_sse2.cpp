// The blit's SSE2 loops.
#include <emmintrin.h>

#include <cstring>

#include "engine/render/blit_kernels.h"

namespace quillon {
namespace {

// Sixteen pixels a step: B with G and R with 255 paired by byte, then the
// pairs paired.
void Interleave(uint8_t* out, const uint8_t* r, const uint8_t* g, const uint8_t* b, size_t n) {
    const __m128i ones = _mm_set1_epi8(-1);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i vg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + i));
        const __m128i vr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i));
        const __m128i bg0 = _mm_unpacklo_epi8(vb, vg), bg1 = _mm_unpackhi_epi8(vb, vg);
        const __m128i rx0 = _mm_unpacklo_epi8(vr, ones), rx1 = _mm_unpackhi_epi8(vr, ones);
        __m128i* o = reinterpret_cast<__m128i*>(out + i * 4);
        _mm_storeu_si128(o, _mm_unpacklo_epi16(bg0, rx0));
        _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(bg0, rx0));
        _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(bg1, rx1));
        _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(bg1, rx1));
    }
    for (; i < n; ++i) {
        const uint32_t px = uint32_t(b[i]) | uint32_t(g[i]) << 8 | uint32_t(r[i]) << 16 | 0xFF000000u;
        std::memcpy(out + i * 4, &px, 4);
    }
}

// Full 32-bit products from their low and high halves, then the
// neighbouring products of each column added: four columns a step.
void ReduceHalf(uint32_t* __restrict out, const uint16_t* __restrict p, const uint16_t* __restrict w, size_t n) {
    size_t cx = 0;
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
    for (; cx < n; ++cx) out[cx] = uint32_t(w[2 * cx]) * p[2 * cx] + uint32_t(w[2 * cx + 1]) * p[2 * cx + 1];
}

// Each product is at most 255 x 256, so 16 bits hold it, and the two taps'
// sum at most 65280. Two columns at a time.
inline __m128i Column(const uint32_t* px, const int32_t* i0, const uint16_t* wt, size_t cx) {
    const __m128i pq = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(px + i0[cx]));
    return _mm_mullo_epi16(_mm_unpacklo_epi8(pq, _mm_setzero_si128()),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(wt + cx * 8)));
}
void PairLanes(uint16_t* h, const uint32_t* px, const int32_t* i0, const uint16_t* wt, size_t n) {
    size_t cx = 0;
    for (; cx + 2 <= n; cx += 2) {
        const __m128i a = Column(px, i0, wt, cx), b = Column(px, i0, wt, cx + 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(h + cx * 4),
                         _mm_add_epi16(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b)));
    }
    if (cx < n) {
        const __m128i a = Column(px, i0, wt, cx);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(h + cx * 4), _mm_add_epi16(a, _mm_srli_si128(a, 8)));
    }
}

}  // namespace

constinit const BlitKernels kBlitSse2 = {
    .interleave = Interleave,
    .reduceHalf = ReduceHalf,
    .pairLanes = PairLanes,
};

}  // namespace quillon
