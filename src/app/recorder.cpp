#include "app/recorder.h"

#include "app/script_verbs.h"
#include "io/picture_io.h"

namespace quillon {

void Recorder::Write(const QByteArray& bytes) {
    // Every line is flushed: a crash or a kill still leaves every event so far.
    if ((file_->write(bytes) != bytes.size() || !file_->flush()) && error_.isEmpty())
        error_ = QString("cannot write %1: %2").arg(file_->fileName(), file_->errorString());
}

bool Recorder::Start(const QString& file, QString* error) {
    // Only a regular file (or a link to one) is replaced: opening a FIFO
    // would block and a device node is nobody's recording.
    if (const QString problem = CheckOutputFile(file); !problem.isEmpty()) {
        if (error) *error = problem;
        return false;
    }
    auto f = std::make_unique<QFile>(file);
    if (!f->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        if (error) *error = QString("cannot write %1: %2").arg(file, f->errorString());
        return false;
    }
    file_ = std::move(f);
    error_.clear();
    Write("# recorded by quillon\n");
    return true;
}

bool Recorder::Stop(QString* error) {
    if (file_ && error_.isEmpty() && !file_->flush())
        error_ = QString("cannot write %1: %2").arg(file_->fileName(), file_->errorString());
    file_.reset();
    if (error_.isEmpty()) return true;
    if (error) *error = error_;
    return false;
}

void Recorder::Heard(const SessionEvent& event) {
    if (file_) Write(ScriptLineOf(event).toUtf8() + "\n");
}

}  // namespace quillon
