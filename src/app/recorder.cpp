#include "app/recorder.h"

#include <QFile>
#include <QTextStream>

#include <charconv>
#include <memory>

namespace quillon {
namespace {
std::unique_ptr<QFile> g_file;
}

bool StartRecording(const QString& file, QString* error) {
    auto f = std::make_unique<QFile>(file);
    if (!f->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        if (error) *error = f->errorString();
        return false;
    }
    f->write("# recorded by quillon\n");
    f->flush();
    g_file = std::move(f);
    return true;
}

void StopRecording() { g_file.reset(); }
bool Recording() { return g_file != nullptr; }

void RecordLine(const QString& line) {
    if (!g_file) return;
    g_file->write(line.toUtf8());
    g_file->write("\n");
    g_file->flush();  // a crash or a kill still leaves every event so far
}

QString FloatText(float v) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, int(res.ptr - buf));
}

}  // namespace quillon
