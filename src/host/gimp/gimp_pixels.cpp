#include "host/gimp/gimp_pixels.h"

namespace quillon {

Plane ChannelOf(const uint8_t* pixels, int32_t width, int32_t height, int components, int channel) {
    Plane plane(width, height);
    const bool grey = components <= 2;
    const int offset = grey ? 0 : channel;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* src = pixels + size_t(y) * size_t(width) * size_t(components) + size_t(offset);
        uint8_t* dst = plane.row(y);
        for (int32_t x = 0; x < width; ++x) dst[x] = src[size_t(x) * size_t(components)];
    }
    return plane;
}

void PutColour(const Plane& r, const Plane& g, const Plane& b, uint8_t* pixels, int components) {
    const bool grey = components <= 2;
    uint8_t* p = pixels;
    for (int32_t y = 0; y < r.height(); ++y)
        for (int32_t x = 0; x < r.width(); ++x, p += components) {
            if (grey) {
                // A sum of three has no exact halves: (s + 1) div 3 is the nearest mean.
                p[0] = uint8_t((unsigned(r(x, y)) + g(x, y) + b(x, y) + 1) / 3);
            } else {
                p[0] = r(x, y);
                p[1] = g(x, y);
                p[2] = b(x, y);
            }
        }
}

Plane PatternToGrey(const uint8_t* bytes, int32_t width, int32_t height, int bpp) {
    Plane paper(width, height);
    const bool alpha = bpp == 2 || bpp == 4;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = bytes + (size_t(y) * size_t(width) + size_t(x)) * size_t(bpp);
            unsigned v = bpp >= 3 ? (p[0] * 11u + p[1] * 16u + p[2] * 5u) / 32u : p[0];
            if (alpha) {
                const unsigned a = p[bpp - 1];
                v = (v * a + 255u * (255u - a) + 127u) / 255u;
            }
            paper(x, y) = uint8_t(v);
        }
    return paper;
}

}  // namespace quillon
