// Writes every event handled in a session as a playable script line.
#pragma once

#include <QString>

namespace quillon {

// Starts recording into FILE (truncated). Returns false with a reason when it can't.
bool StartRecording(const QString& file, QString* error);
void StopRecording();
bool Recording();
// Appends one script line (without the newline) when recording.
void RecordLine(const QString& line);
// A float as the shortest decimal that reads back to the same 32-bit value.
QString FloatText(float v);

}  // namespace quillon
