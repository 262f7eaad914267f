// What the windows tell of each event they handle, as the script line that
// plays it again. The session attaches whoever listens (the recorder).
#pragma once

#include <QString>

#include <functional>

namespace quillon {

using EventListener = std::function<void(const QString& line)>;

// One listener at a time; an empty one stops listening.
void SetEventListener(EventListener listener);
bool Recording();
// Tells the listener one script line (without the newline), if there is one.
void RecordLine(const QString& line);

// A float as the shortest decimal that reads back to the same 32-bit value.
QString FloatText(float v);
// A double as the shortest decimal that reads back to the same value.
QString DoubleText(double v);

}  // namespace quillon
