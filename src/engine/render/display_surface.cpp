#include "engine/render/display_surface.h"

#include <algorithm>
#include <cmath>

#include "engine/render/smooth_blit.h"
#include "engine/core/numeric.h"

namespace quillon {
namespace {
CanvasWindowSink* g_window = nullptr;
}

void SetCanvasWindow(CanvasWindowSink* window) { g_window = window; }
CanvasWindowSink* CanvasWindow() { return g_window; }

int32_t SurfaceRowLength(int32_t width, float zoom) {
    int32_t w = floorInt(double(width) * double(zoom));
    const int32_t r = w % 4;
    if (r > 0) w = w + 4 - r;
    return w;
}

std::array<StripRect, 4> BackgroundStrips(const PaintState& st, int32_t W, int32_t H) {
    const int64_t zw = floorInt(st.BufferWidth * double(st.Zoom));
    const int64_t zh = floorInt(st.BufferHeight * double(st.Zoom));
    const int64_t ox = st.ViewOffsetX, oy = st.ViewOffsetY;
    auto strip = [W, H](int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
        auto cx = [W](int64_t v) { return int32_t(std::clamp<int64_t>(v, -1, int64_t(W) + 1)); };
        auto cy = [H](int64_t v) { return int32_t(std::clamp<int64_t>(v, -1, int64_t(H) + 1)); };
        return StripRect{cx(x1), cy(y1), cx(x2), cy(y2)};
    };
    return {strip(-1, -1, ox - 1, H), strip(-1, -1, W, oy - 1), strip(int64_t(W) + 1, -1, zw + ox, int64_t(H) + 1),
            strip(-1, int64_t(H) + 1, int64_t(W) + 1, zh + oy)};
}

void FreeDisplayDib(PaintState& st) {
    if (g_window && st.DibBitmap) g_window->SurfaceReleased(*st.DibBitmap);
    st.DibDC.reset();
    st.DibBitmap.reset();
    st.DibBits = nullptr;
}

namespace {

// The window's client size, at least one pixel each way.
void ClientSize(int32_t& w, int32_t& h) {
    w = std::max<int32_t>(g_window ? g_window->ClientWidth() : 1, 1);
    h = std::max<int32_t>(g_window ? g_window->ClientHeight() : 1, 1);
}

// Makes a surface of w x h pixels (rows raised to a multiple of 4 pixels).
void MakeSurface(PaintState& st, int32_t w, int32_t h) {
    FreeDisplayDib(st);
    const int32_t row = SurfaceRowLength(w, 1);
    st.DibHeader = BitmapInfo{};
    st.DibHeader.bmiHeader.biSize = 40;
    st.DibHeader.bmiHeader.biWidth = row;
    st.DibHeader.bmiHeader.biHeight = -h;
    st.DibHeader.bmiHeader.biPlanes = 1;
    st.DibHeader.bmiHeader.biBitCount = 32;
    st.DibHeader.bmiHeader.biCompression = 0;

    st.DibDC = CreateCompatibleDC();
    st.DibBitmap = CreateDIBSection(st.DibHeader, &st.DibBits);
    if (st.DibDC && st.DibBitmap) SelectObject(*st.DibDC, st.DibBitmap.get());
    if (!st.DibDC || !st.DibBitmap) {
        // Keep the both-or-neither rule of the two handles.
        FreeDisplayDib(st);
        throw AppError(kErrOutOfMemory, "Out of memory: the display surface could not be created");
    }
}

bool SurfaceFits(const PaintState& st, int32_t w, int32_t h) {
    return st.DibDC && st.DibBitmap && st.DibBitmap->rows == h && st.DibBitmap->rowLength >= w &&
           st.DibBitmap->rowLength < w + 4;
}

}  // namespace

void CreateDisplayDib(PaintState& st) {
    if (st.DibDC) {
        if (g_window && g_window->IsVisible())
            g_window->SetCaption(st.AppTitle + " zoom = " +
                                 std::to_string(floorInt(double(st.Zoom) * 100.0)));
    }
    // The surface covers the window's client area, whatever the zoom: a
    // zoom change keeps the surface it has.
    int32_t w, h;
    ClientSize(w, h);
    if (!SurfaceFits(st, w, h)) MakeSurface(st, w, h);
}

void BlitBuffers(PaintState& st, const Plane& planeR, const Plane& planeG, const Plane& planeB,
                 int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (st.Zoom == 0) return;
    const double zoom = st.Zoom;
    int64_t l = x1, t = y1, r = int64_t(x2) + 1, b = int64_t(y2) + 1;
    l = std::clamp<int64_t>(l, 0, st.BufferWidth);
    r = std::clamp<int64_t>(r, 0, st.BufferWidth);
    t = std::clamp<int64_t>(t, 0, st.BufferHeight);
    b = std::clamp<int64_t>(b, 0, st.BufferHeight);
    const int32_t zw = floorInt(st.BufferWidth * zoom);
    const int32_t zh = floorInt(st.BufferHeight * zoom);

    int32_t W, H;
    ClientSize(W, H);
    // Only the image pixels that reach the window, with a pixel to spare on
    // each side: window pixel X lies in image pixel floor((X - offset) / zoom).
    l = std::max<int64_t>(l, int64_t(floorInt(-double(st.ViewOffsetX) / zoom)) - 1);
    t = std::max<int64_t>(t, int64_t(floorInt(-double(st.ViewOffsetY) / zoom)) - 1);
    r = std::min<int64_t>(r, int64_t(floorInt((W - double(st.ViewOffsetX)) / zoom)) + 2);
    b = std::min<int64_t>(b, int64_t(floorInt((H - double(st.ViewOffsetY)) / zoom)) + 2);
    // Panned wholly out of view, or an empty rectangle: nothing to draw.
    if (r <= l || b <= t || !st.DibDC) return;
    // The surface follows the window's size; a window resized since it was
    // made gets a new one here.
    if (!SurfaceFits(st, W, H)) {
        try {
            MakeSurface(st, W, H);
        } catch (const AppError&) {
            return;
        }
    }

    // The planes are sampled through their own extents; every plane of the
    // trio shares the bounds of the first.
    if (planeG.width() != planeR.width() || planeB.width() != planeR.width() ||
        planeG.height() != planeR.height() || planeB.height() != planeR.height() || planeR.empty())
        return;
    // The surface lies on the window: surface pixel (X, Y) is window pixel
    // (X, Y), zoomed image pixel (X - ViewOffsetX, Y - ViewOffsetY). The
    // rectangle shown is the block transfer's: from the zoomed corner of
    // (l, t), floor((r - l) x zoom) by floor((b - t) x zoom) pixels, within the
    // window. Only that part of the surface is rendered, since the window
    // shows the surface in place.
    const int64_t wx = int64_t(floorInt(l * zoom)) + st.ViewOffsetX;
    const int64_t wy = int64_t(floorInt(t * zoom)) + st.ViewOffsetY;
    const int64_t cx0 = std::clamp<int64_t>(wx, 0, W), cy0 = std::clamp<int64_t>(wy, 0, H);
    const int64_t cx1 = std::clamp<int64_t>(wx + floorInt((r - l) * zoom), 0, W);
    const int64_t cy1 = std::clamp<int64_t>(wy + floorInt((b - t) * zoom), 0, H);
    if (cx1 <= cx0 || cy1 <= cy0) return;
    const int32_t row = st.DibBitmap->rowLength;
    q_smoothblit(planeR.data(), planeG.data(), planeB.data(), st.DibBits + (size_t(cy0) * size_t(row) + size_t(cx0)) * 4,
                 int32_t(l), int32_t(t), int32_t(r), int32_t(b), planeR.width(), planeR.height(), zw, zh, row,
                 int32_t(cx1 - cx0), int32_t(cy1 - cy0), cx0 - st.ViewOffsetX, cy0 - st.ViewOffsetY, st.Zoom);
    BitBlt(g_window, int32_t(cx0), int32_t(cy0), int32_t(cx1 - cx0), int32_t(cy1 - cy0), *st.DibDC, int32_t(cx0),
           int32_t(cy0));
}

}  // namespace quillon
