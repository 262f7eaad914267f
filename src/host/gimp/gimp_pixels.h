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

// What sending does to each pixel of a layer of BPP bytes a pixel, read in
// its own format.
struct SendPlan {
    enum Fate : uint8_t {
        Kept,        // the painting did not change it: the layer's pixel stays
        Written,     // painted: takes the painting's colour at the layer's precision
        Conflict,    // painted, and changed in GIMP too: written only if the user says so
        Unselected,  // painted outside the selection: GIMP would not take it
    };
    std::vector<uint8_t> fate;  // per pixel, rows of the layer
    int64_t written = 0, conflicts = 0;
};

// Plans a send. TAKEN holds the layer as it was when Quillon last took or
// sent it (BASE_R/G/B the 8-bit colour Quillon saw there), NOW as it is:
// a pixel is painted where the colour the layer would take from R, G, B
// (grey layers: the rounded mean) differs from the one it took from the
// base, and changed in GIMP where NOW's bytes differ from TAKEN's (with
// TAKEN null, everywhere). MASK, the selection's coverage of each pixel, may
// be null (no selection).
SendPlan PlanSend(const Plane& baseR, const Plane& baseG, const Plane& baseB, const Plane& r, const Plane& g,
                  const Plane& b, bool grey, const uint8_t* taken, const uint8_t* now, int bpp, const float* mask);

// Settles the conflicts: written over GIMP's changes, or left as GIMP has them.
void SettleConflicts(SendPlan& plan, bool overwrite);

// The written pixels' 8-bit colour, one after another, as COMPONENTS bytes
// each (1 grey, 2 grey and alpha, 3 RGB, 4 RGBA; alpha set opaque), for
// conversion to the layer's format.
std::vector<uint8_t> WrittenColours(const SendPlan& plan, const Plane& r, const Plane& g, const Plane& b,
                                    int components);

// The smallest box holding every written pixel of a layer WIDTH wide.
struct WrittenArea {
    int32_t x = 0, y = 0, width = 0, height = 0;
};
WrittenArea WrittenBox(const SendPlan& plan, int32_t width);

// Puts the converted colours (BPP bytes each, in the order WrittenColours
// gave) into the written pixels of LAYER, each keeping its last ALPHA_BYTES
// (its alpha) as LAYER has it.
void PutWritten(const SendPlan& plan, const uint8_t* converted, uint8_t* layer, int bpp, int alphaBytes);

// After a send, what Quillon last gave the layer: the 8-bit base takes the
// planes' colour where the pixel was settled (written, or kept as GIMP had
// it); pixels outside the selection keep their base, so that they go with
// a later send.
void AdvanceBase(const SendPlan& plan, const Plane& r, const Plane& g, const Plane& b, Plane& baseR, Plane& baseG,
                 Plane& baseB);

// A pattern of BPP bytes a pixel (1 grey, 2 grey and alpha, 3 RGB, 4 RGBA) as
// grey levels: colour by the weights 11:16:5 of 32, and transparent parts
// showing as white paper, as a picture file given as paper shows.
Plane PatternToGrey(const uint8_t* bytes, int32_t width, int32_t height, int bpp);

}  // namespace quillon
