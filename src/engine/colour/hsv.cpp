/*
 * Converts between RGB and HSV in double precision, clamping saturation, value and channels into
 * 0..1 (NaN becomes 0) and wrapping the hue.
 */
#include "engine/colour/hsv.h"

#include <algorithm>
#include <cmath>

namespace quillon {
namespace {
float Clamp01(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }
}  // namespace

void HSV_To_RGB(float& r, float& g, float& b, float h, float s, float v) {
    s = Clamp01(s);
    v = Clamp01(v);
    // fmod keeps the sign, so -30 stays -30 and the next line turns it into 330; an infinite or
    // NaN hue becomes 0.
    double hh = std::isfinite(h) ? std::fmod(double(h), 360.0) : 0.0;
    if (hh < 0) hh += 360.0;
    const double sector = hh / 60.0;  // 0 <= sector < 6
    // A tiny negative hue plus 360 can round to exactly 360, giving sector 6; capping at 5 leaves
    // f = 1, which yields red again.
    const int i = std::min(5, int(sector));
    const double f = sector - i;
    const double p = v * (1.0 - s);
    const double q = v * (1.0 - s * f);
    const double t = v * (1.0 - s * (1.0 - f));
    double rr, gg, bb;
    switch (i) {
        case 0: rr = v; gg = t; bb = p; break;
        case 1: rr = q; gg = v; bb = p; break;
        case 2: rr = p; gg = v; bb = t; break;
        case 3: rr = p; gg = q; bb = v; break;
        case 4: rr = t; gg = p; bb = v; break;
        default: rr = v; gg = p; bb = q; break;
    }
    r = float(rr);
    g = float(gg);
    b = float(bb);
}

void RGB_To_HSV(float r, float g, float b, float& h, float& s, float& v) {
    const double rr = Clamp01(r), gg = Clamp01(g), bb = Clamp01(b);
    const double mx = std::max({rr, gg, bb});
    const double mn = std::min({rr, gg, bb});
    const double delta = mx - mn;
    v = float(mx);
    s = mx > 0 ? float(delta / mx) : 0.0f;
    if (delta <= 0) {
        h = 0.0f;
        return;
    }
    double hh;
    // Adding 6 before fmod keeps the red sector non-negative: r = 1, g = 0, b = 0.5 gives (0 -
    // 0.5) + 6 = 5.5, so 330 degrees.
    if (mx == rr)
        hh = 60.0 * std::fmod((gg - bb) / delta + 6.0, 6.0);
    else if (mx == gg)
        hh = 60.0 * ((bb - rr) / delta + 2.0);
    else
        hh = 60.0 * ((rr - gg) / delta + 4.0);
    h = float(std::clamp(hh, 0.0, 360.0));
}

}  // namespace quillon
