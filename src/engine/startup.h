// The engine's share of startup and of taking a new image: what Main and
// the canvas window's load step set up that does not depend on the host or
// on a window.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/changed_rect.h"
#include "engine/paint_state.h"

namespace quillon {

// The tool window's slider values at startup.
inline constexpr float kStartBrushSize = 2, kStartPressAmount = 255, kStartBrushOpacity = 255,
                       kStartStepAmount = 15;

// Zoom 1, offsets 0, an empty undo stack with UndoLimit 32: a push trims
// the stack only once it holds more than 32 records, so it keeps 33.
void InitViewAndUndo(PaintState& st);

// Takes an image of BufferWidth x BufferHeight: fresh planes, the three
// colour planes moved in, the preview a copy of them.
void TakeStartupImage(Document& doc, Plane r, Plane g, Plane b);

// Get image: the host's planes replace the image, after an undo record of
// the whole image, and the preview becomes a copy of them; returns the
// whole image to show. Planes of another size than the image change
// nothing: `why` then says so, and nothing is returned.
ChangedRect TakeImage(Document& doc, Plane r, Plane g, Plane b, std::string* why);

// The stroke ring, and a pen at rest with full pressure.
void InitStrokeAndPen(PaintState& st);

// For programs without a host or windows (the engine demo, benchmarks,
// tests): the whole startup on a width x height image of one grey level,
// with the startup brush and no paper.
void StartEngineOnBlankImage(PaintState& st, int32_t width, int32_t height, uint8_t grey);

}  // namespace quillon
