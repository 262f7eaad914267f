#include "engine/render/display_surface.h"

#include <algorithm>
#include <cmath>

#include "engine/core/numeric.h"
#include "engine/render/smooth_blit.h"

namespace quillon {

int32_t SurfaceRowLength(int32_t width, float zoom) {
    int32_t w = floorInt(double(width) * double(zoom));
    const int32_t r = w % 4;
    if (r > 0) w = w + 4 - r;
    return w;
}

std::array<StripRect, 4> BackgroundStrips(const ViewState& view, int32_t bufferWidth, int32_t bufferHeight, int32_t W,
                                          int32_t H) {
    const int64_t zw = floorInt(bufferWidth * double(view.Zoom));
    const int64_t zh = floorInt(bufferHeight * double(view.Zoom));
    const int64_t ox = view.ViewOffsetX, oy = view.ViewOffsetY;
    auto strip = [W, H](int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
        auto cx = [W](int64_t v) { return int32_t(std::clamp<int64_t>(v, -1, int64_t(W) + 1)); };
        auto cy = [H](int64_t v) { return int32_t(std::clamp<int64_t>(v, -1, int64_t(H) + 1)); };
        return StripRect{cx(x1), cy(y1), cx(x2), cy(y2)};
    };
    return {strip(-1, -1, ox - 1, H), strip(-1, -1, W, oy - 1), strip(int64_t(W) + 1, -1, zw + ox, int64_t(H) + 1),
            strip(-1, int64_t(H) + 1, int64_t(W) + 1, zh + oy)};
}

void DisplaySurface::FreeDisplayDib() {
    if (DibBitmap && Releasing) Releasing(*DibBitmap);
    DibDC.reset();
    DibBitmap.reset();
    DibBits = nullptr;
}

void DisplaySurface::MakeSurface(int32_t w, int32_t h) {
    FreeDisplayDib();
    const int32_t row = SurfaceRowLength(w, 1);
    DibHeader = BitmapInfo{};
    DibHeader.bmiHeader.biSize = 40;
    DibHeader.bmiHeader.biWidth = row;
    DibHeader.bmiHeader.biHeight = -h;
    DibHeader.bmiHeader.biPlanes = 1;
    DibHeader.bmiHeader.biBitCount = 32;
    DibHeader.bmiHeader.biCompression = 0;

    DibDC = CreateCompatibleDC();
    DibBitmap = CreateDIBSection(DibHeader, &DibBits);
    if (DibDC && DibBitmap) SelectObject(*DibDC, DibBitmap.get());
    if (!DibDC || !DibBitmap) {
        // Keep the both-or-neither rule of the two handles.
        FreeDisplayDib();
        throw AppError(kErrOutOfMemory, "Out of memory: the display surface could not be created");
    }
}

bool DisplaySurface::Fits(int32_t w, int32_t h) const {
    return Exists() && DibBitmap->rows == h && DibBitmap->rowLength >= w && DibBitmap->rowLength < w + 4;
}

void DisplaySurface::Fit(int32_t w, int32_t h) {
    w = std::max<int32_t>(w, 1);
    h = std::max<int32_t>(h, 1);
    if (!Fits(w, h)) MakeSurface(w, h);
}

WindowRect DisplaySurface::BlitBuffers(const ViewState& view, int32_t bufferWidth, int32_t bufferHeight,
                                       const Plane& planeR, const Plane& planeG, const Plane& planeB, int32_t x1,
                                       int32_t y1, int32_t x2, int32_t y2, int32_t W, int32_t H) {
    if (view.Zoom == 0) return {};
    W = std::max<int32_t>(W, 1);
    H = std::max<int32_t>(H, 1);
    const double zoom = view.Zoom;
    int64_t l = x1, t = y1, r = int64_t(x2) + 1, b = int64_t(y2) + 1;
    l = std::clamp<int64_t>(l, 0, bufferWidth);
    r = std::clamp<int64_t>(r, 0, bufferWidth);
    t = std::clamp<int64_t>(t, 0, bufferHeight);
    b = std::clamp<int64_t>(b, 0, bufferHeight);
    const int32_t zw = floorInt(bufferWidth * zoom);
    const int32_t zh = floorInt(bufferHeight * zoom);

    // Only the image pixels that reach the window, with a pixel to spare on
    // each side: window pixel X lies in image pixel floor((X - offset) / zoom).
    l = std::max<int64_t>(l, int64_t(floorInt(-double(view.ViewOffsetX) / zoom)) - 1);
    t = std::max<int64_t>(t, int64_t(floorInt(-double(view.ViewOffsetY) / zoom)) - 1);
    r = std::min<int64_t>(r, int64_t(floorInt((W - double(view.ViewOffsetX)) / zoom)) + 2);
    b = std::min<int64_t>(b, int64_t(floorInt((H - double(view.ViewOffsetY)) / zoom)) + 2);
    // Panned wholly out of view, or an empty rectangle: nothing to draw.
    if (r <= l || b <= t || !DibDC) return {};
    // The surface follows the window's size; a window resized since it was
    // made gets a new one here.
    if (!Fits(W, H)) {
        try {
            MakeSurface(W, H);
        } catch (const AppError&) {
            return {};
        }
    }

    // The planes are sampled through their own extents; every plane of the
    // trio shares the bounds of the first.
    if (planeG.width() != planeR.width() || planeB.width() != planeR.width() ||
        planeG.height() != planeR.height() || planeB.height() != planeR.height() || planeR.empty())
        return {};
    // The surface lies on the window: surface pixel (X, Y) is window pixel
    // (X, Y), zoomed image pixel (X - ViewOffsetX, Y - ViewOffsetY). The
    // rectangle shown is the block transfer's: from the zoomed corner of
    // (l, t), floor((r - l) x zoom) by floor((b - t) x zoom) pixels, within the
    // window. Only that part of the surface is rendered, since the window
    // shows the surface in place.
    const int64_t wx = int64_t(floorInt(l * zoom)) + view.ViewOffsetX;
    const int64_t wy = int64_t(floorInt(t * zoom)) + view.ViewOffsetY;
    const int64_t cx0 = std::clamp<int64_t>(wx, 0, W), cy0 = std::clamp<int64_t>(wy, 0, H);
    const int64_t cx1 = std::clamp<int64_t>(wx + floorInt((r - l) * zoom), 0, W);
    const int64_t cy1 = std::clamp<int64_t>(wy + floorInt((b - t) * zoom), 0, H);
    if (cx1 <= cx0 || cy1 <= cy0) return {};
    const int32_t row = DibBitmap->rowLength;
    q_smoothblit(blit_, planeR.data(), planeG.data(), planeB.data(),
                 DibBits + (size_t(cy0) * size_t(row) + size_t(cx0)) * 4, int32_t(l), int32_t(t), int32_t(r), int32_t(b), planeR.width(), planeR.height(), zw, zh, row,
                 int32_t(cx1 - cx0), int32_t(cy1 - cy0), cx0 - view.ViewOffsetX, cy0 - view.ViewOffsetY, view.Zoom);
    return {int32_t(cx0), int32_t(cy0), int32_t(cx1 - cx0), int32_t(cy1 - cy0)};
}

WindowRect ShowChange(DisplaySurface& surface, const ViewState& view, const Document& doc, const ChangedRect& change,
                      int32_t W, int32_t H) {
    if (!change.any()) return {};
    const bool preview = change.planes == ChangedRect::Planes::Preview;
    const double inv = 1.0 / double(view.Zoom);
    return surface.BlitBuffers(view, doc.BufferWidth, doc.BufferHeight, preview ? doc.PreviewR : doc.ImageR,
                               preview ? doc.PreviewG : doc.ImageG, preview ? doc.PreviewB : doc.ImageB,
                               nearest(double(change.left) - inv), nearest(double(change.top) - inv),
                               nearest(double(change.right) + inv), nearest(double(change.bottom) + inv), W, H);
}

}  // namespace quillon
