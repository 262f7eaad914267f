// A dab's rows: the pixels within its reach and those of full weight, found
// a row at a time by the scalar code below, or several rows at once by the
// loops of a processor level (one table per level with loops of its own;
// see core/cpu.h). The per-level files see only this header, and its code
// has internal linkage: nothing of it built with wider instructions can
// stand in for the plain build's.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace quillon {

// A dab row: the pixels within reach, rlo..rhi, and those of full weight,
// ilo..ihi (ilo > ihi when there are none).
struct DabRow {
    int32_t rlo, rhi, ilo, ihi;
};

// The circle: its centre, the squared distances below which a pixel centre
// is within reach (strictly) and of full weight, and the columns it may
// touch.
struct DabShape {
    double cx, cy, reach2, inner2;
    int32_t x0, x1;
};

struct DabKernels {
    // The spans of rows y .. y + count - 1 into rows[0 .. count - 1].
    void (*spans)(const DabShape& d, int32_t y, int32_t count, DabRow* rows);
    // Rim pixels at plane + offset[i], d2[i] from the centre: old +
    // round((255 - old) x amount x (reach - distance)) each.
    void (*flushRims)(uint8_t* plane, const size_t* offset, const double* d2, int n, double reach, double amount);
};

extern const DabKernels kDabPlain;
#if defined(QUILLON_X86_LEVELS)
extern const DabKernels kDabSse2;  // two rows at once
extern const DabKernels kDabAvx2;  // four rows at once
#endif

namespace {

inline int32_t MaxOf(int32_t a, int32_t b) { return a < b ? b : a; }
inline int32_t MinOf(int32_t a, int32_t b) { return b < a ? b : a; }
inline double ClampOf(double v, double lo, double hi) { return v < lo ? lo : hi < v ? hi : v; }

// std::lround of a value in 0..255: v - floor(v) is exact there, so the
// half test is too. Truncation is the floor for v >= 0, and for v in
// (-0.5, 0) both ways give 0: no libm call, and it vectorises.
inline int RoundHalfAway(double v) {
    const int f = int(v);
    return f + (v - f >= 0.5 ? 1 : 0);
}

// floor and ceil of a value well inside the int32 range, inline (without
// SSE4.1 the library calls cost more than the rest of a row's span).
inline double FloorOf(double v) {
    const double t = double(int32_t(v));
    return t > v ? t - 1 : t;
}
inline double CeilOf(double v) {
    const double t = double(int32_t(v));
    return t < v ? t + 1 : t;
}

inline bool InReach(const DabShape& d, double v) { return v < d.reach2; }
inline bool InInner(const DabShape& d, double v) { return v <= d.inner2; }

// Settles the span of x in [x0, x1] with `inside(d2(x))` from estimates lo
// and hi near its ends (both within [x0 - 1, x1 + 1]). d2 grows with
// |x + 0.5 - cx|, so the pixels within a distance form one span of the row.
// lo > hi on return when the span is empty.
template <typename Inside>
inline void SettleSpan(int32_t& lo, int32_t& hi, int32_t x0, int32_t x1, double cx, double dy2, Inside inside) {
    auto d2 = [&](int32_t x) {
        const double dx = x + 0.5 - cx;
        return dx * dx + dy2;
    };
    // An end that had to move in is settled: the pixel beyond it was just
    // found outside. One that did not may reach farther.
    const int32_t lo0 = lo, hi0 = hi;
    while (lo <= hi && !inside(d2(lo))) ++lo;
    while (hi >= lo && !inside(d2(hi))) --hi;
    if (lo > hi) return;
    if (lo == lo0)
        while (lo > x0 && inside(d2(lo - 1))) --lo;
    if (hi == hi0)
        while (hi < x1 && inside(d2(hi + 1))) ++hi;
    lo = MaxOf(lo, x0);
    hi = MinOf(hi, x1);
}

// The estimates of a span's ends from the circle's half-width. Clamping to
// whole bounds first gives the same as after, and keeps the value in range
// for the inline floor.
inline void EstimateSpan(double cxm, double half, int32_t x0, int32_t x1, int32_t& lo, int32_t& hi) {
    lo = int32_t(FloorOf(ClampOf(cxm - half, double(x0) - 1, double(x1) + 1)));
    hi = int32_t(CeilOf(ClampOf(cxm + half, double(x0) - 1, double(x1) + 1)));
}

// One row's spans, one pixel row at a time.
inline void RowSpans(const DabShape& d, int32_t y, DabRow& s) {
    const double dy = y + 0.5 - d.cy;
    const double dy2 = dy * dy;
    const double reachLeft = d.reach2 - dy2, innerLeft = d.inner2 - dy2;
    EstimateSpan(d.cx - 0.5, std::sqrt(reachLeft > 0.0 ? reachLeft : 0.0), d.x0, d.x1, s.rlo, s.rhi);
    SettleSpan(s.rlo, s.rhi, d.x0, d.x1, d.cx, dy2, [&](double v) { return InReach(d, v); });
    if (s.rlo > s.rhi) return;
    EstimateSpan(d.cx - 0.5, std::sqrt(innerLeft > 0.0 ? innerLeft : 0.0), d.x0, d.x1, s.ilo, s.ihi);
    SettleSpan(s.ilo, s.ihi, d.x0, d.x1, d.cx, dy2, [&](double v) { return InInner(d, v); });
    if (s.ilo > s.ihi) s.ilo = s.rhi + 1, s.ihi = s.rhi;  // no full-weight part in this row
}

// Rows y .. y + n - 1 from their ends' estimates e (reach lo, hi, inner
// lo, hi, by row) where the tests passed (bit k of reachOk and innerOk for
// row y + k), and settled one pixel at a time where they did not.
inline void TakeEstimates(const DabShape& d, int32_t y, int n, int reachOk, int innerOk, const int32_t (*e)[4],
                          DabRow* s) {
    for (int k = 0; k < n; ++k) {
        DabRow& r = s[k];
        if (!(reachOk >> k & 1)) {
            RowSpans(d, y + k, r);
            continue;
        }
        r.rlo = MaxOf(e[0][k] + 1, d.x0);
        r.rhi = MinOf(e[1][k] - 1, d.x1);
        if (innerOk >> k & 1) {
            r.ilo = MaxOf(e[2][k] + 1, d.x0);
            r.ihi = MinOf(e[3][k] - 1, d.x1);
        } else {
            const double dyk = (y + k) + 0.5 - d.cy;
            r.ilo = e[2][k];
            r.ihi = e[3][k];
            SettleSpan(r.ilo, r.ihi, d.x0, d.x1, d.cx, dyk * dyk, [&](double v) { return InInner(d, v); });
            if (r.ilo > r.ihi) r.ilo = r.rhi + 1, r.ihi = r.rhi;
        }
    }
}

// One rim pixel weighted, as every level's loop leaves its last ones.
inline void RimPixel(uint8_t* p, double d2, double reach, double amount) {
    const int old = *p;
    const double w = reach - std::sqrt(d2);  // 0..1 across the rim
    *p = uint8_t(old + RoundHalfAway((255 - old) * amount * w));
}

}  // namespace

}  // namespace quillon
