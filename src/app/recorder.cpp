/*
 * Heard turns each event into a script line and holds it back by one event, so an answer is
 * written ahead of the event that asked. Write sends bytes to the SafeFileWriter and keeps only
 * the first failure, after which nothing more is written. Start must come first: it sets the file,
 * clears the error and writes the header line.
 */
#include "app/recorder.h"

#include <QFile>

#include <utility>

#include "app/script_verbs.h"

namespace quillon {

void Recorder::Write(const QByteArray& bytes) {
    if (!writer_.IsOpen() || !error_.isEmpty()) return;
    if (const std::string why = writer_.Append(bytes.constData(), size_t(bytes.size())); !why.empty())
        error_ = QString("cannot write %1: %2").arg(file_, QString::fromStdString(why));
}

bool Recorder::Start(const QString& file, QString* error) {
    file_ = file;
    error_.clear();
    if (const std::string why = writer_.Open(QFile::encodeName(file).toStdString()); !why.empty()) {
        if (error) *error = QString("cannot write %1: %2").arg(file, QString::fromStdString(why));
        return false;
    }
    Write("# recorded by quillon\n");
    return true;
}

bool Recorder::Stop(QString* error) {
    // The last event's line is still held, and no later event will push it out, so it is written
    // here before committing.
    Write(std::exchange(held_, QByteArray()));
    if (writer_.IsOpen() && error_.isEmpty())
        if (const std::string why = writer_.Commit(); !why.empty())
            error_ = QString("cannot write %1: %2").arg(file_, QString::fromStdString(why));
    writer_.Abort();
    if (error_.isEmpty()) return true;
    if (error) *error = error_;
    return false;
}

void Recorder::Heard(const SessionEvent& event) {
    // The window system's own placement: a replay gets its own.
    if (event.kind == EventKind::Window && event.phase == kPlacedBySystem) return;
    const QByteArray line = ScriptLineOf(event).toUtf8() + "\n";
    // The asking event is still in held_, so this line reaches the file first.
    if (event.kind == EventKind::Answer && event.phase == kAnsweredAfter) {
        Write(line);  // before the event that asked
        return;
    }
    Write(std::exchange(held_, line));
}

}  // namespace quillon
