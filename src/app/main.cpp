// quillon [OPTIONS] [IMAGE]: paint on a picture, or play a session script.
#include <QApplication>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/recorder.h"
#include "app/script.h"
#include "app/session.h"
#include "view/form1.h"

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
    "  --tablet EXTX,EXTY,MAXPRESSURE   a simulated pen tablet (in a script)\n"
    "  --screen WIDTHxHEIGHT            the primary screen size for the tablet (default 1024x768)\n"
    "  -h, --help            show this help\n"
    "  --version             show the version\n";

struct Options {
    QString image, paper, wallpaper, output, script, dumpState, record, tablet, screen;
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
                             {"--tablet", &o.tablet},     {"--screen", &o.screen}};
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
    if (!o.tablet.isEmpty() || !o.screen.isEmpty())
        return UsageError("--tablet and --screen: the simulated tablet is not available in this version");
    return -1;
}

// Qt's notes about the headless platform itself are noise in a played session.
void QuietHeadlessNotes(QtMsgType type, const QMessageLogContext&, const QString& msg) {
    if (msg.startsWith("QStandardPaths: XDG_RUNTIME_DIR") || msg.contains("propagateSizeHints") ||
        msg.startsWith("This plugin does not support"))
        return;
    const char* kind = type == QtDebugMsg ? "debug" : type == QtInfoMsg ? "info" : "warning";
    std::fprintf(stderr, "quillon: %s: %s\n", kind, qPrintable(msg));
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (const int status = ParseArguments(argc, argv, o); status >= 0) return status;
    // A played session runs on the offscreen platform: no display needed.
    if (!o.script.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler(QuietHeadlessNotes);
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName("quillon");
    QApplication::setQuitOnLastWindowClosed(o.script.isEmpty());

    std::vector<ScriptLine> lines;
    if (!o.script.isEmpty()) {
        ScriptError err;
        if (!ParseScript(o.script, lines, err)) {
            std::fprintf(stderr, "%s\n", qPrintable(err.message));
            return err.exitCode;
        }
    }
    if (!o.record.isEmpty()) {
        QString why;
        if (!StartRecording(o.record, &why)) {
            std::fprintf(stderr, "quillon: cannot write %s: %s\n", qPrintable(o.record), qPrintable(why));
            return 1;
        }
    }

    FileHostOptions host;
    host.image = o.image;
    host.paper = o.paper;
    host.wallpaper = o.wallpaper;
    host.output = o.output.isEmpty() ? o.image : o.output;

    Session session;
    QString error;
    if (!session.Main(host, &error)) {
        std::fprintf(stderr, "quillon: %s\n", qPrintable(error));
        return 1;
    }

    int status = 0;
    if (!o.script.isEmpty()) {
        status = session.Play(lines, &error);
        if (status != 0) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
        } else {
            session.CloseCanvas();
        }
    } else {
        QObject::connect(session.canvas(), &Form1::Closed, &app, &QApplication::quit, Qt::QueuedConnection);
        app.exec();
    }
    if (!o.dumpState.isEmpty() && status == 0) {
        if (!session.WriteDump(o.dumpState, &error)) {
            std::fprintf(stderr, "quillon: %s\n", qPrintable(error));
            status = 1;
        }
    }
    StopRecording();
    return status;
}
