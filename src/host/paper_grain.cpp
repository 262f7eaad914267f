/*
 * Builds a paper texture from value noise: hashed lattice values, smoothly interpolated at cell
 * sizes 32, 8 and 2, plus one hashed speck a pixel, summed and clamped to 0..255. Each layer wraps
 * its lattice with a period taken from the picture's smaller side, so the grain repeats across the
 * picture.
 */
#include "host/paper_grain.h"

#include <algorithm>
#include <cmath>

namespace quillon {
namespace {

// Integer hash noise on a periodic lattice, so the grain tiles seamlessly.
double Lattice(int32_t x, int32_t y, int32_t period, uint32_t seed) {
    // Wraps negative coordinates too: x = -1 with period 4 gives ((-1 % 4) + 4) % 4 = 3.
    x = ((x % period) + period) % period;
    y = ((y % period) + period) % period;
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    // The hash's low 16 bits, scaled to 0..1.
    return double(h & 0xFFFF) / 65535.0;
}

double SmoothNoise(double x, double y, int32_t cell, int32_t size, uint32_t seed) {
    // At least 1, so a picture smaller than one cell still has a period and Lattice's modulo never
    // divides by zero.
    const int32_t period = std::max(1, size / cell);
    const double fx = x / cell, fy = y / cell;
    const int32_t ix = int32_t(std::floor(fx)), iy = int32_t(std::floor(fy));
    double tx = fx - ix, ty = fy - iy;
    // Smoothstep, 3t² - 2t³: the slope is zero at lattice points, so cells meet without creases.
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    const double a = Lattice(ix, iy, period, seed), b = Lattice(ix + 1, iy, period, seed);
    const double c = Lattice(ix, iy + 1, period, seed), d = Lattice(ix + 1, iy + 1, period, seed);
    return (a * (1 - tx) + b * tx) * (1 - ty) + (c * (1 - tx) + d * tx) * ty;
}

}  // namespace

Plane MakePaperGrain(int32_t width, int32_t height) {
    Plane paper(width, height);
    const int32_t size = std::min(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // The weights 0.35 + 0.3 + 0.25 + 0.1 add to 1, so noise at its peak everywhere gives
            // 255 and the clamp only catches rounding.
            const double cloud = SmoothNoise(x, y, 32, size, 1) * 0.35 + SmoothNoise(x, y, 8, size, 2) * 0.3;
            // Fibres: noise stretched along a diagonal.
            const double fibre = SmoothNoise(x + y * 0.5, y * 0.25 + x * 0.1, 2, size, 3) * 0.25;
            const double speck = Lattice(x, y, size, 4) * 0.1;
            paper(x, y) = uint8_t(std::lround(std::clamp(cloud + fibre + speck, 0.0, 1.0) * 255));
        }
    return paper;
}

}  // namespace quillon
