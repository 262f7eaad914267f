// The off-screen surface the canvas is drawn from, and the routine that
// renders a rectangle of three planes into it. The surface is as large as
// the window's client area, in the device pixels the window is drawn in, and
// lies on it: it holds the visible part of the zoomed image, so its size does
// not grow with the zoom or the picture. The canvas owns it and copies what
// was drawn to the window.
#pragma once

#include <array>
#include <functional>
#include <memory>

#include "engine/core/changed_rect.h"
#include "engine/core/cpu.h"
#include "engine/core/state.h"
#include "engine/render/smooth_blit.h"
#include "engine/render/surface_memory.h"

namespace quillon {

// A rectangle of window pixels: x, y and a size.
struct WindowRect {
    int32_t x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
};

class DisplaySurface {
public:
    // Blits with the loops of this processor level, a large rectangle's
    // rows split among up to `blitThreads` threads.
    explicit DisplaySurface(CpuLevel level, int blitThreads = 1) : blit_(level, blitThreads) {}
    DisplaySurface(const DisplaySurface&) = delete;
    DisplaySurface& operator=(const DisplaySurface&) = delete;
    ~DisplaySurface() { FreeDisplayDib(); }

    // Told just before the surface's pixels are freed: a window that shows
    // them in place must take its own copy.
    std::function<void(const DibSection&)> Releasing;

    bool Exists() const { return DibDC && DibBitmap; }
    // Whether the surface is the one for a client of w x h.
    bool Fits(int32_t w, int32_t h) const;
    // Makes the surface for a client of w x h pixels (at least 1 x 1) unless
    // it is that one already: a zoom change keeps it. Throws AppError 31001
    // when it can't be made; both handles are then null.
    void Fit(int32_t w, int32_t h);
    void FreeDisplayDib();

    // Renders the inclusive image rectangle (x1, y1)-(x2, y2) of three
    // planes where the view shows it in a W x H window, and returns the
    // window rectangle drawn, for the canvas to copy (empty when nothing of
    // it shows). A window resized since the surface was made gets a new one
    // first; when that can't be made, nothing is drawn.
    WindowRect BlitBuffers(const ViewState& view, int32_t bufferWidth, int32_t bufferHeight, const Plane& planeR,
                           const Plane& planeG, const Plane& planeB, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                           int32_t W, int32_t H);

    uint8_t* DibBits = nullptr;
    BitmapInfo DibHeader;
    std::unique_ptr<DibSection> DibBitmap;
    std::unique_ptr<MemoryDC> DibDC;

private:
    void MakeSurface(int32_t w, int32_t h);

    BlitScratch blit_;
};

// Renders a change where the view shows it: its rectangle widened by one
// window pixel (an enlarged pixel's soft edge reaches into its
// neighbours), from the planes that show it. Returns the window rectangle
// drawn.
WindowRect ShowChange(DisplaySurface& surface, const ViewState& view, const Document& doc, const ChangedRect& change,
                      int32_t W, int32_t H);

// The four background strips around the zoomed image in a W x H window, in
// drawing order (left, top, right, bottom), as inclusive corner pairs. The
// corners are computed wide and limited to the window's one-pixel surround,
// which leaves each strip's part inside the window as it is.
struct StripRect {
    int32_t x1, y1, x2, y2;
};
std::array<StripRect, 4> BackgroundStrips(const ViewState& view, int32_t bufferWidth, int32_t bufferHeight, int32_t W,
                                          int32_t H);

// Surface row length for an image width at a zoom: floor(width x zoom) raised
// to the next multiple of 4 pixels.
int32_t SurfaceRowLength(int32_t width, float zoom);

}  // namespace quillon
