// The blit's AVX-512 loops (F, BW and VL): coarse lanes in blocks of
// sixteen columns, fine lanes and rows in blocks of 32, and output rows
// written past the caches. (Interleaving 64 pixels a step measured slower
// here than AVX2's 32 in full redraws.)
#include <immintrin.h>

#include "engine/render/blit_kernels.h"

namespace quillon {
namespace {

#include "engine/render/blit_avx512_rows.inc"

// CoarseLanes (blit_avx2.cpp) with blocks of sixteen columns, each vector
// four column pairs.
void CoarseLanesWide(Vec64* h, const uint32_t* px, const CoarseBlocks& plan) {
    const __m512i r = _mm512_set1_epi16(int16_t(1 << (7 - plan.ex)));
    const __m512i pairs = _mm512_set4_epi32(0x0f0b0e0a, 0x0d090c08, 0x07030602, 0x05010400);
    const __m512i* pk = reinterpret_cast<const __m512i*>(plan.pick);
    const __m512i* wt = reinterpret_cast<const __m512i*>(plan.weight);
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

// An output row of coarse weights from one or two rows of lanes: vector
// `at` of it is (c h0 + d h1) >> k, or h0 >> k alone.
struct CoarseSums {
    CoarseSums(const void* l0, const void* l1, int16_t c, int16_t d, int k)
        : h0(static_cast<const __m512i*>(l0)),
          h1(static_cast<const __m512i*>(l1)),
          vc(_mm512_set1_epi16(c)),
          vd(_mm512_set1_epi16(d)),
          shift(_mm_cvtsi32_si128(k)) {}
    __m512i operator()(size_t at) const {
        __m512i v = _mm512_load_si512(h0 + at);
        if (h1) v = _mm512_add_epi16(_mm512_mullo_epi16(v, vc), _mm512_mullo_epi16(_mm512_load_si512(h1 + at), vd));
        return _mm512_srl_epi16(v, shift);
    }
    const __m512i* h0;
    const __m512i* h1;
    __m512i vc, vd;
    __m128i shift;
};

// Block j of an output row is its sixteen pixels.
void CoarseRowWide(uint8_t* out, const Vec64* l0, const Vec64* l1, int16_t c, int16_t d, int k, size_t n,
                   bool stream) {
    const CoarseSums sums(l0, l1, c, d, k);
    WriteRow(out, n, stream, [&](size_t j) __attribute__((always_inline)) {
        return _mm512_packus_epi16(sums(2 * j), sums(2 * j + 1));
    });
}

// The streamed lines reach memory before anyone reads the surface.
void StreamFence() { _mm_sfence(); }

// Bytes x to x + 63 of a plane's row as words in two vectors; those past
// the row's width as 0 (only a neighbour weighted nothing reaches them).
inline void RowWords(const uint8_t* row, size_t x, size_t width, __m512i& lo, __m512i& hi) {
    if (x + 64 <= width) {
        lo = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x)));
        hi = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x + 32)));
        return;
    }
    const uint64_t in = (1ull << (width - x)) - 1;
    lo = _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(__mmask32(in), row + x));
    hi = _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(__mmask32(in >> 32), row + x + 32));
}

// The fine lanes with the row's 64 bytes widened to words first, each
// column's pixels picked with word permutations.
struct WordPixels {
    WordPixels(const uint8_t* row, size_t x, size_t width) { RowWords(row, x, width, lo, hi); }
    __m512i operator()(__m512i at) const { return _mm512_permutex2var_epi16(lo, at, hi); }
    __m512i lo, hi;
};

void FineLanes(uint16_t* h, const uint8_t* r, const uint8_t* g, const uint8_t* b, size_t width,
               const FineBlocks& plan) {
    FineLanesOf<WordPixels>(h, r, g, b, width, plan);
}

void FineRowCoarse(uint8_t* out, const uint16_t* l0, const uint16_t* l1, int16_t c, int16_t d, int k, size_t n,
                   bool stream) {
    // Each sum is at most 255 (see CoarsePlan): no saturation.
    const CoarseSums sums(l0, l1, c, d, k);
    __m512i b = _mm512_setzero_si512(), g = b, r = b;
    WriteRow(out, n, stream, [&](size_t j) __attribute__((always_inline)) {
        if (j & 1) return FinePixels(b, g, r, false);
        const size_t at = j / 2 * 3;
        b = sums(at), g = sums(at + 1), r = sums(at + 2);
        return FinePixels(b, g, r, true);
    });
}

}  // namespace

constinit const BlitKernels kBlitAvx512 = {
    .coarseLanesWide = CoarseLanesWide,
    .coarseRowWide = CoarseRowWide,
    .streamFence = StreamFence,
    .fineLanes = FineLanes,
    .fineRow = FineRow,
    .fineRowCoarse = FineRowCoarse,
};

}  // namespace quillon
