// The bounded undo stack and clearing the image.
#pragma once

#include "engine/core/changed_rect.h"
#include "engine/core/cpu.h"
#include "engine/core/state.h"
#include "engine/undo/copy_kernels.h"

namespace quillon {

// Saves the inclusive rectangle of the image planes (clipped to the image)
// as one record of five items: blue, green and red copies, top, left.
void PushUndo(Document& doc, float left, float top, float right, float bottom);

// The same for a change that writes only in the tiles `painted` marks (a
// stroke's commit): the copies hold just those tiles of the rectangle
// (TileCopy), unless that saves too little to be worth pieces.
void PushUndo(Document& doc, float left, float top, float right, float bottom, const TileMask& painted);

// Makes a little more of the room for the tile record of the stroke under
// way ready, as far as the tiles it has marked so far need, and copies in
// the image's rows the tiles marked since the last call: at most a few
// pages and rows a call. True while more is needed. The window calls it
// between a stroke's events, so that no event waits for it, and the
// release copies only what is left.
bool PrepareUndoRoom(Document& doc);
// Whether the room is short of what the marked tiles need, or rows marked
// wait to be copied in (a look, no work).
bool UndoRoomWanted(const Document& doc);
// A stroke starts: the rows copied in for another are not its own.
void ForgetSavedRows(Document& doc);

// Puts the newest record back, keeping what it replaced for a redo, and makes the preview the image again, with
// the copy loops of the processor level given; returns the image's box to
// show, that of the tiles restored or refreshed (nothing when the stack is
// empty).
ChangedRect PopUndo(Document& doc, CpuLevel level);

// Puts back what the newest undo took away, bit for bit, and makes it
// undoable again; the same for the image and its preview as PopUndo. Any
// push (a new stroke, a clear, an image taken) ends what can be redone.
ChangedRect PopRedo(Document& doc, CpuLevel level);

// The undo copy loops of a processor level.
CopyKernels CopyKernelsAt(CpuLevel level);

// Makes the image white and clears the coverage plane; returns the whole
// image, for the caller to show.
ChangedRect clearbuffer(Document& doc);

// How many records the stack holds.
inline size_t UndoRecordCount(const Document& doc) { return doc.UndoStack.size() / 5; }

}  // namespace quillon
