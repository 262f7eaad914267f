// The brush response curves and the blend-mode tables, built once at startup.
#pragma once

#include "engine/paint_state.h"

namespace quillon {

void BuildCurveTable(PaintState& st);
void BuildBlendTable(PaintState& st);

}  // namespace quillon
