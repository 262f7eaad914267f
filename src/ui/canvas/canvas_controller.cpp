#include "ui/canvas/canvas_controller.h"

#include <algorithm>

#include "engine/brush/capture.h"
#include "engine/core/numeric.h"
#include "engine/undo/undo.h"

namespace quillon {

CanvasController::CanvasController(PaintState& st, WindowState& win, CanvasView& view)
    : st_(st), win_(win), view_(view) {}

CanvasMode CanvasController::Mode(int16_t button, int16_t shift) const {
    if (shift == kViewDragShift) return button == 2 ? CanvasMode::Zoom : CanvasMode::Pan;
    return win_.PickMode ? CanvasMode::Pick : CanvasMode::Paint;
}

void CanvasController::EventPosition(float& x, float& y) const {
    if (st_.TabletReady && st_.PenInProximity) {
        x = st_.PenX;
        y = st_.PenY;
    }
    const double ratio = view_.PixelRatio();
    x = float(x * ratio);
    y = float(y * ratio);
}

// ---- pointer ------------------------------------------------------------------

void CanvasController::PointerDown(int16_t button, int16_t shift, float x, float y) {
    EventPosition(x, y);
    // A press with the pen away from a ready tablet is the mouse's, at full pressure.
    if (st_.TabletReady && !st_.PenInProximity) st_.PenPressure = 1;
    if (button == 0) return;
    // Every press anchors: a view drag measures from here, and moves with
    // Stroking set follow the press whatever it began.
    st_.DownX = x;
    st_.DownY = y;
    st_.DownOffsetX = float(st_.ViewOffsetX);
    st_.DownZoom = st_.Zoom;
    st_.DownOffsetY = float(st_.ViewOffsetY);
    st_.Stroking = kTrue;
    switch (Mode(button, shift)) {
        case CanvasMode::Pan:
        case CanvasMode::Zoom:
            return;
        case CanvasMode::Pick:
            ColourPick(x, y);
            return;
        case CanvasMode::Paint: {
            float ix, iy;
            WindowToImage(st_, x, y, ix, iy);
            StartStroke(st_, ix, iy);
            return;
        }
    }
}

void CanvasController::PointerMove(int16_t button, int16_t shift, float x, float y) {
    EventPosition(x, y);
    if (!st_.Stroking) return;
    float ix, iy;
    WindowToImage(st_, x, y, ix, iy);
    GrowDirtyRect(st_, ix, iy);
    switch (Mode(button, shift)) {
        case CanvasMode::Pan:
            if (button == 1) PanView(st_, x, y);
            view_.RedrawAll();
            return;
        case CanvasMode::Zoom:
            ZoomDrag(x);
            view_.RedrawAll();
            return;
        case CanvasMode::Pick:
            if (button != 0) ColourPick(x, y);
            return;
        case CanvasMode::Paint:
            view_.Show(CapturePoint(st_, ix, iy, button));
            return;
    }
}

void CanvasController::PointerUp(int16_t button, int16_t shift, float x, float y) {
    EventPosition(x, y);
    switch (Mode(button, shift)) {
        case CanvasMode::Pan:
        case CanvasMode::Zoom:
            // Commits nothing: a stroke's coverage stays where it is. The
            // press is over, though, so hover moves capture nothing more and
            // the idle preview copying may go on.
            st_.Stroking = kFalse;
            return;
        case CanvasMode::Pick:
            st_.Stroking = kFalse;
            ColourPick(x, y);
            return;
        case CanvasMode::Paint: {
            float ix, iy;
            WindowToImage(st_, x, y, ix, iy);
            view_.Show(CommitStroke(st_, ix, iy));
            return;
        }
    }
}

// Two hundred window pixels right of the press are one zoom step of 1, about
// the image's centre as it lay at the press. The pixels are logical ones, so
// that the hand moves as far on any screen.
void CanvasController::ZoomDrag(float x) {
    float zoom = float((double(x) - st_.DownX) / (200.0 * view_.PixelRatio()) + st_.DownZoom);
    if (zoom < kZoomStep) zoom = kZoomFloor;
    if (zoom > kZoomCeiling) zoom = kZoomCeiling;
    const int32_t ox = ViewOffset(st_.DownOffsetX - (double(zoom) - st_.DownZoom) * st_.BufferWidth / 2);
    const int32_t oy = ViewOffset(st_.DownOffsetY - (double(zoom) - st_.DownZoom) * st_.BufferHeight / 2);
    ApplyZoom(zoom, ox, oy);
}

void CanvasController::ColourPick(float x, float y) {
    const int32_t px = nearest((double(x) - st_.ViewOffsetX) / st_.Zoom);
    const int32_t py = nearest((double(y) - st_.ViewOffsetY) / st_.Zoom);
    if (px < 0 || py < 0 || px >= st_.BufferWidth || py >= st_.BufferHeight) return;
    if (!st_.ImageR.contains(px, py)) return;
    view_.ColourPicked(st_.ImageR(px, py), st_.ImageG(px, py), st_.ImageB(px, py));
}

// ---- keys and wheel -------------------------------------------------------------

void CanvasController::KeyDown(int keyCode, int /*shift*/) {
    if (keyCode == kVkComma) {
        view_.SetPointerArrow(true);
        win_.PickMode = kTrue;
    }
}

void CanvasController::KeyUp(int keyCode, int shift) {
    if (keyCode == kVkComma) {
        view_.SetPointerArrow(false);
        win_.PickMode = kFalse;
    }
    if (shift == kZoomKeyShift && keyCode == kVkPlus) {
        ApplyZoom(st_.Zoom + kZoomStep, st_.ViewOffsetX, st_.ViewOffsetY);
        view_.RedrawAll();
    }
    if (shift == kZoomKeyShift && keyCode == kVkMinus) {
        if (st_.Zoom > kZoomStep) {
            ApplyZoom(st_.Zoom - kZoomStep, st_.ViewOffsetX, st_.ViewOffsetY);
            view_.RedrawAll();
        }
    }
}

void CanvasController::KeyPress(int charCode) {
    // With nothing undone, the redo key does nothing at all.
    if (charCode == kUndoChar || (charCode == kRedoChar && !st_.RedoStack.empty())) {
        view_.Show(charCode == kUndoChar ? PopUndo(st_) : PopRedo(st_));
    }
}

bool CanvasController::Wheel(int delta, float x, float y) {
    const double ratio = view_.PixelRatio();
    x = float(x * ratio);
    y = float(y * ratio);
    // Fine-grained wheels send parts of a notch; they add up to whole steps.
    wheelRest_ += delta;
    const int steps = wheelRest_ / 120;
    wheelRest_ -= steps * 120;
    if (steps == 0) return false;
    float zoom = st_.Zoom + kZoomStep * float(steps);
    if (st_.Zoom < kZoomStep && steps > 0) zoom = kZoomStep * float(steps);  // up from the floor, back onto the steps
    if (zoom < kZoomStep) zoom = kZoomFloor;  // the floor the zoom drag keeps too
    if (zoom > kZoomCeiling) zoom = kZoomCeiling;
    if (zoom == st_.Zoom) return false;
    // The image point under the pointer stays under it.
    const double ix = (double(x) - st_.ViewOffsetX) / st_.Zoom;
    const double iy = (double(y) - st_.ViewOffsetY) / st_.Zoom;
    ApplyZoom(zoom, nearest(x - ix * zoom), nearest(y - iy * zoom));
    view_.RedrawAll();
    return true;
}

// ---- view commands ------------------------------------------------------------------

void CanvasController::ZoomToActualSize() { ApplyZoom(1.0f, 0, 0); }

void CanvasController::FitToWindow(int32_t clientWidth, int32_t clientHeight) {
    const double W = clientWidth, H = clientHeight;
    const double a = (W - st_.BufferWidth) / st_.BufferWidth;
    const double b = (H - st_.BufferHeight) / st_.BufferHeight;
    float zoom = float((b > a ? a : b) + 1);
    if (zoom < kZoomStep) zoom = kZoomStep;
    if (zoom > kZoomCeiling) zoom = kZoomCeiling;
    const int32_t ox = ViewOffset(W / 2 - st_.BufferWidth * double(zoom) / 2);
    const int32_t oy = ViewOffset(H / 2 - st_.BufferHeight * double(zoom) / 2);
    ApplyZoom(zoom, ox, oy);
    view_.RedrawAll();
}

bool CanvasController::ApplyZoom(float zoom, int32_t offsetX, int32_t offsetY) {
    const ViewState before = st_;
    st_.Zoom = zoom;
    // Kept within the range every redraw's arithmetic allows, however far
    // the pointer the zoom was anchored at.
    st_.ViewOffsetX = std::clamp(offsetX, -kMaxViewOffset, kMaxViewOffset);
    st_.ViewOffsetY = std::clamp(offsetY, -kMaxViewOffset, kMaxViewOffset);
    if (view_.RemakeSurface()) return true;
    // Too large a surface: stay at the previous zoom with its surface.
    static_cast<ViewState&>(st_) = before;
    view_.ZoomUndone();
    return false;
}

}  // namespace quillon
