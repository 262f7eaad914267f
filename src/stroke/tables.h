// The brush response curves and the blend-mode tables, built once at startup.
#pragma once

#include "state/paint_state.h"

namespace quillon {

void BuildCurveTable(PaintState& st);
void BuildBlendTable(PaintState& st);

}  // namespace quillon
