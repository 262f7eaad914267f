#include "engine/brush/dab_walk.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "engine/brush/dab.h"
#include "engine/core/numeric.h"

namespace quillon {

float PointDistance(float x1, float y1, float x2, float y2) {
    const double dx = double(x1) - double(x2), dy = double(y1) - double(y2);
    return float(std::sqrt(dx * dx + dy * dy));
}

namespace {

constexpr int64_t kForever = std::numeric_limits<int64_t>::max();

// A float sum v += d moves in equal steps while its values stay inside one
// binade: there every value lies on the same grid, and d rounds to the same
// multiple of it each time. A run is such a stretch: for j = 0..steps the
// j-th value is exactly v + j * inc (exact in double).
struct Run {
    double inc;
    int64_t steps;
};

Run RunOf(float v, float d) {
    const float w = v + d;
    const double inc = double(w) - double(v);
    if (inc == 0) return {0, kForever};  // d no longer moves v, now or later
    if (!(std::fabs(v) >= FLT_MIN)) return {inc, 1};  // zero and subnormals: a step at a time
    int e;
    std::frexp(v, &e);  // |v| in [2^(e-1), 2^e)
    const double lo = std::ldexp(1.0, e - 1), hi = std::ldexp(1.0, e);
    const double grid = std::ldexp(1.0, e - 24);
    // An exact tie rounds to the even grid point: from an odd value the step
    // differs from the ones after it, so take it alone.
    const double q = double(d) / grid;
    if (q - std::floor(q) == 0.5 && std::fmod(std::fabs(double(v)) / grid, 2.0) == 1.0) return {inc, 1};
    // Later values must keep a grid step from the binade's ends, so that the
    // unrounded sum still lies in the binade and rounds on the same grid.
    const double a = std::fabs(double(v));
    const double growth = v > 0 ? inc : -inc;
    const double room = growth > 0 ? (hi - grid - a) / growth : (a - (lo + grid)) / -growth;
    // The first value is the float sum itself, so one step always holds.
    const int64_t k = room >= 1 ? int64_t(std::min(std::floor(room), 1e15)) : 1;
    return {inc, k};
}

// Advances the sum `v` by up to `limit` steps, stopping at the first step
// whose value reaches `target`. Returns the steps taken.
int64_t SumUntil(float& v, float d, float target, int64_t limit) {
    int64_t taken = 0;
    while (taken < limit) {
        const Run r = RunOf(v, d);
        const int64_t j = std::min(r.steps, limit - taken);
        const double v0 = v;
        if (r.inc > 0 && double(target) <= v0 + double(j) * r.inc) {
            // The first i in 1..j with v0 + i * inc >= target.
            int64_t i = std::max<int64_t>(1, int64_t(std::ceil((double(target) - v0) / r.inc)));
            i = std::min(i, j);
            while (i > 1 && v0 + double(i - 1) * r.inc >= double(target)) --i;
            while (v0 + double(i) * r.inc < double(target)) ++i;
            v = float(v0 + double(i) * r.inc);
            return taken + i;
        }
        if (r.inc <= 0 && v0 + r.inc >= double(target)) {
            v = float(v0 + r.inc);
            return taken + 1;
        }
        v = float(v0 + double(j) * r.inc);
        taken += j;
    }
    return taken;
}

// Leading positions of a run, counted from its first, whose coordinate lies
// outside (lo, hi); a lower bound, at least 1 when the first one lies outside.
int64_t StepsOutside(double v, double inc, double lo, double hi, int64_t limit) {
    if (v > lo && v < hi) return 0;
    double q;
    if (v <= lo) {
        if (inc <= 0) return limit;
        q = (lo - v) / inc;
    } else {
        if (inc >= 0) return limit;
        q = (v - hi) / -inc;
    }
    return std::clamp<int64_t>(int64_t(std::min(std::floor(q), 1e15)), 1, limit);
}

}  // namespace

float AdvanceSum(float v, float d, int64_t k) {
    while (k > 0) {
        const Run r = RunOf(v, d);
        const int64_t j = std::min(r.steps, k);
        v = float(double(v) + double(j) * r.inc);
        k -= j;
    }
    return v;
}

float AdvanceDabDistance(float distance, float step, float spacing, int64_t k) {
    if (k <= 0) return distance;
    const int64_t first = SumUntil(distance, step, spacing, k);
    if (!(distance >= spacing)) return distance;
    k -= first;
    if (k == 0) return 0;  // the last step stamped; with no spacing every one does
    // From 0 the resets come at a fixed period.
    float v = 0;
    const int64_t period = SumUntil(v, step, spacing, k);
    if (!(v >= spacing)) return v;
    k = (k - period) % period;
    v = 0;
    SumUntil(v, step, spacing, k);
    return v;
}

int64_t AALine(PaintState& st, float x1, float y1, float x2, float y2, float r1, float r2) {
    const float e = PointDistance(x1, y1, x2, y2);
    float dx = 0, dy = 0;
    if (e != 0) {
        dx = (x2 - x1) / e;
        dy = (y2 - y1) / e;
    }
    // Non-finite input (a broken pointer position) would make the walk endless.
    if (!std::isfinite(e) || !std::isfinite(dx) || !std::isfinite(dy)) return 0;
    int32_t n = nearest(e);
    if (n < 0) n = 0;
    // Past 2^24 a float counter can no longer step by one; no real stroke is
    // that long, so such a line is dropped rather than walked forever.
    if (n > (1 << 24)) return 0;
    const float spacing = st.StepAmount / 100.0f * r1;
    const float span = n == 0 ? 1e-6f : float(n);
    const float stepLength = PointDistance(0, 0, dx, dy);
    const float strength = st.PressAmount / 255.0f;
    uint8_t* plane = st.FxBuffer.data();
    // The coverage plane's own extents; it is BufferWidth x BufferHeight.
    const int32_t w = st.FxBuffer.width(), h = st.FxBuffer.height();
    // A dab centred farther than its reach plus a margin from the plane
    // touches nothing; the radius never leaves the range of r1 and r2.
    const double margin = std::max({double(r1), double(r2), 0.5}) + 2.0;
    const double xlo = -margin, xhi = w + margin, ylo = -margin, yhi = h + margin;
    const int64_t positions = n == 0 ? 1 : int64_t(n) + 1;
    // The commit and the undo record look only at the tiles marked here.
    if (!st.CoverageTiles.Fits(w, h)) {
        st.CoverageTiles.Reset(w, h);
        st.CoverageTiles.MarkAll();
    }

    int64_t walked = 0, visited = 0;
    float cx = x1, cy = y1;
    float u = 0;
    while (u <= span) {
        if (!(cx > xlo && cx < xhi && cy > ylo && cy < yhi)) {
            const Run rx = RunOf(cx, dx), ry = RunOf(cy, dy);
            const int64_t limit = std::min({rx.steps, ry.steps, positions - visited});
            const int64_t k = std::max(StepsOutside(cx, rx.inc, xlo, xhi, limit),
                                       StepsOutside(cy, ry.inc, ylo, yhi, limit));
            st.DabDistance = AdvanceDabDistance(st.DabDistance, stepLength, spacing, k);
            cx = float(double(cx) + double(k) * rx.inc);
            cy = float(double(cy) + double(k) * ry.inc);
            u = float(visited + k);  // whole numbers below 2^24: exact
            visited += k;
            continue;
        }
        const float radius = (1.0f - u / span) * r1 + (u / span) * r2;
        st.DabDistance = st.DabDistance + stepLength;
        if (st.DabDistance >= spacing) {
            st.DabDistance = 0;
            AAcpen(st.cpu, plane, cx, cy, radius, 255.0f, strength, w, h, &st.UnshownCoverage);
            // A dab reaches no farther than radius + 0.5 from its centre.
            const double reach = std::max(double(radius), 0.0) + 1.0;
            if (std::isfinite(reach))
                st.CoverageTiles.Mark(cx - reach, cy - reach, cx + reach, cy + reach);
            else
                st.CoverageTiles.MarkAll();
        }
        cx = cx + dx;
        cy = cy + dy;
        u += 1.0f;
        ++visited;
        ++walked;
    }
    return walked;
}

}  // namespace quillon
