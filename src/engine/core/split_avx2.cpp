// Splits with byte shuffles, sixteen pixels a step (SSSE3's, built with the
// AVX2 file's flags: every AVX2 processor has them).
#include <immintrin.h>

#include "engine/core/split_kernels.h"

namespace quillon {
namespace {

// Each mask's -1 lanes make its shuffle write zero there, and the three masks fill disjoint lanes,
// so OR-ing the three shuffles merges them without overlap.
inline __m128i Gather(__m128i a, __m128i m, __m128i c, __m128i fa, __m128i fb, __m128i fc) {
    return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, fa), _mm_shuffle_epi8(m, fb)), _mm_shuffle_epi8(c, fc));
}

// Three 16-byte loads shuffled into one 16-byte run per colour.
void SplitRgb(const uint8_t* rgb, size_t n, uint8_t* r, uint8_t* g, uint8_t* b) {
    // Lane j takes the byte of a, m or c holding pixel j's red. For example, pixel 6's red is row
    // byte 18, which is byte 2 of m, and rb puts it in lane 6.
    const __m128i ra = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i rb = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
    const __m128i rc = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
    const __m128i ga = _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i gb = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1);
    const __m128i gc = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14);
    const __m128i ba = _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i bb = _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1);
    const __m128i bc = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15);
    size_t i = 0;
    // Each step reads the 48 bytes 3i..3i+47. Stopping at i + 16 <= n keeps these reads inside the
    // 3n input bytes.
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 3 * i));
        const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 3 * i + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 3 * i + 32));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r + i), Gather(a, m, c, ra, rb, rc));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(g + i), Gather(a, m, c, ga, gb, gc));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b + i), Gather(a, m, c, ba, bb, bc));
    }
    // Handles the last n mod 16 pixels one at a time. When n is 0, neither loop runs.
    for (; i < n; ++i) r[i] = rgb[3 * i], g[i] = rgb[3 * i + 1], b[i] = rgb[3 * i + 2];
}

// Bytes B, G, R, X of each pixel, shuffled so that each load gives four
// bytes of every colour.
void SplitXrgb(const uint32_t* px, size_t n, uint8_t* r, uint8_t* g, uint8_t* b) {
    // In a little-endian word, bytes 0..3 are B, G, R, X, matching the shifts at the tail. The
    // mask gathers bytes 2, 6, 10, 14 (four reds) first, then the greens, blues and Xs.
    const __m128i order = _mm_setr_epi8(2, 6, 10, 14, 1, 5, 9, 13, 0, 4, 8, 12, 3, 7, 11, 15);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i q[4];
        for (int k = 0; k < 4; ++k)
            q[k] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px + i + 4 * k)), order);
        // q[k] = R0-3 G0-3 B0-3 X0-3 of pixels 4k..4k+3.
        const __m128i lo01 = _mm_unpacklo_epi32(q[0], q[1]), hi01 = _mm_unpackhi_epi32(q[0], q[1]);
        const __m128i lo23 = _mm_unpacklo_epi32(q[2], q[3]), hi23 = _mm_unpackhi_epi32(q[2], q[3]);
        // lo01 holds dwords R(q0), R(q1), G(q0), G(q1), and hi01 holds B and X the same way.
        // Joining the low or high 64-bit halves of the 01 and 23 vectors gives 16 reds, greens or
        // blues; the X bytes are dropped.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r + i), _mm_unpacklo_epi64(lo01, lo23));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(g + i), _mm_unpackhi_epi64(lo01, lo23));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b + i), _mm_unpacklo_epi64(hi01, hi23));
    }
    for (; i < n; ++i) r[i] = uint8_t(px[i] >> 16), g[i] = uint8_t(px[i] >> 8), b[i] = uint8_t(px[i]);
}

}  // namespace

// The entries follow SplitKernels' field order, rgb then xrgb.
constinit const SplitKernels kSplitAvx2 = {SplitRgb, SplitXrgb};

}  // namespace quillon
