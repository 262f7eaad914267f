#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/render/image_cover.h"

using namespace quillon;

namespace {

// A surface of W x H window pixels, each blue, green, red = V, spare 0.
std::vector<uint8_t> Surface(int w, int h, uint8_t v) {
    std::vector<uint8_t> s(size_t(w) * size_t(h) * 4, v);
    for (size_t i = 3; i < s.size(); i += 4) s[i] = 0;
    return s;
}

// Each window pixel takes the alpha and selection of the image pixel the
// view puts under it, zoomed and panned; the checks stay fixed to the
// image's corner; a plane of another size is no cover.
TEST(ImageCover, WindowPixelsTakeTheCoverOfTheImagePixelUnderThem) {
    struct Case { float zoom; int offX, offY; };
    for (const Case c : {Case{1, 0, 0}, Case{2, 3, -1}, Case{0.5f, -2, 5}, Case{3, -7, 4}}) {
        const int W = 30, H = 20, iw = 12, ih = 9;
        Plane alpha(iw, ih), selection(iw, ih);
        for (int y = 0; y < ih; ++y)
            for (int x = 0; x < iw; ++x) {
                alpha(x, y) = x % 3 == 0 ? 0 : 255;
                selection(x, y) = y < 4 ? 255 : 0;
            }
        std::vector<uint8_t> s = Surface(W, H, 240);
        const ViewState view{c.zoom, c.offX, c.offY};
        CoverSurface(s.data(), W, WindowRect{0, 0, W, H}, view, iw, ih, &alpha, &selection);
        for (int Y = 0; Y < H; ++Y)
            for (int X = 0; X < W; ++X) {
                const int x = std::clamp(int(std::floor((X - c.offX) / double(c.zoom))), 0, iw - 1);
                const int y = std::clamp(int(std::floor((Y - c.offY) / double(c.zoom))), 0, ih - 1);
                const int cx = int(std::floor((X - c.offX) / double(kCheckSize)));
                const int cy = int(std::floor((Y - c.offY) / double(kCheckSize)));
                int want = alpha(x, y) == 0 ? (((cx + cy) & 1) ? kCheckDark : kCheckLight) : 240;
                if (selection(x, y) == 0) want = (want * 255 + 255) / 510;
                ASSERT_EQ(int(s[(size_t(Y) * W + X) * 4 + 1]), want)
                    << "zoom " << c.zoom << " window (" << X << ", " << Y << ")";
            }
    }
    // Planes of another image: nothing changes.
    std::vector<uint8_t> s = Surface(8, 8, 240);
    const Plane other(5, 5, 0);
    CoverSurface(s.data(), 8, WindowRect{0, 0, 8, 8}, ViewState{1, 0, 0}, 8, 8, &other, &other);
    EXPECT_EQ(s, Surface(8, 8, 240));
}

}  // namespace
