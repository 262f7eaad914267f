// Streamed copies in SSE2: aligned 16-byte stores past the caches.
#include <emmintrin.h>

#include <cstring>

#include "engine/undo/copy_kernels.h"

namespace quillon {
namespace {

constexpr size_t kCopyAhead = 4096;

void StreamCopy(uint8_t* to, const uint8_t* from, size_t n) {
    if (n >= 64) {
        while (reinterpret_cast<uintptr_t>(to) & 15) {
            *to++ = *from++;
            --n;
        }
        // The source asked for ahead: the processor's own fetching stops at
        // each page's end, and a long copy would wait there every 4 KB.
        for (; n >= 64; n -= 64, to += 64, from += 64) {
            _mm_prefetch(reinterpret_cast<const char*>(from + kCopyAhead), _MM_HINT_NTA);
            for (int i = 0; i < 4; ++i)
                _mm_stream_si128(reinterpret_cast<__m128i*>(to) + i,
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(from) + i));
        }
        for (; n >= 16; n -= 16, to += 16, from += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
    }
    std::memcpy(to, from, n);
}

void Fence() { _mm_sfence(); }

}  // namespace

constinit const CopyKernels kCopySse2 = {StreamCopy, Fence};

}  // namespace quillon
