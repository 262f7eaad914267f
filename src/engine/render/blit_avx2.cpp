// The blit's AVX2 loops, and its plain whole-row loops vectorised with
// AVX2's flags.
#include <immintrin.h>

#include <cstring>

#include "engine/render/blit_kernels.h"

namespace quillon {
namespace {

#include "engine/render/blit_loops.inc"

// Three byte planes into BGRX pixels, 32 a step.
void Interleave(uint8_t* out, const uint8_t* r, const uint8_t* g, const uint8_t* b, size_t n) {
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
    InterleaveLoop(out + i * 4, r + i, g + i, b + i, n - i);
}

// Four columns a step (the pairs of columns cx, cx + 1 and cx + 2, cx + 3,
// weighted), then two, then one.
inline __m128i Column(const uint32_t* px, const int32_t* i0, const uint16_t* wt, size_t cx) {
    const __m128i pq = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(px + i0[cx]));
    return _mm_mullo_epi16(_mm_unpacklo_epi8(pq, _mm_setzero_si128()),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(wt + cx * 8)));
}
void PairLanes(uint16_t* h, const uint32_t* px, const int32_t* i0, const uint16_t* wt, size_t n) {
    size_t cx = 0;
    for (; cx + 4 <= n; cx += 4) {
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

// A block's 32 bytes stored whole, or its first `bytes` through a copy.
inline void StoreBlock(uint8_t* out, __m256i v, size_t bytes) {
    if (bytes >= 32) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
    } else {
        alignas(32) uint8_t tail[32];
        _mm256_store_si256(reinterpret_cast<__m256i*>(tail), v);
        std::memcpy(out, tail, bytes);
    }
}

void PickRow(uint8_t* out, const uint32_t* px, const int32_t* first, const int32_t* pick, size_t n) {
    for (size_t k = 0; k * 8 < n; ++k) {
        const __m256i v = _mm256_permutevar8x32_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px + first[k])),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pick + k * 8)));
        StoreBlock(out + k * 32, v, (n - k * 8) * 4);
    }
}

// Output byte i of a channel is the rounded mean (a + b + c + d + 2) >> 2
// of source bytes 2i and 2i + 1 of rows u and v, which is
// (16384 (a + b + c + d) + 32768) >> 16, the full sum exactly.
inline __m256i QuadMeans(const uint8_t* u, const uint8_t* v) {
    const __m256i ones = _mm256_set1_epi8(1);
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v));
    const __m256i s = _mm256_add_epi16(_mm256_maddubs_epi16(a, ones), _mm256_maddubs_epi16(b, ones));
    return _mm256_srli_epi16(_mm256_add_epi16(s, _mm256_set1_epi16(2)), 2);
}
void HalveRow(uint8_t* out, const uint8_t* u, const uint8_t* v, size_t n, size_t ahead) {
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

// Each sum is split into its high and low bytes so that the signed 16-bit
// multiply-adds are exact: 256 (w . high) + (w . low). Eight columns a step.
void AcrossWindows(uint32_t* out, const uint16_t* p, const int32_t* first, const int16_t* win, size_t n) {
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
    for (; cx < n; ++cx) {
        uint32_t v = 0;
        for (int32_t t = 0; t < 8; ++t)
            if (win[cx * 8 + size_t(t)]) v += uint32_t(win[cx * 8 + size_t(t)]) * p[first[cx] + t];
        out[cx] = v;
    }
}

// The weights divided by 2^shift (each at most 127, each pair's at most
// 128, so that no pair's sum of products saturates 16 bits), and shifted
// back up at the end. Pair p's weights are wpair[p], the first row's in the
// low byte. Every partial sum stays below 65536, so the 16-bit additions
// are exact.
void AccumulatePairs(uint16_t* sum, const uint8_t* const* rows, const uint16_t* wpair, int pairs, int shift, size_t m,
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

// Per block, its eight pixels loaded once (or each column pair's four),
// each column's two picked into a 128-bit half, their bytes paired by
// channel and multiplied and added with the weights.
void CoarseLanes(Vec64* h, const uint32_t* px, const CoarseBlocks& plan) {
    const __m256i r = _mm256_set1_epi16(int16_t(1 << (7 - plan.ex)));
    const __m256i pairs = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5, 2, 6, 3,
                                           7, 8, 12, 9, 13, 10, 14, 11, 15);
    const __m256i* pk = reinterpret_cast<const __m256i*>(plan.pick);
    const __m256i* wt = reinterpret_cast<const __m256i*>(plan.weight);
    __m256i* out = reinterpret_cast<__m256i*>(h);
    if (plan.perPair) {
        const int32_t* base = plan.base;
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

void CoarseRow(uint8_t* out, const Vec64* l0, const Vec64* l1, int16_t c, int16_t d, int k, size_t blocks, size_t n) {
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
        StoreBlock(out + j * 32, _mm256_packus_epi16(_mm256_srl_epi16(a, shift), _mm256_srl_epi16(b, shift)),
                   (n - j * 8) * 4);
    }
}

}  // namespace

constinit const BlitKernels kBlitAvx2 = {
    .interleave = Interleave,
    .roundInterleave = RoundInterleaveLoop,
    .accumulateRow = AccumulateRowLoop,
    .accumulateRows = AccumulateRowsLoop,
    .products = ProductsLoop,
    .blendRows = BlendRowsLoop,
    .roundRow = RoundRowLoop,
    .pairLanes = PairLanes,
    .pickRow = PickRow,
    .halveRow = HalveRow,
    .acrossWindows = AcrossWindows,
    .accumulatePairs = AccumulatePairs,
    .coarseLanes = CoarseLanes,
    .coarseRow = CoarseRow,
};

}  // namespace quillon
