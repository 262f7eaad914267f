// The paper a host offers when it has none of its own.
#pragma once

#include <cstdint>

#include "engine/core/plane.h"

namespace quillon {

// A tileable paper grain: fine fibres over a soft cloud, mostly light.
Plane MakePaperGrain(int32_t width, int32_t height);

}  // namespace quillon
