// What an engine operation changed that the window does not show yet.
#pragma once

#include <cstdint>

#include "engine/core/state.h"

namespace quillon {

// An inclusive rectangle of image pixels and the planes that show it: the
// preview's while a stroke is drawn, the image's otherwise. The canvas
// decides when to draw it; the engine never draws on a window itself.
// The edges are whole numbers as the floors of a stroke's float box give
// them, kept as floats so that a far (even infinite or undefined) box
// reaches the drawing as it is; the drawing clips every rectangle.
struct ChangedRect {
    enum class Planes : uint8_t { None, Image, Preview };
    Planes planes = Planes::None;
    float left = 0, top = 0, right = 0, bottom = 0;

    bool any() const { return planes != Planes::None; }

    // The whole image of a document, from its image planes.
    static ChangedRect WholeImage(const Document& doc) {
        return {Planes::Image, 0, 0, float(doc.BufferWidth - 1), float(doc.BufferHeight - 1)};
    }
};

}  // namespace quillon
