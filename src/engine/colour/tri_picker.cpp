/*
 * Draws the colour triangle and its hit mask through GradientFill, building every vertex channel
 * with ToColor16 first. If that throws AppError, the triangle is drawn pixel by pixel instead,
 * through ForEachRowPixel. TriangleHit reads the mask back, and TileBackgroundOrigins places a
 * control's background tiles.
 */
#include "engine/colour/tri_picker.h"

#include <algorithm>
#include <cmath>

#include "engine/colour/hsv.h"
#include "engine/core/numeric.h"

namespace quillon {

uint16_t ToColor16(int32_t value) {
    if (value < 0 || value > 65535) throw AppError(kErrOverflow, "Overflow");
    return uint16_t(value);
}

TriangleCorners TriangleGeometry(int32_t W, int32_t H) {
    return {0, 0, 0, H, W, nearest(H / 2.0)};
}

namespace {

// The corners of a boxWidth x boxHeight box, in device pixels of a screen
// with `scale` of them to a box pixel.
TriangleCorners ScaledGeometry(double boxWidth, double boxHeight, double scale) {
    // Corners are scaled after the box size is rounded: a 100 x 80 box at scale 2 gets C at (200,
    // 80).
    TriangleCorners c = TriangleGeometry(nearest(boxWidth), nearest(boxHeight));
    if (scale != 1)
        for (int32_t* v : {&c.ax, &c.ay, &c.bx, &c.by, &c.cx, &c.cy}) *v = nearest(*v * scale);
    return c;
}

void FillGradient(PixelBox& box, const TriangleCorners& c, int32_t r8, int32_t g8, int32_t b8, uint16_t white,
                  uint16_t black) {
    TriVertex v[3];
    v[0] = {c.ax, c.ay, white, white, white, 0};
    v[1] = {c.bx, c.by, black, black, black, 0};
    // An 8-bit channel c enters as c x 255, so 255 becomes 65025; a throw here comes before
    // GradientFill runs, so the fallback starts on an untouched box.
    v[2] = {c.cx, c.cy, ToColor16(r8 * 255), ToColor16(g8 * 255), ToColor16(b8 * 255), 0};
    const GradientTriangle tri{0, 1, 2};
    GradientFill(box, v, 3, &tri, 1, GRADIENT_FILL_TRIANGLE);
}

// Calls put(x, y, W, H) for every pixel of the rows the per-pixel paths fill.
template <typename Put>
void ForEachRowPixel(double boxWidth, double boxHeight, Put put) {
    const int32_t H = nearest(boxHeight), W = nearest(boxWidth);
    if (W <= 0 || H <= 0) return;
    for (int32_t y = 0; y <= H; ++y) {
        // Each row reaches to the triangle's slanted edges: for W = H = 100, row 25 holds x =
        // 0..50 and row 50 holds x = 0..100.
        const int32_t n = nearest(W - std::fabs(2.0 * (y - H / 2.0)));
        for (int32_t x = 0; x <= n; ++x) put(x, y, W, H);
    }
}

}  // namespace

void DrawTriangle(PixelBox& picker, double boxWidth, double boxHeight, int32_t hue, double scale) {
    try {
        float r, g, b;
        HSV_To_RGB(r, g, b, float(hue), 1.0f, 1.0f);
        FillGradient(picker, ScaledGeometry(boxWidth, boxHeight, scale), nearest(r * 255.0f), nearest(g * 255.0f),
                     nearest(b * 255.0f), ToColor16(65025), ToColor16(0));
    } catch (const AppError&) {
        // The per-pixel path has no scale parameter, so it is given the scaled box size.
        DrawTrianglePixels(picker, boxWidth * scale, boxHeight * scale, hue);
    }
}

void DrawTrianglePixels(PixelBox& picker, double boxWidth, double boxHeight, int32_t hue) {
    ForEachRowPixel(boxWidth, boxHeight, [&](int32_t x, int32_t y, int32_t W, int32_t H) {
        // Saturation reaches 1.5 at the hue corner and value passes 1 along
        // the top edge; kept within 0..1 they give the gradient's corners.
        double s = double(y) / H + double(x) / W;
        // At the white corner (0, 0) both terms are 0; the floor keeps saturation above 0 while
        // the colour still rounds to white.
        if (s < 0.0001) s = 0.0001;
        // v is 1 at A and at C (x = W, y = H / 2), and 0 along row H, which gives black at B.
        const double v = double(H - y) * (double(x) / W + 1.0) / H;
        float r, g, b;
        HSV_To_RGB(r, g, b, float(hue), float(std::clamp(s, 0.0, 1.0)), float(std::clamp(v, 0.0, 1.0)));
        SetPixel(picker, x, y, RGB(nearest(r * 255.0f), nearest(g * 255.0f), nearest(b * 255.0f)));
    });
}

void DrawTriangleMask(PixelBox& mask, double boxWidth, double boxHeight) {
    try {
        FillGradient(mask, ScaledGeometry(boxWidth, boxHeight, 1), 255, 255, 255, ToColor16(65025), ToColor16(65025));
    } catch (const AppError&) {
        DrawTriangleMaskPixels(mask, boxWidth, boxHeight);
    }
}

void DrawTriangleMaskPixels(PixelBox& mask, double boxWidth, double boxHeight) {
    ForEachRowPixel(boxWidth, boxHeight,
                    [&](int32_t x, int32_t y, int32_t, int32_t) { SetPixel(mask, x, y, 0xFFFFFF); });
}

bool TriangleHit(const PixelBox& mask, float x, float y) {
    // The point is rounded to a pixel, and a mask pixel reads as its colour value, so any white
    // there is positive.
    return GetPixel(mask, nearest(x), nearest(y)) > 0;
}

std::vector<std::pair<int32_t, int32_t>> TileBackgroundOrigins(int32_t left, int32_t top, double sw,
                                                               double sh, int32_t tw, int32_t th) {
    std::vector<std::pair<int32_t, int32_t>> out;
    if (tw <= 0 || th <= 0) return out;
    const int64_t xEnd = nearest(left + sw), yEnd = nearest(top + sh);
    for (int64_t y = 0; y <= yEnd; y += th)
        for (int64_t x = 0; x <= xEnd; x += tw) out.emplace_back(int32_t(x - left), int32_t(y - top));
    return out;
}

}  // namespace quillon
