// Lines of spaced pen dabs in the coverage plane.
#pragma once

#include <cstdint>

#include "engine/paint_state.h"

namespace quillon {

float PointDistance(float x1, float y1, float x2, float y2);

// Walks from (x1, y1) to (x2, y2) one pixel a step, the radius running from
// r1 to r2, and stamps a dab each time DabDistance reaches the Step spacing.
// Stretches of the walk where no dab could touch the plane are passed over
// in a few jumps that leave the position and DabDistance exactly as the
// one-step walk would. Returns the number of positions visited one by one.
int64_t AALine(PaintState& st, float x1, float y1, float x2, float y2, float r1, float r2);

// The value of the float sum v + d + d + ... after k additions, each rounded
// to float as the walk rounds it, found in jumps rather than k additions.
float AdvanceSum(float v, float d, int64_t k);

// DabDistance after k walk steps of length `step`: each step adds it, and
// reaching `spacing` resets it to 0 (where a dab is stamped).
float AdvanceDabDistance(float distance, float step, float spacing, int64_t k);

}  // namespace quillon
