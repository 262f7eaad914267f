#include "engine/brush/dab.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/brush/dab_spans.h"
#include "engine/core/row_trim.h"

namespace quillon {
namespace {

// old + (full (255 - old) + 127) div 255 over a run of bytes, in 16-bit
// lanes, in blocks of 16. Dab rows are short, so the last part block goes
// through a copy rather than a byte-at-a-time loop.
inline void FillBlock(uint8_t* p, uint16_t full) {
    for (int i = 0; i < 16; ++i) {
        const uint16_t old = p[i];
        const uint16_t m = uint16_t(full * (255 - old) + 127);
        p[i] = uint8_t(old + ((m + 1 + (m >> 8)) >> 8));
    }
}

// Whole blocks of 16 from p on, n bytes of them wanted: the bytes past the
// n-th are put back as they were. The caller makes sure that 16 bytes past
// the n-th are still inside the plane.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("tree-vectorize")))
#endif
void FillSolid(uint8_t* p, size_t n, uint16_t full) {
    uint8_t keep[16];
    std::memcpy(keep, p + n, 16);
    for (size_t i = 0; i < n; i += 16) FillBlock(p + i, full);
    std::memcpy(p + n, keep, 16);
}

// The same for a run that ends too near the end of the plane for that.
void FillSolidAtEnd(uint8_t* p, size_t n, uint16_t full) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) FillBlock(p + i, full);
    if (i < n) {
        uint8_t last[16] = {};
        std::memcpy(last, p + i, n - i);
        FillBlock(last, full);
        std::memcpy(p + i, last, n - i);
    }
}

// Rim pixels gathered over many rows, then weighted in one tight loop whose
// square roots do not wait on one another: a row has only a few of them.
class RimBatch {
public:
    RimBatch(const DabKernels& k, uint8_t* plane, double reach, double amount)
        : k_(k), plane_(plane), reach_(reach), amount_(amount) {}
    ~RimBatch() { Flush(); }
    void Add(size_t offset, double d2) {
        if (n_ == kSize) Flush();
        offset_[n_] = offset;
        d2_[n_] = d2;
        ++n_;
    }
    void Flush() {
        k_.flushRims(plane_, offset_, d2_, n_, reach_, amount_);
        n_ = 0;
    }

private:
    static constexpr int kSize = 256;
    const DabKernels& k_;
    uint8_t* plane_;
    double reach_, amount_;
    int n_ = 0;
    size_t offset_[kSize];
    double d2_[kSize];
};

void SpansPlain(const DabShape& d, int32_t y, int32_t count, DabRow* rows) {
    for (int32_t k = 0; k < count; ++k) RowSpans(d, y + k, rows[k]);
}

void FlushRimsPlain(uint8_t* plane, const size_t* offset, const double* d2, int n, double reach, double amount) {
    for (int i = 0; i < n; ++i) RimPixel(plane + offset[i], d2[i], reach, amount);
}

constexpr const DabKernels* kDabByLevel[kCpuLevelCount] = {
#if defined(QUILLON_X86_LEVELS)
    &kDabPlain, &kDabSse2, &kDabAvx2, nullptr, nullptr};
#else
    &kDabPlain, nullptr, nullptr, nullptr, nullptr};
#endif

}  // namespace

constinit const DabKernels kDabPlain = {SpansPlain, FlushRimsPlain};

DabKernels DabKernelsAt(CpuLevel level) { return KernelsAt(level, kDabByLevel); }

void AAcpen(CpuLevel cpu, uint8_t* plane, float cx, float cy, float radius, float level, float strength,
            int32_t width, int32_t height, CoverageChanges* changes) {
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
    // Rows in blocks: first every row's spans, whose square roots and
    // settling tests do not wait on one another, then the writes.
    constexpr int32_t kBlock = 64;
    const size_t planeBytes = size_t(width) * size_t(height);
    DabRow rows[kBlock];
    const DabShape shape{cx, cy, reach2, inner2, x0, x1};
    const DabKernels k = DabKernelsAt(cpu);
    RimBatch rims(k, plane, reach, amount);
    for (int32_t yb = y0; yb <= y1; yb += kBlock) {
        const int32_t ye = int32_t(std::min<int64_t>(y1, int64_t(yb) + kBlock - 1));
        k.spans(shape, yb, ye - yb + 1, rows);
        for (int32_t y = yb; y <= ye; ++y) {
            const DabRow& s = rows[y - yb];
            if (s.rlo > s.rhi) continue;
            uint8_t* row = plane + size_t(y) * size_t(width);
            const double dy = y + 0.5 - cy;
            const double dy2 = dy * dy;
            // Pixels covered whole stay so, whatever a dab adds, and along a
            // stroke most of a dab falls on them: the row's pixels between
            // its first and last not covered whole are all it can change.
            int32_t grew0 = s.rlo, grew1 = s.rhi;
            TrimBytesEqualTo(row, 255, grew0, grew1);
            if (grew0 > grew1) continue;
            if (changes) changes->Note(y, grew0, grew1);
            auto rim = [&](int32_t x) {
                const double dx = x + 0.5 - cx;
                rims.Add(size_t(row - plane) + size_t(x), dx * dx + dy2);
            };
            for (int32_t x = grew0; x < std::min(s.ilo, grew1 + 1); ++x) rim(x);
            // The solid interior: old + (full (255 - old) + 127) div 255, each
            // numerator below 65535, so the division is (m + 1 + (m >> 8)) >> 8.
            const int32_t solid0 = std::max(s.ilo, grew0), solid1 = std::min(s.ihi, grew1);
            if (solid1 >= solid0) {
                const size_t n = size_t(solid1 - solid0 + 1);
                if (size_t(row - plane) + size_t(solid1) + 17 <= planeBytes)
                    FillSolid(row + solid0, n, uint16_t(full));
                else
                    FillSolidAtEnd(row + solid0, n, uint16_t(full));
            }
            for (int32_t x = std::max(s.ihi + 1, grew0); x <= grew1; ++x) rim(x);
        }
    }
}

}  // namespace quillon
