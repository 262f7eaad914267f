#include "platform/filter.h"

#include <algorithm>
#include <cmath>

namespace quillon {
namespace {
float Clamp01(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

// std::lround of a value in 0..255: v - floor(v) is exact there, so the
// half test is too.
inline int RoundHalfAway(double v) {
    const double f = std::floor(v);
    return int(f) + (v - f >= 0.5 ? 1 : 0);
}

// old + (full (255 - old) + 127) div 255 over a run of bytes, in 16-bit lanes.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("tree-vectorize")))
#endif
void FillSolid(uint8_t* p, size_t n, uint16_t full) {
    for (size_t i = 0; i < n; ++i) {
        const uint16_t old = p[i];
        const uint16_t m = uint16_t(full * (255 - old) + 127);
        p[i] = uint8_t(old + ((m + 1 + (m >> 8)) >> 8));
    }
}
}  // namespace

void HSV_To_RGB(float& r, float& g, float& b, float h, float s, float v) {
    s = Clamp01(s);
    v = Clamp01(v);
    double hh = std::isfinite(h) ? std::fmod(double(h), 360.0) : 0.0;
    if (hh < 0) hh += 360.0;
    const double sector = hh / 60.0;  // 0 <= sector < 6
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
    if (mx == rr)
        hh = 60.0 * std::fmod((gg - bb) / delta + 6.0, 6.0);
    else if (mx == gg)
        hh = 60.0 * ((bb - rr) / delta + 2.0);
    else
        hh = 60.0 * ((rr - gg) / delta + 4.0);
    h = float(std::clamp(hh, 0.0, 360.0));
}

void AAcpen(uint8_t* plane, float cx, float cy, float radius, float level, float strength,
            int32_t width, int32_t height) {
    if (!plane || width <= 0 || height <= 0) return;
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(radius) || !(radius > 0))
        return;
    double amount = std::clamp(double(level) / 255.0, 0.0, 1.0) *
                    std::clamp(std::isnan(strength) ? 0.0 : double(strength), 0.0, 1.0);
    // Below half a pixel the dab keeps a one-pixel footprint and fades with
    // its area instead, so hairlines thin out smoothly rather than vanish.
    const double r = std::max(double(radius), 0.5);
    if (radius < 0.5f) amount *= 4.0 * double(radius) * double(radius);
    if (amount <= 0) return;

    const double reach = r + 0.5;
    const double fx0 = std::floor(cx - reach), fx1 = std::ceil(cx + reach);
    const double fy0 = std::floor(cy - reach), fy1 = std::ceil(cy + reach);
    if (fx1 < 0 || fy1 < 0 || fx0 >= width || fy0 >= height) return;
    const int32_t x0 = int32_t(std::max(fx0, 0.0)), x1 = int32_t(std::min(fx1, width - 1.0));
    const int32_t y0 = int32_t(std::max(fy0, 0.0)), y1 = int32_t(std::min(fy1, height - 1.0));

    const double inner = r - 0.5;  // full weight inside this distance
    const double inner2 = inner * inner, reach2 = reach * reach;
    const int full = int(std::lround(255.0 * amount));
    for (int32_t y = y0; y <= y1; ++y) {
        uint8_t* row = plane + size_t(y) * size_t(width);
        const double dy = y + 0.5 - cy;
        const double dy2 = dy * dy;
        // Squared distance of a pixel centre; it grows with |x + 0.5 - cx|, so
        // the pixels within a distance form one span of the row.
        auto d2 = [&](int32_t x) {
            const double dx = x + 0.5 - cx;
            return dx * dx + dy2;
        };
        // The span of x in [x0, x1] with `inside(d2(x))`, found from the
        // circle's half-width and settled on the exact test at both ends.
        auto span = [&](double limit2, auto inside, int32_t& lo, int32_t& hi) {
            const double half = std::sqrt(std::max(0.0, limit2 - dy2));
            lo = int32_t(std::clamp(std::floor(cx - 0.5 - half), double(x0) - 1, double(x1) + 1));
            hi = int32_t(std::clamp(std::ceil(cx - 0.5 + half), double(x0) - 1, double(x1) + 1));
            while (lo <= hi && !inside(d2(lo))) ++lo;
            while (hi >= lo && !inside(d2(hi))) --hi;
            if (lo > hi) return;
            while (lo > x0 && inside(d2(lo - 1))) --lo;
            while (hi < x1 && inside(d2(hi + 1))) ++hi;
            lo = std::max(lo, x0);
            hi = std::min(hi, x1);
        };
        int32_t rlo, rhi, ilo, ihi;
        span(reach2, [&](double v) { return v < reach2; }, rlo, rhi);
        if (rlo > rhi) continue;
        span(inner2, [&](double v) { return v <= inner2; }, ilo, ihi);
        if (ilo > ihi) ilo = rhi + 1, ihi = rhi;  // no full-weight part in this row
        auto rim = [&](int32_t x) {
            const int old = row[x];
            const double w = reach - std::sqrt(d2(x));  // 0..1 across the rim
            row[x] = uint8_t(old + RoundHalfAway((255 - old) * amount * w));
        };
        for (int32_t x = rlo; x < ilo; ++x) rim(x);
        // The solid interior: old + (full (255 - old) + 127) div 255, each
        // numerator below 65535, so the division is (m + 1 + (m >> 8)) >> 8.
        const int32_t solid0 = std::max(ilo, rlo), solid1 = std::min(ihi, rhi);
        if (solid1 >= solid0) FillSolid(row + solid0, size_t(solid1 - solid0 + 1), uint16_t(full));
        for (int32_t x = std::max(ihi + 1, rlo); x <= rhi; ++x) rim(x);
    }
}

}  // namespace quillon
