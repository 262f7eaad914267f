#include "engine/brush/spline.h"

#include <algorithm>
#include <cmath>

#include "engine/brush/dab_walk.h"
#include "engine/composite/compositing.h"

namespace quillon {

float q_Catmull(float t, float p0, float p1, float p2, float p3) {
    const double T = t, a = p0, b = p1, c = p2, d = p3;
    return float(0.5 * ((-a + 3 * b - 3 * c + d) * T * T * T + (2 * a - 5 * b + 4 * c - d) * T * T +
                        (-a + c) * T + 2 * b));
}

ChangedRect DrawBrush(PaintState& st, float x, float y, int* samplesDrawn) {
    if (samplesDrawn) *samplesDrawn = 0;
    if (st.PointCount < 3) return {};
    if (st.StrokePoints.size() < size_t(kStrokeSlots) || st.PointCount >= kStrokeSlots) return {};
    const double ddx = double(x - st.LastPointX), ddy = double(y - st.LastPointY);
    const double d = std::sqrt(ddx * ddx + ddy * ddy);
    float s = d <= 0 ? 1.0f : float(1.0 / d);
    if (d > 10) s = 0.1f;
    // A non-finite distance would leave t stuck; such a point draws nothing.
    if (!(s > 0) || !std::isfinite(s)) return {};

    const int32_t n = st.PointCount;
    const StrokePoint& a = st.StrokePoints[size_t(n - 3)];
    const StrokePoint& b = st.StrokePoints[size_t(n - 2)];
    const StrokePoint& c = st.StrokePoints[size_t(n - 1)];
    const StrokePoint& e = st.StrokePoints[size_t(n)];
    // One preview for the whole call: the box of all its sample lines. A
    // preview shown between two samples of one pointer move would never be
    // seen, and each pixel of the box is recomposited from the committed
    // image and the coverage after the last sample, which is what the last
    // of the per-sample previews would have left there.
    float boxLeft = st.LastPointX, boxRight = st.LastPointX;
    float boxTop = st.LastPointY, boxBottom = st.LastPointY;
    int samples = 0;
    for (float t = 0; t <= 1.0f; t = t + s) {
        const float px = q_Catmull(t, a[0], b[0], c[0], e[0]);
        const float py = q_Catmull(t, a[1], b[1], c[1], e[1]);
        const float pp = q_Catmull(t, a[2], b[2], c[2], e[2]);
        if (px + st.BrushSize > st.DirtyRight) st.DirtyRight = px + st.BrushSize;
        if (px - st.BrushSize < st.DirtyLeft) st.DirtyLeft = px - st.BrushSize;
        if (py + st.BrushSize > st.DirtyBottom) st.DirtyBottom = py + st.BrushSize;
        if (py - st.BrushSize < st.DirtyTop) st.DirtyTop = py - st.BrushSize;
        AALine(st, st.LastPointX, st.LastPointY, px, py, st.BrushSize * st.LastPressure,
               st.BrushSize * pp);
        boxLeft = std::min(boxLeft, px);
        boxRight = std::max(boxRight, px);
        boxTop = std::min(boxTop, py);
        boxBottom = std::max(boxBottom, py);
        ++samples;
        st.LastPointX = px;
        st.LastPointY = py;
        st.LastPressure = pp;
    }
    if (samplesDrawn) *samplesDrawn = samples;
    if (samples == 0) return {};
    return RenderSegment(st, kRenderPreview, boxLeft, boxTop, boxRight, boxBottom);
}

}  // namespace quillon
