// The stroke's life on the canvas: start at a press, a point per move, and
// the commit at release. The canvas window's pointer handlers decide when
// each applies (view drags and colour picks take other paths).
#pragma once

#include "engine/core/changed_rect.h"
#include "engine/paint_state.h"

namespace quillon {

// Image position of a canvas-window position at the current zoom and offset.
void WindowToImage(const ViewState& view, float x, float y, float& ix, float& iy);

// Grows the dirty rectangle outward to hold (ix, iy) widened by BrushSize.
void GrowDirtyRect(PaintState& st, float ix, float iy);

// Pan drag: the view offset follows the pointer's move from the press,
// saturated however far the pointer went.
void PanView(PaintState& st, float x, float y);

// Press: the first point of a new stroke, with the current pen pressure.
void StartStroke(PaintState& st, float ix, float iy);

// Appends a point to the ring (wrapping after slot 10000) with the current
// pen pressure, and draws the newest span when a button is held; returns
// the preview's box to show.
ChangedRect CapturePoint(PaintState& st, float ix, float iy, int16_t buttons);

// A press released before the spline had the points to draw (fewer than
// four): one dab at the press, at its pressure, in the coverage and the
// preview. The release draws it; returns the preview's box to show.
ChangedRect DrawTap(PaintState& st);

// Release: the last point and span (or the tap's dab), then an undo record of the dirty
// rectangle, the stroke composited into the image and its coverage cleared.
// Returns the last span's preview box to show; the commit itself shows
// nothing new, since the preview already shows what it writes.
ChangedRect CommitStroke(PaintState& st, float ix, float iy);

}  // namespace quillon
