// Turning stroke coverage into colour, and clearing it after a commit.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "engine/composite/mix_kernels.h"
#include "engine/core/changed_rect.h"
#include "engine/core/cpu.h"
#include "engine/core/state.h"

namespace quillon {

constexpr uint8_t kRenderPreview = 1;  // write the preview planes, to be shown
constexpr uint8_t kRenderCommit = 2;   // write the committed image planes
// With kRenderCommit: empty the coverage composited (in the same pass, while
// its rows are at hand), leaving its tiles marked (see ForgetCoverageTiles).
constexpr uint8_t kRenderClearCoverage = 4;

void SortPair(float& a, float& b);

// The compositing loops of a processor level.
MixKernels MixKernelsAt(CpuLevel level);

// What RenderSegment keeps between calls: the loops of the level its owner
// chose, the opacity table, made again only when the opacity changes (it
// costs 256 roundings, more than a small box's compositing), and the
// opacity row.
struct CompositeScratch {
    explicit CompositeScratch(CpuLevel level) : mix(MixKernelsAt(level)) {}
    MixKernels mix;
    float tableOpacity = std::numeric_limits<float>::quiet_NaN();
    uint8_t opacityTable[256] = {};
    bool tableIdentity = false;  // every entry its own index
    std::vector<uint8_t> opacity;
};

// Composites the coverage in the rectangle (x1, y1)-(x2, y2), widened by
// BrushSize on every side, over the committed image; given `tiles`, only in
// the tiles it marks (the coverage being empty elsewhere). With
// kRenderPreview, returns the preview's box to show; a commit alone shows
// nothing new (the preview already shows what it writes). Every tile it
// writes is marked in doc.PreviewTiles.
ChangedRect RenderSegment(Document& doc, const BrushSettings& brush, const PenState& pen, CompositeScratch& scratch,
                          uint8_t flags, float x1, float y1, float x2, float y2, const TileMask* tiles = nullptr);

// A stroke begins at (x, y): the pages of a large shared picture that its
// first dab, within `reach` pixels, will write in the preview are copied
// now, while the pen has not moved yet, rather than all in that dab's
// move; the image's are noted, for the moves to copy a few at a time.
void PrepareStrokeStart(Document& doc, float x, float y, float reach);

// Copies up to `most` pages of each image plane of those a stroke's
// pen-down noted for its commit (each move copies a few itself); returns
// how many are left. With 0, only counts them.
size_t GiveNotedImagePages(Document& doc, size_t most);

// Empties the coverage of the inclusive rectangle, clipped to the plane.
void ClearFXbuffer(Document& doc, float left, float top, float right, float bottom);

// Unmarks in doc.CoverageTiles the tiles the rectangle holds whole, once a
// commit with kRenderClearCoverage has emptied their coverage.
void ForgetCoverageTiles(Document& doc, float left, float top, float right, float bottom);

}  // namespace quillon
