#include "engine/render/image_cover.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quillon {
namespace {

int32_t FloorDiv(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

void CoverSurface(uint8_t* bits, int32_t rowLength, const WindowRect& r, const ViewState& view, int32_t bufferWidth,
                  int32_t bufferHeight, const Plane* alpha, const Plane* selection) {
    // A plane of another size belongs to another image (one the host gave
    // but the canvas refused).
    auto fits = [&](const Plane* p) { return p && p->width() == bufferWidth && p->height() == bufferHeight; };
    if (!fits(alpha)) alpha = nullptr;
    if (!fits(selection)) selection = nullptr;
    if ((!alpha && !selection) || r.empty() || view.Zoom <= 0 || bufferWidth <= 0 || bufferHeight <= 0) return;
    const double zoom = view.Zoom;
    // The image column under each window column of the rectangle, as the
    // blit places image pixel x at window floor(x * zoom) + offset.
    std::vector<int32_t> column(size_t(r.w));
    for (int32_t i = 0; i < r.w; ++i) {
        const double x = std::floor(double(r.x + i - view.ViewOffsetX) / zoom);
        column[size_t(i)] = int32_t(std::clamp(x, 0.0, double(bufferWidth - 1)));
    }
    for (int32_t j = 0; j < r.h; ++j) {
        const int32_t wy = r.y + j;
        const double yf = std::floor(double(wy - view.ViewOffsetY) / zoom);
        const int32_t y = int32_t(std::clamp(yf, 0.0, double(bufferHeight - 1)));
        const uint8_t* a = alpha ? alpha->row(y) : nullptr;
        const uint8_t* s = selection ? selection->row(y) : nullptr;
        const int32_t checkRow = FloorDiv(wy - view.ViewOffsetY, kCheckSize);
        uint8_t* px = bits + (size_t(wy) * size_t(rowLength) + size_t(r.x)) * 4;
        for (int32_t i = 0; i < r.w; ++i, px += 4) {
            const int32_t x = column[size_t(i)];
            if (a && a[x] != 255) {
                const int32_t wx = r.x + i;
                const bool light = ((FloorDiv(wx - view.ViewOffsetX, kCheckSize) + checkRow) & 1) == 0;
                const uint32_t k = light ? kCheckLight : kCheckDark, o = a[x];
                for (int c = 0; c < 3; ++c) px[c] = uint8_t((px[c] * o + k * (255 - o) + 127) / 255);
            }
            if (s && s[x] != 255) {
                // Half as bright outside, in between where the selection is partial.
                const uint32_t w = 255u + s[x];
                for (int c = 0; c < 3; ++c) px[c] = uint8_t((px[c] * w + 255) / 510);
            }
        }
    }
}

}  // namespace quillon
