// Mode-0 compositing in AVX-512 BW: a block of 32 bytes is one vector of
// 16-bit lanes; lanes past the end are masked off on load, and only lanes
// with opacity are stored.
#include <immintrin.h>

#include "engine/composite/mix_kernels.h"

namespace quillon {
namespace {

// The mixed bytes of a block whose opacity is a16.
inline __m256i Mix32(__m512i a16, __m256i v, __m512i q16) {
    const __m512i c255 = _mm512_set1_epi16(255), one = _mm512_set1_epi16(1);
    const __m512i m =
        _mm512_add_epi16(_mm512_mullo_epi16(_mm512_sub_epi16(c255, a16), _mm512_cvtepu8_epi16(v)),
                         _mm512_mullo_epi16(a16, q16));
    const __m512i mixed = _mm512_srli_epi16(_mm512_add_epi16(_mm512_add_epi16(m, one), _mm512_srli_epi16(m, 8)), 8);
    // Narrowed with a full mask onto v: GCC 12 warns of the unmasked form's
    // undefined source.
    return _mm512_mask_cvtepi16_epi8(v, __mmask32(~0u), mixed);
}
inline __mmask32 Lanes(size_t left) { return left >= 32 ? ~__mmask32(0) : __mmask32((1u << left) - 1); }

void MixSpan(const SpanRows& r, const uint8_t* a, const uint8_t* q, size_t n) {
    for (size_t i = 0; i < n; i += 32) {
        const __m256i am = _mm256_maskz_loadu_epi8(Lanes(n - i), a + i);
        const __mmask32 put = _mm256_test_epi8_mask(am, am);
        if (!put) continue;
        const __m512i a16 = _mm512_cvtepu8_epi16(am);
        for (int ch = 0; ch < 3; ++ch) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.v[ch] + i));
            const __m256i mixed = Mix32(a16, v, _mm512_set1_epi16(q[ch]));
            if (uint8_t* o = r.preview[ch]) _mm256_mask_storeu_epi8(o + i, put, mixed);
            if (uint8_t* o = r.image[ch]) _mm256_mask_storeu_epi8(o + i, put, mixed);
        }
    }
}

void MixRow(uint8_t* out, const uint8_t* v, const uint8_t* a, uint16_t q, size_t n) {
    const __m512i q16 = _mm512_set1_epi16(int16_t(q));
    for (size_t i = 0; i < n; i += 32) {
        const __mmask32 lanes = Lanes(n - i);
        const __m256i am = _mm256_maskz_loadu_epi8(lanes, a + i);
        const __mmask32 put = _mm256_test_epi8_mask(am, am);
        if (!put) continue;
        const __m256i mixed = Mix32(_mm512_cvtepu8_epi16(am), _mm256_maskz_loadu_epi8(lanes, v + i), q16);
        _mm256_mask_storeu_epi8(out + i, put, mixed);
    }
}

}  // namespace

constinit const MixKernels kMixAvx512 = {MixSpan, MixRow};

}  // namespace quillon
