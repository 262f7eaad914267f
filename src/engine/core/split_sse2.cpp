// SSE2 splits: sixteen pixels a step, in unpacks and packs alone.
#include <emmintrin.h>

#include "engine/core/split_kernels.h"

namespace quillon {
namespace {

// One round of interleaving the 48 bytes of three vectors; four rounds take
// RGBRGB... to sixteen R, sixteen G, sixteen B.
inline void Deal(__m128i& a, __m128i& b, __m128i& c) {
    const __m128i x = _mm_unpacklo_epi8(a, _mm_unpackhi_epi64(b, b));
    const __m128i y = _mm_unpacklo_epi8(_mm_unpackhi_epi64(a, a), c);
    const __m128i z = _mm_unpacklo_epi8(b, _mm_unpackhi_epi64(c, c));
    a = x, b = y, c = z;
}

void SplitRgb(const uint8_t* rgb, size_t n, uint8_t* r, uint8_t* g, uint8_t* b) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 3 * i));
        __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 3 * i + 16));
        __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 3 * i + 32));
        for (int k = 0; k < 4; ++k) Deal(x, y, z);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r + i), x);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(g + i), y);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b + i), z);
    }
    for (; i < n; ++i) r[i] = rgb[3 * i], g[i] = rgb[3 * i + 1], b[i] = rgb[3 * i + 2];
}

// Byte `shift / 8` of each of sixteen pixels, packed into one vector.
template <int shift>
inline __m128i Channel(const __m128i* q) {
    const __m128i low = _mm_set1_epi32(255);
    auto pick = [&](int k) { return _mm_and_si128(_mm_srli_epi32(q[k], shift), low); };
    return _mm_packus_epi16(_mm_packs_epi32(pick(0), pick(1)), _mm_packs_epi32(pick(2), pick(3)));
}

void SplitXrgb(const uint32_t* px, size_t n, uint8_t* r, uint8_t* g, uint8_t* b) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i q[4];
        for (int k = 0; k < 4; ++k) q[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + i + 4 * k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r + i), Channel<16>(q));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(g + i), Channel<8>(q));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b + i), Channel<0>(q));
    }
    for (; i < n; ++i) r[i] = uint8_t(px[i] >> 16), g[i] = uint8_t(px[i] >> 8), b[i] = uint8_t(px[i]);
}

}  // namespace

constinit const SplitKernels kSplitSse2 = {SplitRgb, SplitXrgb};

}  // namespace quillon
