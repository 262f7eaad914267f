#include "stroke/dabs.h"

#include <cmath>

#include "platform/filter.h"
#include "state/numeric.h"

namespace quillon {

float PointDistance(float x1, float y1, float x2, float y2) {
    const double dx = double(x1) - double(x2), dy = double(y1) - double(y2);
    return float(std::sqrt(dx * dx + dy * dy));
}

void AALine(PaintState& st, float x1, float y1, float x2, float y2, float r1, float r2) {
    const float e = PointDistance(x1, y1, x2, y2);
    float dx = 0, dy = 0;
    if (e != 0) {
        dx = (x2 - x1) / e;
        dy = (y2 - y1) / e;
    }
    // Non-finite input (a broken pointer position) would make the walk endless.
    if (!std::isfinite(e) || !std::isfinite(dx) || !std::isfinite(dy)) return;
    int32_t n = nearest(e);
    if (n < 0) n = 0;
    // Past 2^24 a float counter can no longer step by one; no real stroke is
    // that long, so such a line is dropped rather than walked forever.
    if (n > (1 << 24)) return;
    const float spacing = st.StepAmount / 100.0f * r1;
    const float span = n == 0 ? 1e-6f : float(n);
    const float stepLength = PointDistance(0, 0, dx, dy);
    const float strength = st.PressAmount / 255.0f;
    uint8_t* plane = st.FxBuffer.data();
    // The coverage plane's own extents; it is BufferWidth x BufferHeight.
    const int32_t w = st.FxBuffer.width(), h = st.FxBuffer.height();

    float cx = x1, cy = y1;
    for (float u = 0; u <= span; u += 1.0f) {
        const float radius = (1.0f - u / span) * r1 + (u / span) * r2;
        st.DabDistance = st.DabDistance + stepLength;
        if (st.DabDistance >= spacing) {
            st.DabDistance = 0;
            AAcpen(plane, cx, cy, radius, 255.0f, strength, w, h);
        }
        cx = cx + dx;
        cy = cy + dy;
    }
}

}  // namespace quillon
