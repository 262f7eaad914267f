// The hue strip and the colour values that the sliders' change handlers
// derive from the paint colour.
#pragma once

#include <cstdint>

#include "engine/colour/gradient_fill.h"
#include "engine/core/state.h"

namespace quillon {

// The strip for a box of boxWidth x boxHeight pixels: column i in the pure
// hue i / W x 360, then a white bar over columns m - 2 .. m + 2, m =
// nearest(curHue / 360 x W), over the full height.
//
// A screen with `scale` device pixels to a box pixel gets the strip at its
// own resolution: each of its W x scale columns (rounded up) in its own hue,
// the bar over the device pixels of those same box columns.
void DrawHueStrip(PixelBox& strip, double boxWidth, double boxHeight, int32_t curHue, double scale = 1);

// The hue picked at x on a strip W pixels wide: nearest(x / W x 360), kept
// within 0..360 (0 for a strip without width).
int32_t StripHue(float x, double boxWidth);

// The paint colour as the colour pickers show it: hue in whole degrees
// 0..360, saturation and value 0..255. The tool window keeps it.
struct PickerColour {
    int32_t CurHue = 0;
    int32_t CurSat = 0;
    int32_t CurVal = 0;
};

// CurHue (unless keepHue is non-zero), CurSat and CurVal from PaintR, PaintG,
// PaintB.
void GetHSV(PickerColour& picker, const BrushSettings& brush, int32_t keepHue);

// The swatch's colour value: the paint colour, each channel to the nearest
// whole number within 0..255.
int32_t SwatchColour(const BrushSettings& brush);

}  // namespace quillon
