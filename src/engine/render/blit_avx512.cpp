// The blit's AVX-512 loops (F, BW and VL): coarse lanes in blocks of
// sixteen columns, and output rows written past the caches. (Interleaving
// 64 pixels a step measured slower here than AVX2's 32 in full redraws.)
#include <immintrin.h>

#include "engine/render/blit_kernels.h"

namespace quillon {
namespace {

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

// Block j of an output row: its sixteen pixels.
inline __m512i CoarseBlockWide(const __m512i* h0, const __m512i* h1, __m512i vc, __m512i vd, __m128i shift,
                               size_t j) {
    __m512i a = _mm512_load_si512(h0 + 2 * j), b = _mm512_load_si512(h0 + 2 * j + 1);
    if (h1) {
        a = _mm512_add_epi16(_mm512_mullo_epi16(a, vc), _mm512_mullo_epi16(_mm512_load_si512(h1 + 2 * j), vd));
        b = _mm512_add_epi16(_mm512_mullo_epi16(b, vc), _mm512_mullo_epi16(_mm512_load_si512(h1 + 2 * j + 1), vd));
    }
    return _mm512_packus_epi16(_mm512_srl_epi16(a, shift), _mm512_srl_epi16(b, shift));
}

void CoarseRowWide(uint8_t* out, const Vec64* l0, const Vec64* l1, int16_t c, int16_t d, int k, size_t blocks,
                   size_t n, bool stream) {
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
            const int64_t lo = first < 0 ? -first : 0;
            const int64_t hi = int64_t(n) - first < 16 ? int64_t(n) - first : 16;
            _mm512_mask_storeu_epi32(line + 16 * t, __mmask16(((1u << hi) - 1) & ~((1u << lo) - 1)), v);
        }
    }
}

// The streamed lines reach memory before anyone reads the surface.
void StreamFence() { _mm_sfence(); }

}  // namespace

constinit const BlitKernels kBlitAvx512 = {
    .coarseLanesWide = CoarseLanesWide,
    .coarseRowWide = CoarseRowWide,
    .streamFence = StreamFence,
};

}  // namespace quillon
