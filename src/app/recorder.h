// Writes every event of a session as a playable script line: a listener
// that the session is given. The old recording stays as it was until the
// new one is complete: the lines go to a temporary file beside it, put in
// its place when the recording stops.
#pragma once

#include <QString>

#include "io/safe_write.h"
#include "ui/events.h"

namespace quillon {

class Recorder : public EventListener {
public:
    // Starts recording into FILE (only a regular file or a link to one is
    // replaced). Returns false with "cannot write FILE: reason" when it can't.
    bool Start(const QString& file, QString* error);
    // Ends the recording and puts it in FILE's place; false with the reason
    // when any of it could not be written (FILE is then as it was).
    bool Stop(QString* error = nullptr);

    void Heard(const SessionEvent& event) override;

private:
    void Write(const QByteArray& bytes);

    QString file_;
    // The last event's line, held back until the next event: a question it
    // asked is answered after it, and the answer is played before it.
    QByteArray held_;
    SafeFileWriter writer_;
    QString error_;  // the first write that failed
};

}  // namespace quillon
