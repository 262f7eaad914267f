/*
 * Sizes every per-pixel plane to BufferWidth x BufferHeight, zero-filled, and copies the image
 * into the preview.
 */
#include "state/paint_state.h"

namespace quillon {

void AllocatePlanes(PaintState& st) {
    const int32_t w = st.BufferWidth, h = st.BufferHeight;
    st.ImageR = Plane(w, h);
    st.ImageG = Plane(w, h);
    st.ImageB = Plane(w, h);
    st.FxBuffer = Plane(w, h);
    st.PreviewR = Plane(w, h);
    st.PreviewG = Plane(w, h);
    st.PreviewB = Plane(w, h);
}

// These are copies, so preview edits leave the image unchanged.
void CopyImageToPreview(PaintState& st) {
    st.PreviewR = st.ImageR;
    st.PreviewG = st.ImageG;
    st.PreviewB = st.ImageB;
}

}  // namespace quillon
