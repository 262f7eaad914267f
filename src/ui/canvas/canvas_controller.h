// What the canvas does with a pointer, key or wheel event: paint, pick a
// colour, pan or zoom the view. Plain C++ over the engine; the window it
// serves is reached only through CanvasView, so the logic runs (and is
// tested) without any window.
#pragma once

#include <cstdint>

#include "engine/core/changed_rect.h"
#include "engine/paint_state.h"
#include "ui/window_state.h"

namespace quillon {

// Windows virtual-key codes of the keys the canvas uses.
constexpr int kVkComma = 188, kVkPlus = 187, kVkMinus = 189;
// The character code of the undo key, 'u'.
constexpr int kUndoChar = 117;
// The redo key's, 'U' (Shift+U); Ctrl+Y and Ctrl+Shift+Z press it too.
constexpr int kRedoChar = 85;
// The shift mask (1 Shift, 2 Ctrl, 4 Alt) that turns the pointer into a view
// drag, and the one that with + or - zooms.
constexpr int16_t kViewDragShift = 3;
constexpr int kZoomKeyShift = 2;

// The zoom's limits: keys and the wheel step by 0.25; a step or drag that
// goes under 0.25 lands on the floor, 0.2.
constexpr float kZoomStep = 0.25f, kZoomFloor = 0.2f, kZoomCeiling = 6.0f;

// What the canvas asks of its window.
class CanvasView {
public:
    virtual ~CanvasView() = default;
    // Draw what an engine operation changed.
    virtual void Show(const ChangedRect& change) = 0;
    // Draw the whole view again: the image where it lies, background around it.
    virtual void RedrawAll() = 0;
    // The zoom or the offsets changed: make the display surface for them.
    // False when it can't be made; the controller then puts the previous
    // zoom and offsets back and calls ZoomUndone.
    virtual bool RemakeSurface() = 0;
    // After a failed RemakeSurface: the previous zoom's surface again, and
    // the window as it was before the attempt.
    virtual void ZoomUndone() = 0;
    // The arrow while picking, the cross otherwise.
    virtual void SetPointerArrow(bool arrow) = 0;
    // A pick read this colour from the image.
    virtual void ColourPicked(uint8_t red, uint8_t green, uint8_t blue) = 0;
    // Device pixels to a pixel of the window's events. The view (zoom and
    // offsets) is in device pixels, so that zoom 1 shows each image pixel
    // as one device pixel whatever the screen's scale.
    virtual double PixelRatio() const { return 1; }
};

// What the pointer does: paint a stroke, pick a colour (the comma key held),
// or, with Ctrl+Shift, drag the view: the right button zooms, any other
// button pans (and only the left button alone moves the view).
enum class CanvasMode { Paint, Pick, Pan, Zoom };

class CanvasController {
public:
    CanvasController(PaintState& st, WindowState& win, CanvasView& view);

    // The mode an event with these buttons and shift mask runs in.
    CanvasMode Mode(int16_t button, int16_t shift) const;

    // Window coordinates as the events give them (logical pixels); while the
    // pen is near a ready tablet, its position stands in for the pointer's.
    // Each is taken to device pixels (PixelRatio) before anything else.
    void PointerDown(int16_t button, int16_t shift, float x, float y);
    void PointerMove(int16_t button, int16_t shift, float x, float y);
    void PointerUp(int16_t button, int16_t shift, float x, float y);

    void KeyDown(int keyCode, int shift);
    // Ctrl with + or - zooms on release (not below 0.25 by key).
    void KeyUp(int keyCode, int shift);
    void KeyPress(int charCode);

    // DELTA in eighths of a degree: a zoom step for each whole notch of 120,
    // about the pointer. True when a step was taken (and the view redrawn),
    // false when the zoom stays (part of a notch, or already at a limit).
    bool Wheel(int delta, float x, float y);

    // Zoom 1 with the image at the window's origin (the window sizes itself
    // and redraws after).
    void ZoomToActualSize();
    // The zoom (0.25 to 6) that fits the image in a client of this size in
    // device pixels, centred, then a redraw.
    void FitToWindow(int32_t clientWidth, int32_t clientHeight);

    // Sets the zoom and offsets (offsets held within kMaxViewOffset) and has
    // the window make its surface; when it can't, the previous zoom, offsets
    // and surface stay, and false is returned.
    bool ApplyZoom(float zoom, int32_t offsetX, int32_t offsetY);

private:
    // The pen's position for the pointer's (see above), then device pixels.
    void EventPosition(float& x, float& y) const;
    void ColourPick(float x, float y);
    void ZoomDrag(float x);

    PaintState& st_;
    WindowState& win_;
    CanvasView& view_;
    int wheelRest_ = 0;  // eighths of a degree short of a whole notch
};

}  // namespace quillon
