// The engine's state record: its named parts (engine/core/state.h) in one
// object, and the scratch its routines keep between calls. A session keeps
// one; nothing of it lives in globals, so two of them never share anything.
// The host, the display surface and what the windows own are not here: the
// session, the canvas and the windows keep those.
#pragma once

#include "engine/composite/compositing.h"
#include "engine/core/cpu.h"
#include "engine/core/state.h"
#include "engine/undo/undo.h"

namespace quillon {

struct PaintState : Document, BrushSettings, StrokeState, ViewState, PenState {
    // The processor level whose loops this state's routines run: the one
    // the session detected, or the one a test chose.
    explicit PaintState(CpuLevel level) : compositing(level), cpu(level) {}

    CompositeScratch compositing;
    CpuLevel cpu;
};

// RenderSegment on the record's parts and its scratch.
inline ChangedRect RenderSegment(PaintState& st, uint8_t flags, float x1, float y1, float x2, float y2,
                                 const TileMask* tiles = nullptr) {
    return RenderSegment(st, st, st, st.compositing, flags, x1, y1, x2, y2, tiles);
}

// PopUndo with the record's level.
inline ChangedRect PopUndo(PaintState& st) { return PopUndo(st, st.cpu); }
inline ChangedRect PopRedo(PaintState& st) { return PopRedo(st, st.cpu); }

}  // namespace quillon
