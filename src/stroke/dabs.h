// Lines of spaced pen dabs in the coverage plane.
#pragma once

#include "state/paint_state.h"

namespace quillon {

float PointDistance(float x1, float y1, float x2, float y2);

// Walks from (x1, y1) to (x2, y2) one pixel a step, the radius running from
// r1 to r2, and stamps a dab each time DabDistance reaches the Step spacing.
void AALine(PaintState& st, float x1, float y1, float x2, float y2, float r1, float r2);

}  // namespace quillon
