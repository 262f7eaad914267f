// The blit's loops every processor runs: plain C++, vectorised as far as
// the build's own flags allow.
#include <cstring>

#include "engine/render/blit_kernels.h"

namespace quillon {
namespace {

#include "engine/render/blit_loops.inc"

void ReduceHalfLoop(uint32_t* __restrict out, const uint16_t* __restrict p, const uint16_t* __restrict w, size_t n) {
    for (size_t cx = 0; cx < n; ++cx) out[cx] = uint32_t(w[2 * cx]) * p[2 * cx] + uint32_t(w[2 * cx + 1]) * p[2 * cx + 1];
}

}  // namespace

constinit const BlitKernels kBlitPlain = {
    .interleave = InterleaveLoop,
    .roundInterleave = RoundInterleaveLoop,
    .accumulateRow = AccumulateRowLoop,
    .accumulateRows = AccumulateRowsLoop,
    .products = ProductsLoop,
    .reduceHalf = ReduceHalfLoop,
    .blendRows = BlendRowsLoop,
    .roundRow = RoundRowLoop,
};

}  // namespace quillon
