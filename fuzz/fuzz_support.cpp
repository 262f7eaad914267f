/*
 * Sets up what the fuzz targets share. StartQt makes one offscreen QApplication, points
 * XDG_CONFIG_HOME into the sandbox and installs a handler that drops every Qt message except fatal
 * ones. Sandbox lazily creates one temporary folder per process, and both StartQt and
 * WriteSandboxFile go through it, so the first call fixes its path. Failing to make or write the
 * folder exits with status 1, while Finding aborts so that the fuzzer counts a crash.
 */
#include "fuzz_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace quillon::fuzz {
namespace {

// Fatal messages are printed and then abort, so the fuzzer sees them as crashes rather than silent
// exits.
void Quiet(QtMsgType type, const QMessageLogContext&, const QString& msg) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "qt fatal: %s\n", qPrintable(msg));
        std::abort();
    }
}

}  // namespace

void StartQt() {
    // Once an application exists, later calls return at once, so the environment and the handler
    // are set only once.
    if (QCoreApplication::instance()) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The theme target points this at its own folders; the others never read it.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Sandbox() + "/config"));
    qInstallMessageHandler(Quiet);
    // These are static because QApplication keeps referring to argc and argv for as long as it
    // lives.
    static int argc = 1;
    static char name[] = "quillon-fuzz";
    static char* argv[] = {name, nullptr};
    // Never destroyed: at exit Qt's own globals may already be gone.
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

const QString& Sandbox() {
    // As a function static, the folder is made on first use and removed when the process exits
    // normally.
    static QTemporaryDir dir(QDir::tempPath() + "/quillon-fuzz-XXXXXX");
    static const QString path = [] {
        if (!dir.isValid()) {
            std::fprintf(stderr, "cannot make a sandbox folder: %s\n", qPrintable(dir.errorString()));
            std::exit(1);
        }
        return dir.path();
    }();
    return path;
}

QString WriteSandboxFile(const QString& name, const uint8_t* data, size_t size) {
    const QString path = Sandbox() + "/" + name;
    QFile f(path);
    // Truncate stops a longer earlier input from trailing the new bytes, and a short write fails
    // just like a failed open.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        f.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    return path;
}

void Finding(const char* what, const QString& detail) {
    std::fprintf(stderr, "FINDING: %s\n%s\n", what, qPrintable(detail));
    // abort runs no exit handlers, so the report is flushed first.
    std::fflush(stderr);
    std::abort();
}

}  // namespace quillon::fuzz
