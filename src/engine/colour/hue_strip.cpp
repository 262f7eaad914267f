/*
 * Draws the hue strip and its white marker bar, maps a strip position back to a hue, and derives
 * the pickers' values and the swatch colour from the paint channels. Every write goes through
 * SetPixel, so any part of the bar past the strip is dropped.
 */
#include "engine/colour/hue_strip.h"

#include "engine/colour/hsv.h"
#include "engine/core/numeric.h"

namespace quillon {

void DrawHueStrip(PixelBox& strip, double boxWidth, double boxHeight, int32_t curHue, double scale) {
    const int32_t W = nearest(boxWidth), H = nearest(boxHeight);
    if (W <= 0 || H <= 0) return;
    // Device pixels enough to cover the box, wherever its edges fall.
    const int32_t columns = CoveringPixels(W * scale), rows = CoveringPixels(H * scale);
    for (int32_t i = 0; i <= columns - 1; ++i) {
        float r, g, b;
        // Column i gets hue i / columns x 360, so the last column stops short of 360; with 360
        // columns, each column is one degree.
        HSV_To_RGB(r, g, b, float(double(i) / columns * 360.0), 1.0f, 1.0f);
        const int32_t c = RGB(nearest(r * 255.0f), nearest(g * 255.0f), nearest(b * 255.0f));
        for (int32_t y = 0; y < rows; ++y) SetPixel(strip, i, y, c);  // the line's end point is left out
    }
    const int32_t m = nearest(curHue / 360.0 * W);
    // The bar covers box columns m - 2 .. m + 2 in device pixels: at scale 2 with m = 10, it
    // covers 16..25.
    const int32_t barLeft = nearest((m - 2) * scale), barRight = nearest((m + 3) * scale) - 1;
    for (int32_t y = 0; y <= rows; ++y)
        for (int32_t x = barLeft; x <= barRight; ++x) SetPixel(strip, x, y, 0xFFFFFF);
}

int32_t StripHue(float x, double boxWidth) {
    const int32_t W = nearest(boxWidth);
    if (W <= 0) return 0;
    int32_t hue = nearest(double(x) / W * 360.0);
    if (hue < 0) hue = 0;
    if (hue > 360) hue = 360;
    return hue;
}

void GetHSV(PickerColour& picker, const BrushSettings& brush, int32_t keepHue) {
    float h = 0, s = 0, v = 0;
    RGB_To_HSV(brush.PaintR / 255.0f, brush.PaintG / 255.0f, brush.PaintB / 255.0f, h, s, v);
    // A grey always converts to hue 0, so a non-zero keepHue leaves the hue the picker already
    // has.
    if (keepHue == 0) picker.CurHue = nearest(h);
    picker.CurSat = nearest(s * 255.0f);
    picker.CurVal = nearest(v * 255.0f);
}

int32_t SwatchColour(const BrushSettings& brush) {
    auto channel = [](float v) { return ClampTo(nearest(v), 0, 255); };
    return RGB(channel(brush.PaintR), channel(brush.PaintG), channel(brush.PaintB));
}

}  // namespace quillon
