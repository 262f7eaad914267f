// Mode-0 compositing in AVX2: a block of 32 is one vector of bytes, its
// 16-bit lanes two.
#include <immintrin.h>

#include "engine/composite/mix_kernels.h"

namespace quillon {
namespace {

// The scalar form of the rule, for MixRow's tail: m is at most 255 * 255, so it fits 16 bits. For
// example, a = 255 and q = 200 give m = 51000, and (51000 + 1 + 199) >> 8 = 200. Zero opacity
// keeps the old byte.
uint8_t MixByte(uint8_t out, uint8_t v, uint8_t a, uint16_t q) {
    const uint16_t m = uint16_t((255 - a) * v + a * q);
    return a ? uint8_t((m + 1 + (m >> 8)) >> 8) : out;
}

// Sixteen lanes of ((255 - a) v + a q) div 255. The division is the high half of (m + 1) * 257,
// which one unsigned 16-bit multiply gives.
inline __m256i MixHalf(__m256i a16, __m256i v16, __m256i q16) {
    const __m256i c255 = _mm256_set1_epi16(255), one = _mm256_set1_epi16(1), c257 = _mm256_set1_epi16(257);
    const __m256i m =
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(c255, a16), v16), _mm256_mullo_epi16(a16, q16));
    return _mm256_mulhi_epu16(_mm256_add_epi16(m, one), c257);
}
// The 32 mixed bytes of a block, its opacity widened already.
inline __m256i Mix32(__m256i alo, __m256i ahi, const uint8_t* v, __m256i q16) {
    const __m128i* p = reinterpret_cast<const __m128i*>(v);
    const __m256i lo = MixHalf(alo, _mm256_cvtepu8_epi16(_mm_loadu_si128(p)), q16);
    const __m256i hi = MixHalf(ahi, _mm256_cvtepu8_epi16(_mm_loadu_si128(p + 1)), q16);
    // The pack works within each 128-bit half, leaving the pixels in the order 0-7, 16-23, 8-15,
    // 24-31. Permuting the 64-bit quarters as 0, 2, 1, 3 restores 0-31.
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
}
// blendv takes the old byte wherever keep's byte has its top bit set. The compare sets it for
// lanes of zero opacity, so those lanes keep their value.
inline void Put(uint8_t* o, __m256i mixed, __m256i keep) {
    const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(o));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_blendv_epi8(mixed, old, keep));
}
inline __m256i Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

void MixSpan(const SpanRows& r, const uint8_t* a, const uint8_t* q, size_t n) {
    for (size_t i = 0; i < n; i += 32) {
        _mm_prefetch(reinterpret_cast<const char*>(a + i + kMixAhead), _MM_HINT_T0);
        for (int ch = 0; ch < 3; ++ch)
            _mm_prefetch(reinterpret_cast<const char*>(r.v[ch] + i + kMixAhead), _MM_HINT_T0);
        // With 5 pixels left, for example, the mask starts 27 bytes in, at the table's last five
        // 255s. Lanes 5-31 then get opacity 0 and are stored back unchanged.
        const uint8_t* mask = kBlockMask + (n - i >= 32 ? 0 : 32 - (n - i));
        const __m256i am = _mm256_and_si256(Load(a + i), Load(mask));
        if (_mm256_testz_si256(am, am)) continue;
        const __m256i keep = _mm256_cmpeq_epi8(am, _mm256_setzero_si256());
        const __m256i alo = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(am));
        const __m256i ahi = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(am, 1));
        // The mix reads v before either store, so an image row that is also the row read is still
        // mixed from its old bytes.
        for (int ch = 0; ch < 3; ++ch) {
            const __m256i mixed = Mix32(alo, ahi, r.v[ch] + i, _mm256_set1_epi16(q[ch]));
            if (uint8_t* o = r.preview[ch]) Put(o + i, mixed, keep);
            if (uint8_t* o = r.image[ch]) Put(o + i, mixed, keep);
        }
    }
}

void MixRow(uint8_t* out, const uint8_t* v, const uint8_t* a, uint16_t q, size_t n) {
    const __m256i q16 = _mm256_set1_epi16(int16_t(q));
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i ai = Load(a + i);
        const __m256i alo = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(ai));
        const __m256i ahi = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(ai, 1));
        Put(out + i, Mix32(alo, ahi, v + i, q16), _mm256_cmpeq_epi8(ai, _mm256_setzero_si256()));
    }
    // Whole blocks come first; the last n mod 32 bytes go one at a time, so no byte past n is read
    // or written.
    for (; i < n; ++i) out[i] = MixByte(out[i], v[i], a[i], q);
}

}  // namespace

constinit const MixKernels kMixAvx2 = {MixSpan, MixRow};

}  // namespace quillon
