// The blit's AVX-512 VBMI loops (with VNNI): lanes straight from the byte
// planes, and the fine rows' multiply-adds that add to the running sums.
#include <immintrin.h>

#include "engine/render/blit_kernels.h"

namespace quillon {
namespace {

#include "engine/render/blit_avx512_rows.inc"

// Two blocks' 32 bytes of B and G make one vector and those of R, then 32
// 255s, another, out of which one two-table byte permutation per lane
// vector picks each column's pair of each channel: no BGRX row in between.
// A block whose columns read more than sixteen pixels (a reduced zoom) has
// 32 bytes of its own (blockBytes). Bytes past the row are read as 0 or
// 255 (only a neighbour weighted nothing reaches them).
void CoarseLanesBytes(Vec64* h, const uint8_t* r, const uint8_t* g, const uint8_t* b, size_t width,
                      const CoarseBlocks& plan) {
    const __m512i round = _mm512_set1_epi16(int16_t(1 << (7 - plan.ex)));
    const __m512i ones = _mm512_set1_epi8(-1);
    const __m512i* pk = reinterpret_cast<const __m512i*>(plan.bytes);
    const __m512i* wt = reinterpret_cast<const __m512i*>(plan.weight);
    __m512i* out = reinterpret_cast<__m512i*>(h);
    const size_t blocks = plan.blocks;
    const int32_t* base = plan.base;
    const int32_t* kind = plan.kind;
    const size_t step = plan.blockBytes ? 1 : 2;
    for (size_t k = 0; k < blocks; k += step) {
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
        const size_t end = k + step < blocks ? k + step : blocks;
        for (size_t j = k; j < end; ++j) {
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

// The fine lanes with coarse weights: a byte permutation picks each
// column's two pixels as the bytes of a word out of the 64 from the block's
// base, and one multiply-add of bytes weighs them.
void FineLanesCoarse(uint16_t* h, const uint8_t* r, const uint8_t* g, const uint8_t* b, size_t width,
                     const FineBlocks& plan, int ex) {
    const __m512i one = _mm512_set1_epi16(1), whole = _mm512_set1_epi16(256);
    const __m512i round = _mm512_set1_epi16(int16_t(1 << (7 - ex)));
    const __m128i shift = _mm_cvtsi32_si128(ex);
    const __m512i* pl = reinterpret_cast<const __m512i*>(plan.plan);
    __m512i* out = reinterpret_cast<__m512i*>(h);
    const uint8_t* planes[3] = {b, g, r};
    for (size_t k = 0; k < plan.blocks; ++k) {
        const size_t x = size_t(plan.base[k]);
        const __m512i i0 = _mm512_load_si512(pl + 2 * k), w1 = _mm512_load_si512(pl + 2 * k + 1);
        const __m512i pick = _mm512_or_si512(i0, _mm512_slli_epi16(_mm512_add_epi16(i0, one), 8));
        // The weights a = 256 - w1 and w1 over 2^ex, the low and high byte.
        const __m512i w = _mm512_or_si512(_mm512_srl_epi16(_mm512_sub_epi16(whole, w1), shift),
                                          _mm512_slli_epi16(_mm512_srl_epi16(w1, shift), 8));
        for (int ch = 0; ch < 3; ++ch) {
            // Bytes past the row's width as 0 (only a neighbour weighted
            // nothing reaches them).
            const __m512i v = x + 64 <= width
                                  ? _mm512_loadu_si512(planes[ch] + x)
                                  : _mm512_maskz_loadu_epi8(__mmask64((1ull << (width - x)) - 1), planes[ch] + x);
            // (Masked by all ones: GCC 12 warns of the unmasked form.)
            const __m512i pq = _mm512_maskz_permutexvar_epi8(~0ull, pick, v);
            _mm512_store_si512(out + k * 3 + size_t(ch), _mm512_add_epi16(_mm512_maddubs_epi16(pq, w), round));
        }
    }
}

// The fine lanes with each column's pixels picked as words straight out of
// the 64 bytes: one byte permutation a pick, zeroing the high bytes, and no
// widening first.
struct BytePixels {
    BytePixels(const uint8_t* row, size_t x, size_t width)
        : v(x + 64 <= width ? _mm512_loadu_si512(row + x)
                            : _mm512_maskz_loadu_epi8(__mmask64((1ull << (width - x)) - 1), row + x)) {}
    __m512i operator()(__m512i at) const { return _mm512_maskz_permutexvar_epi8(0x5555555555555555ull, at, v); }
    __m512i v;
};

void FineLanes(uint16_t* h, const uint8_t* r, const uint8_t* g, const uint8_t* b, size_t width,
               const FineBlocks& plan) {
    FineLanesOf<BytePixels>(h, r, g, b, width, plan);
}

}  // namespace

constinit const BlitKernels kBlitVbmi = {
    .coarseLanesBytes = CoarseLanesBytes,
    .fineLanes = FineLanes,
    .fineRow = FineRow,
    .fineLanesCoarse = FineLanesCoarse,
};

}  // namespace quillon
