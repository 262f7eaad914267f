// Streamed copies in SSE2: aligned 16-byte stores past the caches.
#include <emmintrin.h>

#include <cstring>

#include "engine/undo/copy_kernels.h"

namespace quillon {
namespace {

void StreamCopy(uint8_t* to, const uint8_t* from, size_t n) {
    if (n >= 64) {
        while (reinterpret_cast<uintptr_t>(to) & 15) {
            *to++ = *from++;
            --n;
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
