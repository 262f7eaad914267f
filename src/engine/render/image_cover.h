// What a host makes of the pixels, shown on the display surface: transparent
// pixels over a checkerboard, pixels outside the host's selection dimmed. It
// changes only the surface, never the planes.
#pragma once

#include <cstdint>

#include "engine/core/plane.h"
#include "engine/core/state.h"
#include "engine/render/display_surface.h"

namespace quillon {

// The checks' side in window pixels, and their two grey levels.
inline constexpr int32_t kCheckSize = 8;
inline constexpr uint8_t kCheckLight = 153, kCheckDark = 102;

// Covers the window rectangle R of a surface (BITS, ROWLENGTH pixels a row,
// blue, green, red and a spare byte each) as the view shows an image of
// bufferWidth x bufferHeight: each window pixel takes the alpha and the
// selection of the image pixel under it. ALPHA (0 transparent) lays the
// pixel over the checks, which are fixed to the image's corner; SELECTION
// (255 wholly selected) dims it to half where it is not selected. A null or
// plane that is not the image's size leaves that part out.
void CoverSurface(uint8_t* bits, int32_t rowLength, const WindowRect& r, const ViewState& view, int32_t bufferWidth,
                  int32_t bufferHeight, const Plane* alpha, const Plane* selection);

}  // namespace quillon
