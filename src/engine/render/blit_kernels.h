// The zoomed blit's loops, one table per processor level with loops of its
// own (see core/cpu.h; BlitScratch in smooth_blit.h keeps the merged table of
// its level). A null entry means the level has no such loop and the blit
// takes another road. The per-level files see only this header: nothing
// inline of the library is built with their wider instructions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillon {

struct alignas(64) Vec64 {
    uint8_t b[64];
};

// An enlarged row's coarse plan as its loops read it (see CoarsePlan in
// smooth_blit.cpp for what the blocks, kinds, picks and weights are).
struct CoarseBlocks {
    size_t blocks = 0;           // the last padded
    int ex = 0;                  // the weights across divided by 2^ex
    bool perPair = false;        // four pixels loaded a column pair, not eight a block
    bool blockBytes = false;     // byte picks from each block's own first pixel, not its pair's
    const int32_t* base = nullptr;
    const int32_t* kind = nullptr;
    const Vec64* pick = nullptr;
    const Vec64* weight = nullptr;
    const Vec64* bytes = nullptr;
};

// A view's fine plan as its loops read it (see FinePlan in smooth_blit.cpp):
// blocks of 32 columns, each column reading up to three neighbouring source
// pixels whose weights total 256.
struct FineBlocks {
    size_t blocks = 0;              // the last padded
    int taps = 2;                   // 2 or 3: the pixels a column reads, the first weighted 256 less the rest
    const int32_t* base = nullptr;  // per block: the first of the 64 source pixels it loads
    // Per block, `taps` vectors of 32 words: each column's first pixel
    // (an index into the 64), then its second's and third's weights.
    const Vec64* plan = nullptr;
};

struct BlitKernels {
    // Every level.
    // Three byte planes into BGRX pixels (X 255).
    void (*interleave)(uint8_t* out, const uint8_t* r, const uint8_t* g, const uint8_t* b, size_t n) = nullptr;
    // Weighted sums (weights totalling 65536) rounded into BGRX pixels.
    void (*roundInterleave)(uint8_t* out, const uint32_t* r, const uint32_t* g, const uint32_t* b,
                            size_t n) = nullptr;
    // A source row weighted into a row of sums (set by the first row, added
    // to by the rest); the weights total 256, so 16 bits hold every sum.
    void (*accumulateRow)(uint16_t* sum, const uint8_t* v, uint16_t w, size_t n, bool set) = nullptr;
    // The same for two source rows at once.
    void (*accumulateRows)(uint16_t* sum, const uint8_t* v, const uint8_t* u, uint16_t w, uint16_t x, size_t n,
                           bool set) = nullptr;
    // prod[j] = w[j] p[j].
    void (*products)(uint32_t* prod, const uint16_t* p, const uint16_t* w, size_t n) = nullptr;
    // Halving across: column cx sums w[2cx] p[2cx] + w[2cx + 1] p[2cx + 1].
    void (*reduceHalf)(uint32_t* out, const uint16_t* p, const uint16_t* w, size_t n) = nullptr;
    // Two rows of sums (weights totalling 256 on each side) blended with
    // weights totalling 256 and rounded to bytes.
    void (*blendRows)(uint8_t* out, const uint16_t* a, const uint16_t* b, uint16_t wa, uint16_t wb,
                      size_t n) = nullptr;
    // One row of sums weighted 256, rounded to bytes.
    void (*roundRow)(uint8_t* out, const uint16_t* a, size_t n) = nullptr;

    // SSE2 and up. Enlarged lanes of columns that each read a pixel and its
    // right neighbour: h[4cx + c] = wt[8cx + c] px[i0[cx]].c +
    // wt[8cx + 4 + c] px[i0[cx] + 1].c, channel c of the BGRX pixels.
    void (*pairLanes)(uint16_t* h, const uint32_t* px, const int32_t* i0, const uint16_t* wt, size_t n) = nullptr;

