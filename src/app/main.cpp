// quillon [OPTIONS] [IMAGE]: paint on a picture, or play a session script.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/file_session.h"
#include "app/journal.h"
#include "app/recorder.h"
#include "app/recovery.h"
#include "app/script.h"
#include "app/script_verbs.h"
#include "app/session.h"
#include "app/timings.h"
#include "host/file/file_host.h"
#include "io/picture_io.h"
#include "ui/canvas/canvas_window.h"
#include "ui/message_box.h"
#include "ui/saving_window.h"
#include "ui/tablet/tablet.h"

using namespace quillon;

namespace {

const char* kUsage =
    "Usage: quillon [OPTIONS] [IMAGE]\n"
    "Paint on IMAGE (PNG, JPEG, BMP, ...); without one, on a white 640 x 480 image.\n"
    "Closing the canvas writes the image back to IMAGE (or to --output).\n"
    "\n"
    "Options:\n"
    "  --paper FILE          paper texture, read as grey levels (default: a built-in grain)\n"
    "  --wallpaper FILE      picture behind the tool window\n"
    "  --output FILE         where the image is written (default: IMAGE itself)\n"
    "  --script FILE         play a session script headless, then close the canvas\n"
    "  --dump-state FILE     after the session, write the state as JSON\n"
    "  --record FILE         write every event of this session as script lines\n"
    "  --timings FILE        with --script: each line's handling time, and p50/p99/max per line kind\n"
    "  --tablet EXTX,EXTY,MAXPRESSURE   a simulated pen tablet (in a script)\n"
    "  --screen WIDTHxHEIGHT            the primary screen size for the tablet (default 1024x768)\n"
    "  --platform NAME       with --script: play on this Qt platform (xcb, wayland) instead of offscreen\n"
    "  -h, --help            show this help\n"
    "  --version             show the version\n";

struct Options {
    QString image, paper, wallpaper, output, script, dumpState, record, tablet, screen, timings, platform;
};

int UsageError(const std::string& what) {
    std::fprintf(stderr, "quillon: %s\nTry 'quillon --help'.\n", what.c_str());
    return 2;
}

// Returns -1 to go on, else the exit status.
int ParseArguments(int argc, char** argv, Options& o) {
    struct Valued { const char* name; QString* target; };
    const Valued valued[] = {{"--paper", &o.paper},       {"--wallpaper", &o.wallpaper},
                             {"--output", &o.output},     {"--script", &o.script},
                             {"--dump-state", &o.dumpState}, {"--record", &o.record},
                             {"--tablet", &o.tablet},     {"--screen", &o.screen},
                             {"--timings", &o.timings},   {"--platform", &o.platform}};
    bool onlyFiles = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!onlyFiles && (arg == "-h" || arg == "--help")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!onlyFiles && arg == "--version") {
            std::puts("quillon 0.1.0");
            return 0;
        }
        if (!onlyFiles && arg == "--") {
            onlyFiles = true;
            continue;
        }
        if (!onlyFiles && arg.size() > 1 && arg[0] == '-') {
            const size_t eq = arg.find('=');
            const std::string name = arg.substr(0, eq);
            const Valued* match = nullptr;
            for (const Valued& v : valued)
                if (name == v.name) match = &v;
            if (!match) return UsageError("unknown option " + name);
            std::string value;
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
            } else {
                if (i + 1 >= argc) return UsageError(name + " needs a value");
                value = argv[++i];
            }
            if (value.empty()) return UsageError(name + " needs a value");
            *match->target = QString::fromLocal8Bit(value.c_str());
            continue;
        }
        if (!o.image.isEmpty()) return UsageError("only one IMAGE can be given");
        o.image = QString::fromLocal8Bit(arg.c_str());
    }
    if ((!o.tablet.isEmpty() || !o.screen.isEmpty()) && o.script.isEmpty())
        return UsageError("--tablet and --screen simulate a tablet for a script: give --script too");
    if (!o.timings.isEmpty() && o.script.isEmpty()) return UsageError("--timings times a played script: give --script too");
    if (!o.platform.isEmpty() && o.script.isEmpty())
        return UsageError("--platform plays a script on a display: give --script too (a window session takes Qt's own choice)");
    return -1;
}

void PlainNotes(QtMsgType type, const QString& msg);

void QuietNotes(QtMsgType type, const QMessageLogContext&, const QString& msg) { PlainNotes(type, msg); }

// Qt's notes about the headless platform itself are noise in a played session.
void QuietHeadlessNotes(QtMsgType type, const QMessageLogContext&, const QString& msg) {
    if (msg.startsWith("QStandardPaths:") || msg.contains("propagateSizeHints") ||
        msg.startsWith("This plugin does not support"))
        return;
    PlainNotes(type, msg);
}

// Everywhere: a picture too large for Qt's reader is reported by our own
// one line, not also by the reader's.
void PlainNotes(QtMsgType type, const QString& msg) {
    if (msg.startsWith("QImageIOHandler: Rejecting image")) return;
    const char* kind = type == QtDebugMsg ? "debug" : type == QtInfoMsg ? "info" : "warning";
    std::fprintf(stderr, "quillon: %s: %s\n", kind, qPrintable(msg));
}

