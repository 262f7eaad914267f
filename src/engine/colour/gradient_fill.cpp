/*
 * Reads and writes single pixels of a 32-bit box, converting between the stored 0xXXRRGGBB layout
 * and colour values that keep red in the low byte. It also fills triangles with interpolated
 * colour. GradientFill checks every vertex and index first, then hands each triangle to
 * FillTriangle. FillTriangle scans the triangle's bounding box, clipped to the box, and colours
 * each pixel whose three edge weights are all non-negative.
 */
#include "engine/colour/gradient_fill.h"

#include <algorithm>

namespace quillon {

int32_t GetPixel(const PixelBox& box, int32_t x, int32_t y) {
    if (!box.bits || x < 0 || y < 0 || x >= box.width || y >= box.height) return -1;
    // The index is widened to 64 bits so y times stride cannot overflow on a tall box; stride
    // counts pixels, not bytes.
    const uint32_t p = box.bits[int64_t(y) * box.stride + x];
    return RGB(int32_t((p >> 16) & 0xFF), int32_t((p >> 8) & 0xFF), int32_t(p & 0xFF));
}

void SetPixel(PixelBox& box, int32_t x, int32_t y, int32_t colour) {
    if (!box.bits || x < 0 || y < 0 || x >= box.width || y >= box.height) return;
    // Colour values keep red in the low byte, so red moves up to bits 16-23 here and blue down to
    // 0-7, the inverse of GetPixel.
    const uint32_t r = uint32_t(colour) & 0xFF, g = (uint32_t(colour) >> 8) & 0xFF,
                   b = (uint32_t(colour) >> 16) & 0xFF;
    box.bits[int64_t(y) * box.stride + x] = 0xFF000000u | (r << 16) | (g << 8) | b;
}

namespace {

// With coordinates within 2^20, each cross product in Edge stays within about 2^43, and a weight
// times a 16-bit channel within about 2^59, so FillTriangle's sums fit in int64.
constexpr int64_t kMaxCoordinate = int64_t(1) << 20;

// Twice the signed area of (a, b, p): positive when p lies left of a->b.
inline int64_t Edge(const TriVertex& a, const TriVertex& b, int64_t px, int64_t py) {
    return (int64_t(b.x) - a.x) * (py - a.y) - (int64_t(b.y) - a.y) * (px - a.x);
}

void FillTriangle(PixelBox& box, const TriVertex& v0, const TriVertex& v1, const TriVertex& v2) {
    int64_t area = Edge(v0, v1, v2.x, v2.y);
    // Collinear corners leave no area to divide by, so nothing is drawn.
    if (area == 0) return;
    // Multiplying every weight by the winding's sign fills either vertex order the same way.
    const int64_t sign = area > 0 ? 1 : -1;
    area *= sign;
    // For a triangle wholly outside the box, x0 > x1 or y0 > y1 and the loops do not run.
    const int32_t x0 = std::max(0, std::min({v0.x, v1.x, v2.x}));
    const int32_t x1 = std::min(box.width - 1, std::max({v0.x, v1.x, v2.x}));
    const int32_t y0 = std::max(0, std::min({v0.y, v1.y, v2.y}));
    const int32_t y1 = std::min(box.height - 1, std::max({v0.y, v1.y, v2.y}));
    for (int32_t y = y0; y <= y1; ++y) {
        uint32_t* row = box.bits + int64_t(y) * box.stride;
        for (int32_t x = x0; x <= x1; ++x) {
            // Each weight is the area opposite its vertex; all three are >= 0 inside.
            const int64_t w0 = sign * Edge(v1, v2, x, y);
            const int64_t w1 = sign * Edge(v2, v0, x, y);
            const int64_t w2 = sign * Edge(v0, v1, x, y);
            // A point on an edge has a zero weight there and is still filled.
            if (w0 < 0 || w1 < 0 || w2 < 0) continue;
            auto channel = [&](uint16_t c0, uint16_t c1, uint16_t c2) {
                // The three weights sum to area, so this is their weighted mean; halfway along an
                // edge from 0 to 65025, v is 32512 and the stored byte is 32512 >> 8 = 127.
                const int64_t v = (w0 * c0 + w1 * c1 + w2 * c2) / area;
                return uint32_t(std::clamp<int64_t>(v, 0, 65535)) >> 8;
            };
            row[x] = 0xFF000000u | (channel(v0.Red, v1.Red, v2.Red) << 16) |
                     (channel(v0.Green, v1.Green, v2.Green) << 8) | channel(v0.Blue, v1.Blue, v2.Blue);
        }
    }
}

}  // namespace

bool GradientFill(PixelBox& box, const TriVertex* vertices, uint32_t vertexCount,
                  const GradientTriangle* triangles, uint32_t triangleCount, uint32_t mode) {
    // Every check runs before any triangle is drawn, so a false return leaves the box untouched.
    if (mode != GRADIENT_FILL_TRIANGLE || !vertices || !triangles) return false;
    for (uint32_t i = 0; i < vertexCount; ++i)
        if (vertices[i].x < -kMaxCoordinate || vertices[i].x > kMaxCoordinate ||
            vertices[i].y < -kMaxCoordinate || vertices[i].y > kMaxCoordinate)
            return false;
    for (uint32_t t = 0; t < triangleCount; ++t) {
        const GradientTriangle& tri = triangles[t];
        if (tri.Vertex1 >= vertexCount || tri.Vertex2 >= vertexCount || tri.Vertex3 >= vertexCount)
            return false;
    }
    // Valid input with no pixels to draw into still counts as success.
    if (!box.bits || box.width <= 0 || box.height <= 0) return true;
    for (uint32_t t = 0; t < triangleCount; ++t)
        FillTriangle(box, vertices[triangles[t].Vertex1], vertices[triangles[t].Vertex2],
                     vertices[triangles[t].Vertex3]);
    return true;
}

}  // namespace quillon
