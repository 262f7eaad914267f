// quillon-gimp: the GIMP plug-in. It registers plug-in-quillon, which paints
// on the active layer with Quillon's windows, or plays a session script on it
// headless, and sends the result back to GIMP as one undo step. A window
// session keeps a journal for the layer's contents, so that a painting cut
// off by a crash is offered again on that layer.
#include <libgimp/gimp.h>

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonObject>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/journal.h"
#include "app/recovery.h"
#include "app/script.h"
#include "app/script_verbs.h"
#include "app/session.h"
#include "host/gimp/gimp_host.h"
#include "ui/canvas/canvas_window.h"

using namespace quillon;

namespace {

constexpr const char* kProcedure = "plug-in-quillon";

void Query() {
    static const GimpParamDef args[] = {
        {GIMP_PDB_INT32, const_cast<gchar*>("run-mode"),
         const_cast<gchar*>("The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }")},
        {GIMP_PDB_IMAGE, const_cast<gchar*>("image"), const_cast<gchar*>("Input image")},
        {GIMP_PDB_DRAWABLE, const_cast<gchar*>("drawable"), const_cast<gchar*>("The layer to paint on")},
        {GIMP_PDB_STRING, const_cast<gchar*>("script"),
         const_cast<gchar*>("A session script to play headless on the layer; empty: open the windows")},
    };
    gimp_install_procedure(kProcedure, "Paint on the layer with Quillon's spline-based brushes",
                           "Opens Quillon's canvas and tool windows on the active layer; closing the canvas "
                           "sends the painted image back as one undo step, within the selection. With a "
                           "session script, plays it headless on the layer instead.",
                           "Quillon developers", "Quillon developers", "2026", "Quillon paint...",
                           "RGB*, GRAY*", GIMP_PLUGIN, G_N_ELEMENTS(args), 0, args, nullptr);
    gimp_plugin_menu_register(kProcedure, "<Image>/Filters/Artistic");
}

// Qt's notes about the headless platform itself are noise in GIMP's output.
void QuietHeadlessNotes(QtMsgType type, const QMessageLogContext&, const QString& msg) {
    if (msg.startsWith("QStandardPaths:") || msg.contains("propagateSizeHints") ||
        msg.startsWith("This plugin does not support"))
        return;
    const char* kind = type == QtDebugMsg ? "debug" : type == QtInfoMsg ? "info" : "warning";
    std::fprintf(stderr, "quillon-gimp: %s: %s\n", kind, qPrintable(msg));
}

// A journal's header for a session on the layer that holds what KEY says:
// its windows' facts, so that its pen's packets map again as they did.
QJsonObject LayerJournalHeader(Session& session, const std::string& key) {
    QJsonObject h;
    h["picture"] = GimpLayerName(QString::fromStdString(key));
    h["started"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    h["pid"] = double(::getpid());
    AddWindowFacts(session, h);
    return h;
}

// Runs Quillon on the layer; returns an empty text, or why it failed.
std::string Paint(int32_t drawable, const QString& script) {
    const bool headless = !script.isEmpty();
    if (headless) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler(QuietHeadlessNotes);
    }
    // Qt keeps these for the application's life, which ends with this call.
    int argc = 1;
    char name[] = "quillon-gimp";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QApplication::setApplicationName("quillon");
    QApplication::setQuitOnLastWindowClosed(!headless);

    std::vector<ScriptLine> lines;
    if (headless) {
        ScriptError err;
        if (!ParseScript(script, ScriptContext{}, lines, err)) return err.message.toStdString();
    }

    Session session;
    // Answers at the top of a script answer the questions asked while the
    // layer opens (and, if none is, the first ones after).
    session.messages().SetScripted(headless);
    session.QueueLeadingAnswers(lines);
    // The layer is read once, before anything opens: its contents name the
    // journal a session that stopped on it left.
    auto host = std::make_shared<GimpHost>(drawable);
    try {
        host->ReadLayer();
    } catch (const HostError& e) {
        return std::string("quillon: ") + e.what();
    }
    const QString journals = JournalFolder();
    OpeningChoice opening = AskAboutJournals(session.messages(), QString::fromStdString(kAppTitle), journals,
                                             GimpLayerName(QString::fromStdString(host->LayerKey())));
    if (!opening.open) return "quillon: " + opening.why.toStdString();
    if (opening.recover)
        if (const std::optional<SimulatedTablet> pen = JournalledTablet(opening.journal.header))
            session.StandInTablet(*pen);
    QString error;
    if (!session.Main([host](CpuLevel) { return host; }, &error)) return "quillon: " + error.toStdString();
    if (opening.recover) {
        qsizetype replayed = 0;
        // Up to the last exchange with GIMP, the events are replayed for the
        // settings and view they made, on a muted host; the layer as it is
        // now then holds what that exchange left, and nothing before it can
        // be undone.
        const HostExchangeReplay exchange{[host](bool muted) { host->SetMuted(muted); },
                                          [&session] {
                                              session.canvas()->GetImage();
                                              session.state().UndoStack.clear();
                                              session.state().RedoStack.clear();
                                          }};
        if (!ReplayJournal(session, opening.journal, &replayed, &error, &exchange))
            return "quillon: cannot recover from " + opening.journal.file.toStdString() + ": " + error.toStdString() +
                   "; the journal is kept, and answering no paints on the layer without it";
        std::fprintf(stderr, "quillon-gimp: recovered %lld events from %s\n", (long long)replayed,
                     qPrintable(opening.journal.file));
    }

    // A window session keeps a journal until it ends well; a played one
    // keeps none of its own.
    Journal journal;
    QJsonObject journalHeader;
    auto startJournal = [&](const QJsonObject& header, const QStringList& carried) {
        journalHeader = header;
        QString why;
        if (!journal.Start(journals, header, carried, &why)) {
            std::fprintf(stderr, "quillon-gimp: %s; painting goes on without a journal\n", qPrintable(why));
            return false;
        }
        session.Listen(&journal);
        journal.EndOnSignals();
        return true;
    };
    if (!headless) {
        if (startJournal(opening.recover ? opening.journal.header : LayerJournalHeader(session, host->LayerKey()),
                         opening.recover ? opening.journal.lines : QStringList()) &&
            opening.recover)
            QFile::remove(opening.journal.file);
        // Each exchange with GIMP changes what the layer holds, or what the
        // canvas holds: the journal goes on under the layer's new contents,
        // marked there. Its events before the mark keep the settings and the
        // view they made; the painting before it is GIMP's to keep.
        session.canvas()->ImageExchanged = [&] {
            if (!journal.IsOpen()) return;
            journal.Sync(true);
            QStringList carried = JournalLines(journal.File());
            carried << kHostExchangeLine;
            QJsonObject header = journalHeader;
            header["picture"] = GimpLayerName(QString::fromStdString(host->LayerKey()));
            session.StopListening(&journal);
            journal.Remove();
            startJournal(header, carried);
        };
    }

    if (headless) {
        // A failing line stops here, before closing: nothing is sent back.
        if (session.Play(lines, &error) != 0) return error.toStdString();
        session.CloseCanvas();
        if (session.CanvasOpen()) return "quillon: the image could not be sent back to GIMP";
        if (!session.canvas()->CloseProblem().isEmpty())
            return "quillon: " + session.canvas()->CloseProblem().toStdString() + "; the layer was not changed";
        // The recovered painting is in the layer now.
        if (opening.recover) QFile::remove(opening.journal.file);
    } else {
        QObject::connect(session.canvas(), &Form1::Closed, &app, &QApplication::quit, Qt::QueuedConnection);
        app.exec();
        session.canvas()->ImageExchanged = nullptr;
        session.StopListening(&journal);
        // Sent back, or lost by the user's choice: nothing is left to recover.
        if (!session.CanvasOpen() &&
            (session.canvas()->CloseProblem().isEmpty() || session.canvas()->LostOnPurpose()))
            journal.Remove();
    }
    return {};
}

void Run(const gchar* /*name*/, gint nparams, const GimpParam* param, gint* nreturn, GimpParam** values) {
    // GIMP reads the results after this returns: they must outlive the call.
    static GimpParam result[2];
    static std::string message;
    *nreturn = 1;
    *values = result;
    result[0].type = GIMP_PDB_STATUS;
    result[0].data.d_status = GIMP_PDB_SUCCESS;
    auto fail = [&](GimpPDBStatusType status, const std::string& why) {
        message = why;
        result[0].data.d_status = status;
        result[1].type = GIMP_PDB_STRING;
        result[1].data.d_string = const_cast<gchar*>(message.c_str());
        *nreturn = 2;
    };
    if (nparams < 3) return fail(GIMP_PDB_CALLING_ERROR, "plug-in-quillon needs run-mode, image and drawable");

    const auto mode = GimpRunMode(param[0].data.d_int32);
    const int32_t drawable = param[2].data.d_drawable;
    const gchar* script = nparams > 3 && param[3].data.d_string ? param[3].data.d_string : "";
    if (mode == GIMP_RUN_NONINTERACTIVE && !*script)
        return fail(GIMP_PDB_CALLING_ERROR, "run non-interactively, plug-in-quillon needs a session script");
    if (!gimp_item_is_valid(drawable) || !gimp_item_is_drawable(drawable))
        return fail(GIMP_PDB_CALLING_ERROR, "plug-in-quillon needs a layer to paint on");
    // The menu offers Quillon only on RGB and grey images, but the procedure
    // can be called on anything: a palette would snap the paint to its
    // colours, and a layer group has no pixels of its own to paint.
    if (gimp_item_is_group(drawable))
        return fail(GIMP_PDB_EXECUTION_ERROR,
                    "Quillon paints on a layer, not on a layer group: choose one of the group's layers");
    if (gimp_drawable_is_indexed(drawable))
        return fail(GIMP_PDB_EXECUTION_ERROR,
                    "Quillon paints on RGB and grey images, and this one is indexed: change its mode to RGB "
                    "(Image > Mode > RGB) first");

    gegl_init(nullptr, nullptr);
    const std::string why = Paint(drawable, QString::fromUtf8(script));
    if (!why.empty()) fail(GIMP_PDB_EXECUTION_ERROR, why);
}

}  // namespace

const GimpPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, Query, Run};

MAIN()
