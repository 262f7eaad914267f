// Pen packets and proximity changes into the pen fields of the state.
#pragma once

#include <cstdint>

#include "engine/core/state.h"

namespace quillon {

struct ScreenPlace {
    int32_t screenWidth = 0, screenHeight = 0;  // the primary screen, pixels
    int32_t originX = 0, originY = 0;           // the canvas client origin on it
};

// Maps one packet (context coordinates: x to the right, y upward over the
// whole primary screen) to PenX, PenY, PenPressure and PenAltitude. A packet
// is ignored (false) while the context extents or the full-press pressure are
// zero: there is no scale to map it with. The pressure is held to 0..1.
bool MapTabletPacket(PenState& st, int32_t x, int32_t y, int32_t pressure, int32_t altitude,
                     const ScreenPlace& place, float maxPressure);

// IsInContext 0 takes the pen away, -1 brings it near; any other value is ignored.
void ApplyProximity(PenState& st, int16_t isInContext);

}  // namespace quillon
