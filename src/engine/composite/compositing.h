// Turning stroke coverage into colour, and clearing it after a commit.
#pragma once

#include <cstdint>

#include "engine/paint_state.h"

namespace quillon {

constexpr uint8_t kRenderPreview = 1;  // write the preview planes and show the box
constexpr uint8_t kRenderCommit = 2;   // write the committed image planes

void SortPair(float& a, float& b);

// Composites the coverage in the rectangle (x1, y1)-(x2, y2), widened by
// BrushSize on every side, over the committed image.
void RenderSegment(PaintState& st, uint8_t flags, float x1, float y1, float x2, float y2);

// Empties the coverage of the inclusive rectangle, clipped to the plane.
void ClearFXbuffer(PaintState& st, float left, float top, float right, float bottom);

}  // namespace quillon
