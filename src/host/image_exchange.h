// Taking the image from the host and sending it back.
#pragma once

#include <string>

#include "engine/core/changed_rect.h"
#include "engine/core/state.h"
#include "host/host.h"

namespace quillon {

// Takes the host's current image into the image and preview planes, after an
// undo record of the whole image, and returns the whole image to show. The
// host's planes are checked first: when the host fails or its image no
// longer has the startup size, nothing changes and `problem` says why.
ChangedRect GetImageFromHost(Host& host, Document& doc, std::string* problem);

// Sends the committed planes to the host: SaveUndo, the three planes, Refresh.
// The host asks OVERWRITE before painting over its own changes. Throws
// HostError when the host fails.
void SendImageToHost(Host& host, const Document& doc, const OverwriteQuestion& overwrite = {});

// The paper texture and its size from the host ("Get paper"). Throws HostError.
void GetPaperFromHost(Host& host, Document& doc);

}  // namespace quillon
