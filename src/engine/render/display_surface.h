// The off-screen surface the canvas is drawn from, and the routine that shows
// a rectangle of three planes in the canvas window. The surface is as large
// as the window's client area and lies on it: it holds the visible part of
// the zoomed image, so its size does not grow with the zoom or the picture.
#pragma once

#include <array>

#include "engine/render/surface_memory.h"
#include "engine/paint_state.h"

namespace quillon {

// The canvas window the surface is shown in; null while there is none.
void SetCanvasWindow(CanvasWindowSink* window);
CanvasWindowSink* CanvasWindow();

// Called after every zoom change and at startup: sets the caption's zoom
// suffix when a surface exists and the window is visible, and makes the
// surface for the window's client size when it has none of that size. Throws
// AppError 31001 when the surface cannot be created; both handles are then
// null.
void CreateDisplayDib(PaintState& st);
void FreeDisplayDib(PaintState& st);

// Shows the inclusive image rectangle (x1, y1)-(x2, y2) of three planes in the
// canvas window. A window resized since the surface was made gets a new one.
void BlitBuffers(PaintState& st, const Plane& planeR, const Plane& planeG, const Plane& planeB,
                 int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// The four background strips around the zoomed image in a W x H window, in
// drawing order (left, top, right, bottom), as inclusive corner pairs. The
// corners are computed wide and limited to the window's one-pixel surround,
// which leaves each strip's part inside the window as it is.
struct StripRect {
    int32_t x1, y1, x2, y2;
};
std::array<StripRect, 4> BackgroundStrips(const PaintState& st, int32_t W, int32_t H);

// Surface row length for an image width at a zoom: floor(width x zoom) raised
// to the next multiple of 4 pixels.
int32_t SurfaceRowLength(int32_t width, float zoom);

}  // namespace quillon
