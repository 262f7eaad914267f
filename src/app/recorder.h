// Writes every event handled in a session as a playable script line.
#pragma once

#include <QString>

namespace quillon {

// Starts recording into FILE (truncated; only a regular file or a link to
// one). Returns false with "cannot write FILE: reason" when it can't.
bool StartRecording(const QString& file, QString* error);
// Ends the recording; false with the reason when any line could not be written.
bool StopRecording(QString* error = nullptr);
bool Recording();
// Appends one script line (without the newline) when recording.
void RecordLine(const QString& line);
// A float as the shortest decimal that reads back to the same 32-bit value.
QString FloatText(float v);
// A double as the shortest decimal that reads back to the same value.
QString DoubleText(double v);

}  // namespace quillon
