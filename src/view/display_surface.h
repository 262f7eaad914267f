// The zoomed off-screen surface the canvas is drawn from, and the routine
// that shows a rectangle of three planes in the canvas window.
#pragma once

#include <array>

#include "platform/gdi.h"
#include "state/paint_state.h"

namespace quillon {

// The canvas window the surface is shown in; null while there is none.
void SetCanvasWindow(CanvasWindowSink* window);
CanvasWindowSink* CanvasWindow();

// (Re)creates the surface for the current image size and zoom. Throws
// AppError 31001 when the surface cannot be created; both handles are then null.
void CreateDisplayDib(PaintState& st);
void FreeDisplayDib(PaintState& st);

// Shows the inclusive image rectangle (x1, y1)-(x2, y2) of three planes in the
// canvas window.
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
