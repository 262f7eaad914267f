// The bounded undo stack and clearing the image.
#pragma once

#include "engine/paint_state.h"

namespace quillon {

// Saves the inclusive rectangle of the image planes (clipped to the image)
// as one record of five items: blue, green and red copies, top, left.
void PushUndo(PaintState& st, float left, float top, float right, float bottom);

// Puts the newest record back, refreshes the preview and redraws the canvas.
void PopUndo(PaintState& st);

// Makes the image white and clears the coverage plane; does not redraw.
void clearbuffer(PaintState& st);

// How many records the stack holds.
inline size_t UndoRecordCount(const PaintState& st) { return st.UndoStack.size() / 5; }

}  // namespace quillon
