// Mode-0 compositing in AVX-512 BW: a block of 32 bytes is one vector of
// 16-bit lanes; lanes past the end are masked off on load, and only lanes
// with opacity are stored.
#include <immintrin.h>

#include "engine/composite/mix_kernels.h"

namespace quillon {
namespace {

// The mixed bytes of a block whose opacity is a16.
inline __m256i Mix32(__m512i a16, __m256i v, __m512i q16) {
    const __m512i c255 = _mm512_set1_epi16(255), one = _mm512_set1_epi16(1), c257 = _mm512_set1_epi16(257);
    const __m512i m =
        _mm512_add_epi16(_mm512_mullo_epi16(_mm512_sub_epi16(c255, a16), _mm512_cvtepu8_epi16(v)),
                         _mm512_mullo_epi16(a16, q16));
    // The division as a multiply: the adders are this loop's bottleneck.
    const __m512i mixed = _mm512_mulhi_epu16(_mm512_add_epi16(m, one), c257);
    // Narrowed with a full mask onto v: GCC 12 warns of the unmasked form's
    // undefined source.
    return _mm512_mask_cvtepi16_epi8(v, __mmask32(~0u), mixed);
}
inline __mmask32 Lanes(size_t left) { return left >= 32 ? ~__mmask32(0) : __mmask32((1u << left) - 1); }

// Which planes a span writes is the same for its whole length and every
// channel: a loop for each choice keeps the tests out of the inner loop.
template <bool kPreview, bool kImage>
void MixSpanTo(const SpanRows& r, const uint8_t* a, const uint8_t* q, size_t n) {
    const __m512i q16[3] = {_mm512_set1_epi16(q[0]), _mm512_set1_epi16(q[1]), _mm512_set1_epi16(q[2])};
    for (size_t i = 0; i < n; i += 32) {
        _mm_prefetch(reinterpret_cast<const char*>(a + i + kMixAhead), _MM_HINT_T0);
        for (int ch = 0; ch < 3; ++ch)
            _mm_prefetch(reinterpret_cast<const char*>(r.v[ch] + i + kMixAhead), _MM_HINT_T0);
        const __m256i am = _mm256_maskz_loadu_epi8(Lanes(n - i), a + i);
        const __mmask32 put = _mm256_test_epi8_mask(am, am);
        if (!put) continue;
        const __m512i a16 = _mm512_cvtepu8_epi16(am);
        for (int ch = 0; ch < 3; ++ch) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.v[ch] + i));
            const __m256i mixed = Mix32(a16, v, q16[ch]);
            if (kPreview) _mm256_mask_storeu_epi8(r.preview[ch] + i, put, mixed);
            if (kImage) _mm256_mask_storeu_epi8(r.image[ch] + i, put, mixed);
        }
    }
}

void MixSpan(const SpanRows& r, const uint8_t* a, const uint8_t* q, size_t n) {
    if (r.preview[0] && r.image[0])
        MixSpanTo<true, true>(r, a, q, n);
    else if (r.preview[0])
        MixSpanTo<true, false>(r, a, q, n);
    else if (r.image[0])
        MixSpanTo<false, true>(r, a, q, n);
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