// "EXTX,EXTY,MAXPRESSURE" and "WIDTHxHEIGHT".
bool ParseTablet(const QString& tablet, const QString& screen, SimulatedTablet& t, std::string& why) {
    const QStringList parts = tablet.split(',');
    bool okX = false, okY = false, okP = false;
    if (parts.size() == 3) {
        t.extentX = parts[0].toInt(&okX);
        t.extentY = parts[1].toInt(&okY);
        t.maxPressure = parts[2].toFloat(&okP);
    }
    if (!okX || !okY || !okP || t.extentX < 0 || t.extentY < 0 || !(t.maxPressure >= 0) || std::isinf(t.maxPressure)) {
        why = "--tablet takes EXTX,EXTY,MAXPRESSURE (whole extents, a pressure, none negative), not '" +
              tablet.toStdString() + "'";
        return false;
    }
    if (!screen.isEmpty()) {
        const QStringList wh = screen.split('x');
        bool okW = false, okH = false;
        if (wh.size() == 2) t.screen = QSize(wh[0].toInt(&okW), wh[1].toInt(&okH));
        if (!okW || !okH || t.screen.width() <= 0 || t.screen.height() <= 0) {
            why = "--screen takes WIDTHxHEIGHT in pixels, not '" + screen.toStdString() + "'";
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    Options o;
    if (const int status = ParseArguments(argc, argv, o); status >= 0) return status;
    if (const MemoryCap cap = UserMemoryCap(); !cap.problem.isEmpty())
        std::fprintf(stderr, "quillon: %s; going on without a cap\n", qPrintable(cap.problem));
    // A played session runs on the offscreen platform (no display needed),
    // or on the one --platform names.
    if (!o.script.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", o.platform.isEmpty() ? QByteArray("offscreen") : o.platform.toLocal8Bit());
        qInstallMessageHandler(QuietHeadlessNotes);
    } else {
        qInstallMessageHandler(QuietNotes);
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName("quillon");
    QApplication::setQuitOnLastWindowClosed(o.script.isEmpty());

    std::optional<SimulatedTablet> tablet;
    if (!o.tablet.isEmpty()) {
        SimulatedTablet device;
        std::string why;
        if (!ParseTablet(o.tablet, o.screen, device, why)) return UsageError(why);
        tablet = device;
    } else if (!o.screen.isEmpty()) {
        return UsageError("--screen goes with --tablet");
    }

    std::vector<ScriptLine> lines;
    if (!o.script.isEmpty()) {
        ScriptError err;
        ScriptContext context;
        context.tablet = !o.tablet.isEmpty();
        if (!ParseScript(o.script, context, lines, err)) {
            std::fprintf(stderr, "%s\n", qPrintable(err.message));
            return err.exitCode;
        }
    }
    // Outputs that could never be written are refused before any work is done.
    for (const QString* out : {&o.dumpState, &o.record, &o.timings})
        if (!out->isEmpty())
            if (const QString problem = CheckOutputFile(*out); !problem.isEmpty()) {
                std::fprintf(stderr, "quillon: %s\n", qPrintable(problem));
                return 1;
            }
    if (!o.wallpaper.isEmpty()) {
        // The wallpaper is a nicety: a bad one is reported and left out.
        QString why;
        if (ReadPictureFile(o.wallpaper, nullptr, &why).isNull()) {
            std::fprintf(stderr, "quillon: cannot read wallpaper %s: %s; going on without it\n",
                         qPrintable(o.wallpaper), qPrintable(why));
            o.wallpaper.clear();
        }
    }
    Recorder recorder;
    if (!o.record.isEmpty()) {
        QString why;
        if (!recorder.Start(o.record, &why)) {
            std::fprintf(stderr, "quillon: %s\n", qPrintable(why));
            return 1;
        }
    }

    FileHostOptions host;
    host.image = o.image;
    host.paper = o.paper;
    host.wallpaper = o.wallpaper;
    host.output = o.output.isEmpty() ? o.image : o.output;

    Session session;
    if (tablet) session.SimulateTablet(*tablet);
    if (!o.record.isEmpty()) session.Listen(&recorder);
    const bool played = !o.script.isEmpty();
    // Answers at the top of a script answer the questions asked while the
    // picture opens (and, if none is, the first ones after).
    session.messages().SetScripted(played);
    session.QueueLeadingAnswers(lines);
    // A session on a picture left unclosed by a Quillon that stopped, or
    // still open in another: asked before anything opens.
    const QString journals = JournalFolder();
    // What the journal is named for: the picture, or the blank canvas.
    // A played blank canvas is the script's own: another session's blank
    // canvas is no business of it.
    const QString painted = o.image.isEmpty() ? BlankCanvasName(o.output) : o.image;
    OpeningChoice opening;
    if (!(played && o.image.isEmpty()))
        opening = AskAboutJournals(session.messages(), QString::fromStdString(kAppTitle), journals, painted);
    if (!opening.open) {
        std::fprintf(stderr, "quillon: %s\n", qPrintable(opening.why));
        return 1;
    }
    if (opening.recover)
        for (const QString& note : TakeJournalledOptions(opening.journal.header, host))
            std::fprintf(stderr, "quillon: %s\n", qPrintable(note));
    if (opening.recover)
        if (const std::optional<SimulatedTablet> pen = JournalledTablet(opening.journal.header))
            session.StandInTablet(*pen);
    QString error;
    std::shared_ptr<FileHost> fileHost;
    if (!session.Main([&](CpuLevel cpu) { return fileHost = std::make_shared<FileHost>(host, cpu); }, &error)) {
        std::fprintf(stderr, "quillon: %s\n", qPrintable(error));
        return 1;
    }
    if (opening.recover) {
        qsizetype replayed = 0;
        if (!ReplayJournal(session, opening.journal, &replayed, &error)) {
            std::fprintf(stderr,
                         "quillon: cannot recover from %s: %s; the journal is kept, and answering no opens the "
                         "picture without it\n",
                         qPrintable(opening.journal.file), qPrintable(error));
            return 1;
        }
        std::fprintf(stderr, "quillon: recovered %lld events from %s\n", (long long)replayed,
                     qPrintable(opening.journal.file));
        if (!played) RestoreWindowPlace(session, opening.journal);
    }
    // A window session keeps a journal until it ends well.
    Journal journal;
    if (!played) {
        QJsonObject header = opening.journal.header;
        if (!opening.recover) {
            header = JournalHeader(painted, host);
            AddWindowFacts(session, header);
        }
        QString why;
        if (journal.Start(journals, header, opening.recover ? opening.journal.lines : QStringList(), &why)) {
            if (opening.recover) QFile::remove(opening.journal.file);
            session.Listen(&journal);
            journal.EndOnSignals();
        } else {
            std::fprintf(stderr, "quillon: %s; painting goes on without a journal\n", qPrintable(why));
        }
    }
    auto tellNotes = [&](bool boxes) {
        if (fileHost)
            for (const QString& note : fileHost->TakeNotes()) {
                std::fprintf(stderr, "quillon: %s\n", qPrintable(note));
                if (boxes)
                    session.messages().ShowMessage(session.canvas(),
                                                           QString::fromStdString(session.windows().AppTitle), note);
            }
    };
    tellNotes(o.script.isEmpty());
    // A window session writes the picture while its windows keep drawing
    // and, for a long write, say so; a played one writes it at once, the
    // same bytes.
    if (fileHost && !played)
        fileHost->SetWriteRunner([&session](const QString& file, const std::function<void()>& work) {
            RunWhileSaving(session.canvas(), file, work);
        });
    if (fileHost) OfferSaveElsewhere(*session.canvas(), *fileHost, o.script.isEmpty());

    int status = 0;
    if (!o.script.isEmpty()) {
        LineTimings timings;
        // The first paint, timed or not: what a script plays must not
        // depend on whether it is timed.
        QCoreApplication::processEvents();
        if (!o.timings.isEmpty()) timings.SetStartup(sinceStart.nsecsElapsed(), ProcessCpuNs());
        status = session.Play(lines, &error, o.timings.isEmpty() ? nullptr : &timings);
        if (status == 0 && !o.timings.isEmpty() && !timings.Write(o.timings, &error)) {
            std::fprintf(stderr, "quillon: %s\n", qPrintable(error));
            status = 1;
        }
        if (status != 0) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
        } else {
            // Every played session ends with this close, its replay too: a
            // recording that kept it would close twice.
            session.StopListening(&recorder);
            session.CloseCanvas();
        }
    } else {
        QObject::connect(session.canvas(), &Form1::Closed, &app, &QApplication::quit, Qt::QueuedConnection);
        app.exec();
    }
    tellNotes(false);
    const bool ended = status == 0;
    if (!o.dumpState.isEmpty() && ended) {
        if (!session.WriteDump(o.dumpState, &error)) {
            std::fprintf(stderr, "quillon: %s\n", qPrintable(error));
            status = 1;
        }
    }
    // The picture did not go back to its file at the end: whatever the
    // answer to the closing question, that is a failure.
    if (ended && session.canvas() && !session.canvas()->CloseProblem().isEmpty()) {
        std::fprintf(stderr, "quillon: %s; the picture was not saved\n",
                     qPrintable(session.canvas()->CloseProblem()));
        status = 1;
    }
    // Written, or lost by the user's choice: nothing is left to recover.
    session.StopListening(&journal);
    if (session.canvas() && !session.CanvasOpen() &&
        (session.canvas()->CloseProblem().isEmpty() || session.canvas()->LostOnPurpose())) {
        journal.Remove();
        // A played session keeps no journal of its own: the one it recovered
        // from goes once the painting is safe.
        if (opening.recover && played) QFile::remove(opening.journal.file);
    }
    session.StopListening(&recorder);
    if (!recorder.Stop(&error)) {
        std::fprintf(stderr, "quillon: %s\n", qPrintable(error));
        status = 1;
    }
    return status;
}
