// The anti-aliased pen dab.
#pragma once

#include <cstdint>

#include "engine/brush/dab_spans.h"
#include "engine/core/coverage_changes.h"
#include "engine/core/cpu.h"

namespace quillon {


// Raises the coverage of a width x height byte plane (x fastest) around
// (cx, cy) as one anti-aliased circular dab. A pixel's centre is at
// (x + 0.5, y + 0.5); the dab has full weight up to radius - 0.5 and falls off
// linearly over one pixel, so nothing farther than radius + 0.5 is touched.
// Coverage builds up: each dab covers the part not yet covered, by the amount
// level / 255 x strength x rim weight, and never leaves 0..255. Bytes outside
// the plane are never touched, whatever the centre. The loops are those of
// the processor level `cpu`; every level gives the same bytes. Given
// `changes`, notes there the pixels whose coverage grew (and a few that may
// not have).
void AAcpen(CpuLevel cpu, uint8_t* plane, float cx, float cy, float radius, float level, float strength,
            int32_t width, int32_t height, CoverageChanges* changes = nullptr);

// The dab's loops at a processor level.
DabKernels DabKernelsAt(CpuLevel level);

}  // namespace quillon
