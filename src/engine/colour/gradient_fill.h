// The few drawing calls the colour boxes need: a 32-bit pixel box, reading
// and setting one pixel, and a three-vertex gradient fill with 16-bit
// channels.
#pragma once

#include <cstdint>

namespace quillon {

// A view of 32-bit pixels, one per uint32_t as 0xXXRRGGBB (blue, green, red,
// unused in memory order, as a DIB section keeps them). stride is in pixels.
struct PixelBox {
    uint32_t* bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
};

// A colour value: red in bits 0-7, green 8-15, blue 16-23.
inline int32_t RGB(int32_t r, int32_t g, int32_t b) { return r | (g << 8) | (b << 16); }

// The colour value of a pixel; -1 for a point outside the box.
int32_t GetPixel(const PixelBox& box, int32_t x, int32_t y);
// Sets a pixel to a colour value; points outside the box are ignored.
void SetPixel(PixelBox& box, int32_t x, int32_t y, int32_t colour);

// A gradient vertex: channels are 16-bit, an 8-bit intensity c entered as
// c x 255. What is shown is the upper 8 bits of the interpolated channel,
// so c shows as c - 1 at its vertex (65025 shows as 254).
struct TriVertex {
    int32_t x = 0;
    int32_t y = 0;
    uint16_t Red = 0;
    uint16_t Green = 0;
    uint16_t Blue = 0;
    uint16_t Alpha = 0;
};

struct GradientTriangle {
    uint32_t Vertex1 = 0, Vertex2 = 0, Vertex3 = 0;
};

constexpr uint32_t GRADIENT_FILL_TRIANGLE = 2;

// Fills each triangle with its vertices' colours interpolated linearly. A
// pixel (x, y) is filled when the point (x, y) lies inside the triangle or on
// its edges, and gets the colour interpolated at that point, so a vertex
// pixel shows exactly its vertex colour. Alpha is ignored. Returns false for
// a mode other than triangles, a vertex index out of range, or coordinates
// beyond +-2^20 (nothing is drawn then).
bool GradientFill(PixelBox& box, const TriVertex* vertices, uint32_t vertexCount,
                  const GradientTriangle* triangles, uint32_t triangleCount, uint32_t mode);

}  // namespace quillon
