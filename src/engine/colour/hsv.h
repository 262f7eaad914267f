// Colour conversions between red, green, blue and hue, saturation, value.
#pragma once

namespace quillon {

// h in degrees 0..360 (360 is red again), s and v 0..1; r, g, b come back 0..1.
// Inputs outside those ranges are clamped (s, v) or wrapped (h).
void HSV_To_RGB(float& r, float& g, float& b, float h, float s, float v);

// The inverse: r, g, b 0..1 (clamped); h 0..360 (0 for a grey), s and v 0..1.
void RGB_To_HSV(float r, float g, float b, float& h, float& s, float& v);

}  // namespace quillon