    // AVX2 and up.
    // An enlarged row whose every pixel is one source pixel whole: eight
    // output pixels a step picked out of the eight source pixels from
    // first[k] by the offsets pick[8k..8k + 7] (the padded ones 0).
    void (*pickRow)(uint8_t* out, const uint32_t* px, const int32_t* first, const int32_t* pick,
                    size_t n) = nullptr;
    // Halved with every weight 128: out[i] = (u[2i] + u[2i + 1] + v[2i] +
    // v[2i + 1] + 2) >> 2, prefetching `ahead` bytes on (0: none).
    void (*halveRow)(uint8_t* out, const uint8_t* u, const uint8_t* v, size_t n, size_t ahead) = nullptr;
    // Reduced across, up to eight taps a column: column cx sums the eight
    // sums from p + first[cx] weighted win[8cx .. 8cx + 7] (zero past its
    // taps; p has eight sums to spare past the last column's).
    void (*acrossWindows)(uint32_t* out, const uint16_t* p, const int32_t* first, const int16_t* win,
                          size_t n) = nullptr;
    // Up to eight pairs of source rows weighted down into a row of m sums
    // at once (see RowPairs in smooth_blit.cpp), prefetching `ahead` on.
    void (*accumulatePairs)(uint16_t* sum, const uint8_t* const* rows, const uint16_t* wpair, int pairs, int shift,
                            size_t m, size_t ahead) = nullptr;
    // A source row of BGRX pixels into its coarse lanes, blocks of eight
    // columns.
    void (*coarseLanes)(Vec64* h, const uint32_t* px, const CoarseBlocks& plan) = nullptr;
    // One output row of n pixels from one row of coarse lanes shifted down
    // by k, or two weighted c and d.
    void (*coarseRow)(uint8_t* out, const Vec64* l0, const Vec64* l1, int16_t c, int16_t d, int k, size_t blocks,
                      size_t n) = nullptr;

    // AVX-512 and up: the same two in blocks of sixteen columns; the rows
    // written past the caches when `stream` (streamFence after the last).
    void (*coarseLanesWide)(Vec64* h, const uint32_t* px, const CoarseBlocks& plan) = nullptr;
    void (*coarseRowWide)(uint8_t* out, const Vec64* l0, const Vec64* l1, int16_t c, int16_t d, int k, size_t n,
                          bool stream) = nullptr;
    void (*streamFence)() = nullptr;
    // AVX-512 VBMI: coarseLanesWide straight from a row of the byte planes
    // (width bytes each), when the plan's pairBytes or blockBytes allows.
    void (*coarseLanesBytes)(Vec64* h, const uint8_t* r, const uint8_t* g, const uint8_t* b, size_t width,
                             const CoarseBlocks& plan) = nullptr;

    // AVX-512 and up: weights too fine for the coarse loops (zooms off the
    // quarter steps). A source row weighted across into lanes of 16-bit
    // sums less 32768, a vector of 32 columns per channel (B, G, R) and
    // block, each column's pixels picked from the 64 from the block's base;
    // columns in the order that unpacking to pixels puts them in a row (see
    // FinePlan).
    void (*fineLanes)(uint16_t* h, const uint8_t* r, const uint8_t* g, const uint8_t* b, size_t width,
                      const FineBlocks& plan) = nullptr;
    // One output row of n pixels from one to three rows of fine lanes: h0
    // weighted 256 less c1 and c2, h1 (or null) c1, h2 (or null) c2;
    // written past the caches when `stream` (streamFence after the last).
    void (*fineRow)(uint8_t* out, const uint16_t* h0, const uint16_t* h1, const uint16_t* h2, uint16_t c1,
                    uint16_t c2, size_t n, bool stream) = nullptr;
    // The same rows of two taps at most, with weights coarse enough for the
    // coarse loops' arithmetic (see CoarsePlan): a column's sum is
    // (a p0 + b p1) / 2^ex + 2^(7 - ex), no less 32768, and an output row is
    // (c h0 + d h1) >> k, or h0 >> k alone. The lanes need VBMI.
    void (*fineLanesCoarse)(uint16_t* h, const uint8_t* r, const uint8_t* g, const uint8_t* b, size_t width,
                            const FineBlocks& plan, int ex) = nullptr;
    void (*fineRowCoarse)(uint8_t* out, const uint16_t* h0, const uint16_t* h1, int16_t c, int16_t d, int k,
                          size_t n, bool stream) = nullptr;
};

extern const BlitKernels kBlitPlain;
#if defined(QUILLON_X86_LEVELS)
extern const BlitKernels kBlitSse2;
extern const BlitKernels kBlitAvx2;
extern const BlitKernels kBlitAvx512;
extern const BlitKernels kBlitVbmi;
#endif

}  // namespace quillon
