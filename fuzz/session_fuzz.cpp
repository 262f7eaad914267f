// The session-script checker and player, headless on a small picture: every
// input is a script, checked, and when good played from a fresh start.
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <vector>

#include "app/script.h"
#include "app/session.h"
#include "fuzz_support.h"
#include "host/file/file_host.h"
#include "ui/message_box.h"
#include "ui/tablet/tablet.h"

using namespace quillon;
using namespace quillon::fuzz;

namespace {

// Pictures a script may load with host-image / host-paper; the last is missing.
const char* const kReadable[] = {"start.png", "wide.jpg", "paper.bmp", "missing.png"};

void MakePictures() {
    QImage img(48, 32, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, qRgb(x * 5, y * 7, (x ^ y) * 9));
    bool saved = img.save(Sandbox() + "/start.png");
    QImage wide(90, 20, QImage::Format_RGB32);
    wide.fill(qRgb(30, 200, 90));
    QPainter(&wide).fillRect(10, 5, 30, 10, Qt::blue);
    saved = saved && wide.save(Sandbox() + "/wide.jpg");
    QImage paper(16, 16, QImage::Format_Grayscale8);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) paper.setPixel(x, y, qRgb(x * 16, x * 16, x * 16));
    if (!saved || !paper.save(Sandbox() + "/paper.bmp")) Finding("cannot write the pictures", Sandbox());
}

// Keeps every file a script names inside the sandbox: reads go to the
// prepared pictures, writes to a file with the same suffix.
QString SandboxedFile(const QString& verb, const QString& name) {
    if (verb == "host-image" || verb == "host-paper") {
        // The prepared picture of that name, else one picked by the name's characters.
        size_t pick = 0;
        for (QChar c : name) pick += c.unicode();
        for (size_t i = 0; i < std::size(kReadable); ++i)
            if (QFileInfo(name).fileName() == kReadable[i]) pick = i;
        return Sandbox() + "/" + kReadable[pick % std::size(kReadable)];
    }
    const QString suffix = QFileInfo(name).suffix().toLower();
    static const QStringList kSuffixes = {"png", "bmp", "jpg", "ppm", "gif", "xpm", "json", ""};
    return Sandbox() + "/out" + (kSuffixes.contains(suffix) && !suffix.isEmpty() ? "." + suffix : "");
}

// The input with its file names sandboxed; false to skip the input.
bool PrepareScript(const QByteArray& input, QByteArray& script) {
    script.clear();
    for (const QString& raw : QString::fromUtf8(input).split('\n')) {
        QStringList f;
        QString problem;
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#') || !SplitFields(line, f, problem) || f.isEmpty()) {
            script += raw.toUtf8() + '\n';
            continue;
        }
        const QString& verb = f[0];
        int file = -1;
        if (f.size() == 2 && (verb == "host-image" || verb == "host-paper" || verb == "save" ||
                              verb == "save-preview" || verb == "save-surface" || verb == "dump"))
            file = 1;
        if (f.size() == 3 && (verb == "grab" || (verb == "answer" && f[1] == "save-as"))) file = 2;
        if (file < 0) {
            script += raw.toUtf8() + '\n';
            continue;
        }
        f[file] = SandboxedFile(verb, f[file]);
        script += ("\"" + f.join("\" \"") + "\"\n").toUtf8();
    }
    return true;
}

// QUILLON_FUZZ_VERBOSE=1: say why each script was refused or where it stopped.
bool Verbose() {
    static const bool verbose = qEnvironmentVariableIntValue("QUILLON_FUZZ_VERBOSE") == 1;
    return verbose;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartQt();
    MakePictures();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray script;
    if (!PrepareScript(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), script)) return 0;
    const QString path = WriteSandboxFile("input.qsc", reinterpret_cast<const uint8_t*>(script.constData()),
                                          size_t(script.size()));
    ScriptContext context;
    context.tablet = true;
    std::vector<ScriptLine> lines;
    ScriptError error;
    if (!ParseScript(path, context, lines, error)) {
        if (Verbose()) std::fprintf(stderr, "%s\n", qPrintable(error.message));
        if ((error.exitCode != 1 && error.exitCode != 2) || !error.message.startsWith("script:"))
            Finding("a refused script without its status or line", error.message);
        return 0;
    }

    // A fresh start for every script (each session has a state of its own):
    // nothing of the last one may leak in.
    {
        FileHostOptions host;
        host.image = Sandbox() + "/start.png";
        host.output = Sandbox() + "/closed.png";
        Session session;
        SimulatedTablet tablet;
        tablet.extentX = 2000;
        tablet.extentY = 1500;
        tablet.maxPressure = 1023;
        session.SimulateTablet(tablet);
        QString why;
        if (!session.Main(FileHosting(host), &why)) Finding("the small picture did not open", why);
        const int status = session.Play(lines, &why);
        if (status == 0) session.CloseCanvas();
        else if ((status != 1 && status != 2) || !why.startsWith("script:"))
            Finding("a script stopped without its status or line", why);
        if (Verbose()) std::fprintf(stderr, "played %zu lines: %d %s\n", lines.size(), status, qPrintable(why));
        QJsonParseError json;
        QJsonDocument::fromJson(session.DumpJson().toUtf8(), &json);
        if (json.error != QJsonParseError::NoError)
            Finding("the state dump is not JSON", json.errorString() + "\n" + session.DumpJson());
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    return 0;
}
