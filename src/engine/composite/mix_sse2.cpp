// Mode-0 compositing in SSE2: a block of 32 as two vectors of bytes, each
// widened to two of 16-bit lanes.
#include <emmintrin.h>

#include "engine/composite/mix_kernels.h"

namespace quillon {
namespace {

// The same scalar rule, for MixRow's tail: m is at most 255 * 255. For a = 255 and q = 200, m is
// 51000, giving (51000 + 1 + 199) >> 8 = 200. Zero opacity leaves out unchanged.
uint8_t MixByte(uint8_t out, uint8_t v, uint8_t a, uint16_t q) {
    const uint16_t m = uint16_t((255 - a) * v + a * q);
    return a ? uint8_t((m + 1 + (m >> 8)) >> 8) : out;
}

// ((255 - a) v + a q) div 255 of eight 16-bit lanes.
inline __m128i MixHalf(__m128i a16, __m128i v16, __m128i q16) {
    const __m128i c255 = _mm_set1_epi16(255), one = _mm_set1_epi16(1), c257 = _mm_set1_epi16(257);
    const __m128i m = _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(c255, a16), v16), _mm_mullo_epi16(a16, q16));
    return _mm_mulhi_epu16(_mm_add_epi16(m, one), c257);
}
// Interleaving with zero splits the sixteen bytes into two sets of eight 16-bit lanes. Every
// result is at most 255, so the saturating pack loses nothing and keeps the byte order.
inline __m128i Mix16(__m128i a, __m128i v, __m128i q16) {
    const __m128i z = _mm_setzero_si128();
    return _mm_packus_epi16(MixHalf(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(v, z), q16),
                            MixHalf(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(v, z), q16));
}
// The mixed bytes where `keep` is clear, the old ones where it is set.
inline void Put(uint8_t* o, __m128i mixed, __m128i keep) {
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(o));
    // SSE2 has no byte blend, so the choice is made with and, andnot and or, using keep's bytes,
    // which are all ones or all zero.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_or_si128(_mm_and_si128(keep, old), _mm_andnot_si128(keep, mixed)));
}
inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

void MixSpan(const SpanRows& r, const uint8_t* a, const uint8_t* q, size_t n) {
    const __m128i z = _mm_setzero_si128();
    for (size_t i = 0; i < n; i += 32) {
        _mm_prefetch(reinterpret_cast<const char*>(a + i + kMixAhead), _MM_HINT_T0);
        for (int ch = 0; ch < 3; ++ch)
            _mm_prefetch(reinterpret_cast<const char*>(r.v[ch] + i + kMixAhead), _MM_HINT_T0);
        // The offset leaves only the first n - i lanes their opacity. The others become 0 and are
        // rewritten with their old bytes.
        const uint8_t* mask = kBlockMask + (n - i >= 32 ? 0 : 32 - (n - i));
        const __m128i a0 = _mm_and_si128(Load(a + i), Load(mask));
        const __m128i a1 = _mm_and_si128(Load(a + i + 16), Load(mask + 16));
        // The OR of both halves is zero in all 16 bytes only when all 32 opacities are zero, and
        // then the block is passed over without a store.
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(a0, a1), z)) == 0xFFFF) continue;
        const __m128i keep0 = _mm_cmpeq_epi8(a0, z), keep1 = _mm_cmpeq_epi8(a1, z);
        for (int ch = 0; ch < 3; ++ch) {
            // q[ch] is spread to every 16-bit lane, since MixHalf multiplies it by each pixel's
            // opacity.
            const __m128i q16 = _mm_set1_epi16(q[ch]);
            const uint8_t* v = r.v[ch] + i;
            const __m128i m0 = Mix16(a0, Load(v), q16), m1 = Mix16(a1, Load(v + 16), q16);
            if (uint8_t* o = r.preview[ch]) Put(o + i, m0, keep0), Put(o + i + 16, m1, keep1);
            if (uint8_t* o = r.image[ch]) Put(o + i, m0, keep0), Put(o + i + 16, m1, keep1);
        }
    }
}

void MixRow(uint8_t* out, const uint8_t* v, const uint8_t* a, uint16_t q, size_t n) {
    const __m128i z = _mm_setzero_si128(), q16 = _mm_set1_epi16(int16_t(q));
    size_t i = 0;
    // Whole blocks of 16 go here and the rest one byte at a time below, so MixRow never touches a
    // byte past n.
    for (; i + 16 <= n; i += 16) {
        const __m128i ai = Load(a + i);
        Put(out + i, Mix16(ai, Load(v + i), q16), _mm_cmpeq_epi8(ai, z));
    }
    for (; i < n; ++i) out[i] = MixByte(out[i], v[i], a[i], q);
}

}  // namespace

constinit const MixKernels kMixSse2 = {MixSpan, MixRow};

}  // namespace quillon
