// The colour triangle: white at the top left, black at the bottom left, the
// pure hue at the middle of the right edge; its hit mask; and the tiles of
// the window's pattern behind a control.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/colour/gradient_fill.h"

namespace quillon {

// The error number of a channel that does not fit 16 bits.
constexpr int kErrOverflow = 6;

// A vertex channel: the low 16 bits of 0..65535; anything else throws
// AppError(kErrOverflow).
uint16_t ToColor16(int32_t value);

// The corners for a box of W x H pixels: A (0, 0), B (0, H), C (W, nearest(H / 2)).
struct TriangleCorners {
    int32_t ax, ay, bx, by, cx, cy;
};
TriangleCorners TriangleGeometry(int32_t W, int32_t H);

// Draws the triangle for hue (degrees) into the box, whose size in pixels
// (boxWidth x boxHeight, rounded to whole pixels) sets the geometry. Drawn
// with the gradient fill; if building the fill fails, per pixel instead.
// Nothing around the triangle is touched.
//
// A screen with `scale` device pixels to a box pixel gets the same triangle
// drawn at its own resolution: the corners scaled (to whole device pixels),
// so at a whole scale device pixel (scale x, scale y) shows exactly the
// colour box pixel (x, y) has, and the pixels between blend on.
void DrawTriangle(PixelBox& picker, double boxWidth, double boxHeight, int32_t hue, double scale = 1);
// The per-pixel way: row y = 0..H holds pixels x = 0..nearest(W - |2y - H|),
// coloured through HSV_To_RGB with saturation and value kept within 0..1.
void DrawTrianglePixels(PixelBox& picker, double boxWidth, double boxHeight, int32_t hue);

// The hit mask: the same triangle in white (254 by the fill, 255 per pixel)
// into mask, the geometry still that of a boxWidth x boxHeight box.
void DrawTriangleMask(PixelBox& mask, double boxWidth, double boxHeight);
void DrawTriangleMaskPixels(PixelBox& mask, double boxWidth, double boxHeight);

// A point lies on the triangle when the mask's pixel there is above 0 (the
// ground reads 0, a point outside the box -1).
bool TriangleHit(const PixelBox& mask, float x, float y);

// Where a tw x th tile goes inside a control at (left, top) with an inner
// size of sw x sh, so that the tiles continue the window's own tiling from
// its corner: (x - left, y - top) for x = 0, tw, .. up to nearest(left + sw)
// and y = 0, th, .. up to nearest(top + sh), rows first. Empty for a tile of
// no width or height.
std::vector<std::pair<int32_t, int32_t>> TileBackgroundOrigins(int32_t left, int32_t top, double sw,
                                                               double sh, int32_t tw, int32_t th);

}  // namespace quillon
