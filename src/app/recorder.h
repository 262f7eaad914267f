// Writes every event handled in a session as a playable script line.
#pragma once

#include <QString>

#include "ui/event_log.h"

namespace quillon {

// Starts recording into FILE (truncated; only a regular file or a link to
// one). Returns false with "cannot write FILE: reason" when it can't.
bool StartRecording(const QString& file, QString* error);
// Ends the recording; false with the reason when any line could not be written.
bool StopRecording(QString* error = nullptr);

}  // namespace quillon
