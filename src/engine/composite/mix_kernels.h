// The mode-0 compositing loops, one table per processor level with loops of
// its own (see core/cpu.h). The per-level files see only this header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillon {

// The rows of one span: the committed image (read), and the preview and
// image rows written, either of which may be null. The image row written
// may be the one read.
struct SpanRows {
    const uint8_t* v[3];
    uint8_t* preview[3];
    uint8_t* image[3];
};

// Lanes 0..n-1 of a block of 32 kept, the rest cleared: kBlockMask + 32 - n.
alignas(64) constexpr uint8_t kBlockMask[64] = {
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};

// out = ((255 - a) v + a q) div 255 where a is not 0; out keeps its value
// where a is 0. Each product is below 65536, so the division is
// (m + 1 + (m >> 8)) >> 8 in 16-bit lanes, or the same as one multiply:
// ((m + 1) * 257) >> 16 agrees with it for every m up to 255 * 255.
//
// The span loops ask for their rows' bytes this far ahead. The processor's
// own fetching stops at each page's end, and a wide picture's rows are a
// page or more apart: without the hint a large commit waits on memory at
// every row.
constexpr size_t kMixAhead = 1024;
struct MixKernels {
    // All three channels of a span of n pixels, in blocks of 32; blocks
    // without opacity are passed over. The last block is a whole one with
    // the lanes past n given no opacity, so they keep their bytes: the
    // caller makes sure 32 bytes of every row, and of `a`, are readable and
    // writable from each block's start.
    void (*span)(const SpanRows& r, const uint8_t* a, const uint8_t* q, size_t n);
    // One channel of a row; touches exactly its n bytes.
    void (*row)(uint8_t* out, const uint8_t* v, const uint8_t* a, uint16_t q, size_t n);
};

extern const MixKernels kMixPlain;
#if defined(QUILLON_X86_LEVELS)
extern const MixKernels kMixSse2;    // 16-bit lanes, two vectors a block
extern const MixKernels kMixAvx2;    // a block's 16-bit lanes in two vectors
extern const MixKernels kMixAvx512;  // a block's 16-bit lanes in one vector, masked ends
#endif

}  // namespace quillon
