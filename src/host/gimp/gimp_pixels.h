// Pixel conversions between GIMP's layer and pattern formats and the
// program's planes. Plain C++: no GIMP or Qt header, so they are tested
// without GIMP.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/plane.h"

namespace quillon {

// The channel CHANNEL (0 red, 1 green, 2 blue) of interleaved 8-bit pixels with
// COMPONENTS bytes each (1 grey, 2 grey and alpha, 3 RGB, 4 RGBA): a grey
// pixel gives its grey value on every channel.
Plane ChannelOf(const uint8_t* pixels, int32_t width, int32_t height, int components, int channel);

// Writes the planes' colour into interleaved 8-bit pixels of COMPONENTS bytes,
// leaving alpha as it is. Grey pixels take the mean of red, green and blue,
// rounded to the nearest.
void PutColour(const Plane& r, const Plane& g, const Plane& b, uint8_t* pixels, int components);

// A pattern of BPP bytes a pixel (1 grey, 2 grey and alpha, 3 RGB, 4 RGBA) as
// grey levels: colour by the weights 11:16:5 of 32, and transparent parts
// showing as white paper, as a picture file given as paper shows.
Plane PatternToGrey(const uint8_t* bytes, int32_t width, int32_t height, int bpp);

}  // namespace quillon
