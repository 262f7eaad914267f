// Taking the image from the host and sending it back.
#pragma once

#include <string>

#include "engine/paint_state.h"

namespace quillon {

// Takes the host's current image into the image and preview planes, after an
// undo record of the whole image. The host's planes are checked first: when
// the host fails or its image no longer has the startup size, nothing changes
// and the returned text says why; on success it is empty. The caller redraws.
std::string GetImageFromHost(PaintState& st);

// Sends the committed planes to the host: SaveUndo, the three planes, Refresh.
// Throws HostError when the host fails.
void SendImageToHost(PaintState& st);

// The paper texture and its size from the host ("Get paper"). Throws HostError.
void GetPaperFromHost(PaintState& st);

}  // namespace quillon
