/*
 * Draws the piece of stroke described by the four newest stroke points, sampling the q_Catmull
 * curve for x, y and pressure. Each sample grows the dirty rectangle, stamps a dabbed line from
 * the previous sample, renders that segment, and becomes the new last point.
 */
#include "stroke/spline.h"

#include <cmath>

#include "platform/engine_lib.h"
#include "stroke/compositing.h"
#include "stroke/dabs.h"

namespace quillon {

// The canvas window's own evaluation; the engine library's is the same curve.
float Catmull(float t, float p0, float p1, float p2, float p3) {
    return q_Catmull(t, p0, p1, p2, p3);
}

void DrawBrush(PaintState& st, float x, float y) {
    if (st.PointCount < 3) return;
    // Index n must exist in StrokePoints and stay below kStrokeSlots.
    if (st.StrokePoints.size() < size_t(kStrokeSlots) || st.PointCount >= kStrokeSlots) return;
    const double ddx = double(x - st.LastPointX), ddy = double(y - st.LastPointY);
    const double d = std::sqrt(ddx * ddx + ddy * ddy);
    float s = d <= 0 ? 1.0f : float(1.0 / d);
    // The step is 1 / d, capped at 0.1 for d > 10. For example, d = 4 gives t = 0, 0.25, 0.5, 0.75
    // and 1, while d = 0 gives only t = 0 and 1.
    if (d > 10) s = 0.1f;
    // A non-finite distance would leave t stuck; such a point draws nothing.
    if (!(s > 0) || !std::isfinite(s)) return;

    const int32_t n = st.PointCount;
    const StrokePoint& a = st.StrokePoints[size_t(n - 3)];
    const StrokePoint& b = st.StrokePoints[size_t(n - 2)];
    const StrokePoint& c = st.StrokePoints[size_t(n - 1)];
    const StrokePoint& e = st.StrokePoints[size_t(n)];
    for (float t = 0; t <= 1.0f; t = t + s) {
        const float px = q_Catmull(t, a[0], b[0], c[0], e[0]);
        const float py = q_Catmull(t, a[1], b[1], c[1], e[1]);
        const float pp = q_Catmull(t, a[2], b[2], c[2], e[2]);
        if (px + st.BrushSize > st.DirtyRight) st.DirtyRight = px + st.BrushSize;
        if (px - st.BrushSize < st.DirtyLeft) st.DirtyLeft = px - st.BrushSize;
        if (py + st.BrushSize > st.DirtyBottom) st.DirtyBottom = py + st.BrushSize;
        if (py - st.BrushSize < st.DirtyTop) st.DirtyTop = py - st.BrushSize;
        // The radius runs from the last pressure to this sample's, both times BrushSize.
        AALine(st, st.LastPointX, st.LastPointY, px, py, st.BrushSize * st.LastPressure,
               st.BrushSize * pp);
        RenderSegment(st, 1, st.LastPointX, st.LastPointY, px, py);
        st.LastPointX = px;
        st.LastPointY = py;
        st.LastPressure = pp;
    }
}

}  // namespace quillon
