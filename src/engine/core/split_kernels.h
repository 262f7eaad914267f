// The loops that split interleaved pixels into planes, one table per
// processor level with loops of its own (see cpu.h; SplitRgbPixels in
// plane.h chooses). The per-level files see only this header: nothing
// inline of the library is built with their wider instructions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillon {

struct SplitKernels {
    void (*rgb)(const uint8_t* rgb, size_t n, uint8_t* r, uint8_t* g, uint8_t* b);
    void (*xrgb)(const uint32_t* px, size_t n, uint8_t* r, uint8_t* g, uint8_t* b);
};

extern const SplitKernels kSplitPlain;
#if defined(QUILLON_X86_LEVELS)
extern const SplitKernels kSplitSse2;  // unpacks and packs
extern const SplitKernels kSplitAvx2;  // byte shuffles (SSSE3, which every AVX2 processor has)
#endif

}  // namespace quillon
