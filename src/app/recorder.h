// Writes every event of a session as a playable script line: a listener
// that the session is given.
#pragma once

#include <QFile>
#include <QString>

#include <memory>

#include "ui/events.h"

namespace quillon {

class Recorder : public EventListener {
public:
    // Starts recording into FILE (truncated; only a regular file or a link
    // to one). Returns false with "cannot write FILE: reason" when it can't.
    bool Start(const QString& file, QString* error);
    // Ends the recording; false with the reason when any line could not be
    // written.
    bool Stop(QString* error = nullptr);

    void Heard(const SessionEvent& event) override;

private:
    void Write(const QByteArray& bytes);

    std::unique_ptr<QFile> file_;
    QString error_;  // the first write that failed
};

}  // namespace quillon
