#include "app/recorder.h"

#include <QFile>
#include <QTextStream>

#include <memory>

#include "io/picture_io.h"

namespace quillon {
namespace {
std::unique_ptr<QFile> g_file;
QString g_error;  // the first write that failed

void Write(const QByteArray& bytes) {
    // Every line is flushed: a crash or a kill still leaves every event so far.
    if ((g_file->write(bytes) != bytes.size() || !g_file->flush()) && g_error.isEmpty())
        g_error = QString("cannot write %1: %2").arg(g_file->fileName(), g_file->errorString());
}
}  // namespace

bool StartRecording(const QString& file, QString* error) {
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
    g_file = std::move(f);
    g_error.clear();
    Write("# recorded by quillon\n");
    SetEventListener([](const QString& line) { Write(line.toUtf8() + "\n"); });
    return true;
}

bool StopRecording(QString* error) {
    SetEventListener({});
    if (g_file && g_error.isEmpty() && !g_file->flush())
        g_error = QString("cannot write %1: %2").arg(g_file->fileName(), g_file->errorString());
    g_file.reset();
    if (g_error.isEmpty()) return true;
    if (error) *error = g_error;
    return false;
}

}  // namespace quillon
