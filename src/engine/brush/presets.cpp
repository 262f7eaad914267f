/*
 * Copies a preset's relief, blend mode and curve into the settings, nothing else.
 */
#include "engine/brush/presets.h"

namespace quillon {

void ApplyPreset(BrushSettings& st, const BrushPreset& preset) {
    st.BrushRelief = preset.relief;
    st.BlendMode = preset.blendMode;
    st.BrushCurve = preset.curve;
}

}  // namespace quillon
