// Catmull-Rom interpolation of the captured stroke points.
#pragma once

#include "engine/core/changed_rect.h"
#include "engine/paint_state.h"

namespace quillon {

// Uniform Catmull-Rom value of one coordinate at t (p1 at t = 0, p2 at t = 1),
// worked in double precision.
float q_Catmull(float t, float p0, float p1, float p2, float p3);

// Samples the span between the two middle points of the four newest captured
// points, drawing a dab line from each sample to the next.
// (x, y) is the newest point's image position.
// The preview of all the samples is composited once; returns its box to
// show, and the number of samples drawn in `samples` when asked.
ChangedRect DrawBrush(PaintState& st, float x, float y, int* samples = nullptr);

}  // namespace quillon
