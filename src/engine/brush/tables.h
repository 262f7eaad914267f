// The brush response curves and the blend-mode tables, built once at startup.
#pragma once

#include "engine/core/state.h"

namespace quillon {

void BuildCurveTable(BrushSettings& st);
void BuildBlendTable(BrushSettings& st);

}  // namespace quillon
