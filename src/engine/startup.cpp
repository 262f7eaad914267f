#include "engine/startup.h"

#include "engine/brush/tables.h"
#include "engine/undo/undo.h"

namespace quillon {

void InitViewAndUndo(PaintState& st) {
    st.Zoom = 1.0f;
    st.ViewOffsetX = 0;
    st.ViewOffsetY = 0;
    st.UndoStack.clear();
    st.UndoLimit = 32;
}

void TakeStartupImage(Document& doc, Plane r, Plane g, Plane b) {
    // The image planes are the host's, moved in; the preview planes are
    // copies of them. Only the coverage plane starts empty: no plane is
    // zero-filled only to be overwritten.
    doc.ImageR = std::move(r);
    doc.ImageG = std::move(g);
    doc.ImageB = std::move(b);
    doc.FxBuffer = Plane(doc.BufferWidth, doc.BufferHeight);
    // Strokes write coverage a little at a time: the pages of a picture that
    // is not large come at once, so that no stroke waits for them; a large
    // one's come as they are painted.
    if (!WorthSharing(doc.BufferWidth, doc.BufferHeight)) doc.FxBuffer.MakeResident();
    doc.CoverageTiles.Reset(doc.BufferWidth, doc.BufferHeight);
    CopyImageToPreview(doc);
}

ChangedRect TakeImage(Document& doc, Plane r, Plane g, Plane b, std::string* why) {
    for (const Plane* p : {&r, &g, &b})
        if (p->width() != doc.BufferWidth || p->height() != doc.BufferHeight) {
            if (why)
                *why = "its size has changed (" + std::to_string(p->width()) + " x " + std::to_string(p->height()) +
                       " instead of " + std::to_string(doc.BufferWidth) + " x " + std::to_string(doc.BufferHeight) +
                       ")";
            return {};
        }
    PushUndo(doc, 0, 0, float(doc.BufferWidth - 1), float(doc.BufferHeight - 1));
    doc.ImageR = std::move(r);
    doc.ImageG = std::move(g);
    doc.ImageB = std::move(b);
    CopyImageToPreview(doc);
    ++doc.ImageRevision;
    return ChangedRect::WholeImage(doc);
}

void InitStrokeAndPen(PaintState& st) {
    st.StrokePoints.assign(kStrokeSlots, StrokePoint{0, 0, 0});
    st.PenX = 0;
    st.PenY = 0;
    st.PenPressure = 1.0f;
    st.PenAltitude = 0;
}

void StartEngineOnBlankImage(PaintState& st, int32_t width, int32_t height, uint8_t grey) {
    InitViewAndUndo(st);
    BuildCurveTable(st);
    BuildBlendTable(st);
    st.PaperTexture = Plane();
    st.PaperWidth = 0;
    st.PaperHeight = 0;
    st.BufferWidth = width;
    st.BufferHeight = height;
    TakeStartupImage(st, Plane(width, height, grey), Plane(width, height, grey), Plane(width, height, grey));
    InitStrokeAndPen(st);
    st.PressAmount = kStartPressAmount;
    st.BrushSize = kStartBrushSize;
    st.BrushOpacity = kStartBrushOpacity;
    st.StepAmount = kStartStepAmount;
}

}  // namespace quillon
