// What the host probe does to a layer, shared by the probe and its test: a
// rectangle GIMP fills between Quillon's take and send, and one Quillon
// paints, overlapping it.
#pragma once

namespace probe {

struct Box {
    int x, y, width, height;
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

constexpr Box kGimpFill{20, 20, 40, 30};
constexpr unsigned char kGimpColour[3] = {0, 255, 0};
constexpr Box kQuillonPaint{40, 30, 50, 40};
constexpr unsigned char kQuillonColour[3] = {255, 0, 255};
// Pixels both change.
constexpr int kOverlap = 20 * 20;

}  // namespace probe
