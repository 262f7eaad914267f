// GIMP itself, headless, running plug-in-quillon from the build tree with a
// private configuration folder: one GIMP run paints every case, the tests
// compare what it saved with the file host's results and the originals.
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include "probe_geometry.h"

class GimpTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString gimpOutput;  // GIMP's standard output and error
    QString sample;      // the sample picture, RGB

    QString Path(const QString& name) const { return dir.filePath(name); }

    void Write(const QString& name, const QString& text) {
        QFile f(Path(name));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }

    static QString Run(const QString& program, const QStringList& args, const QString& cwd,
                       const QStringList& env, int* status) {
        QProcess p;
        p.setWorkingDirectory(cwd);
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const QString& kv : env) e.insert(kv.section('=', 0, 0), kv.section('=', 1));
        p.setProcessEnvironment(e);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        // Bounded: a GIMP that hangs fails the test instead of the whole run
        // (generously: one run paints every case, on a machine that may be busy).
        if (!p.waitForFinished(600000)) {
            p.kill();
            p.waitForFinished(5000);
            *status = -2;
        } else {
            *status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        }
        return QString::fromUtf8(p.readAll());
    }

    // The same script through the file host, the reference result.
    void FileHost(const QString& script, const QString& image, const QString& out) {
        int status = 0;
        const QString err = Run(QUILLON_BIN, {"--script", Path(script), "--paper", QString(QUILLON_EXAMPLES) + "/paper.png",
                                              "--output", Path(out), image},
                                dir.path(), {"QT_QPA_PLATFORM=offscreen"}, &status);
        QVERIFY2(status == 0, qPrintable(err));
    }

    // One Script-Fu command: load IN, maybe select, run the plug-in, save OUT.
    static QString Case(const QString& in, const QString& script, const QString& out, bool caught,
                        const QString& select = {}) {
        const QString call = QString("(plug-in-quillon RUN-NONINTERACTIVE img layer \"%1\")").arg(script);
        return QString("(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE \"%1\" \"%1\")))"
                       " (layer (car (gimp-image-get-active-drawable img))))"
                       " %2 %3 %4 (gimp-image-delete img))")
            .arg(in, select, caught ? "(catch #f " + call + ")" : call,
                 out.isEmpty() ? QString() : QString("(gimp-file-save RUN-NONINTERACTIVE img layer \"%1\" \"%1\")").arg(out));
    }

    // One Script-Fu command for a call that must be refused: load IN, make a
    // layer group GROUP, change the image with PREPARE, save BEFORE, call the
    // plug-in on TARGET (caught when AFTER is given, which is then saved).
    static QString Refused(const QString& in, const QString& script, const QString& prepare, const QString& target,
                           const QString& before, const QString& after) {
        const QString call = QString("(plug-in-quillon RUN-NONINTERACTIVE img %1 \"%2\")").arg(target, script);
        auto save = [](const QString& file) {
            return file.isEmpty() ? QString() : QString("(gimp-file-save RUN-NONINTERACTIVE img layer \"%1\" \"%1\")").arg(file);
        };
        return QString("(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE \"%1\" \"%1\")))"
                       " (layer (car (gimp-image-get-active-drawable img)))"
                       " (group (car (gimp-layer-group-new img))))"
                       " %2 %3 %4 %5 (gimp-image-delete img))")
            .arg(in, prepare, save(before), after.isEmpty() ? call : "(catch #f " + call + ")", save(after));
    }

    // GIMP's precisions, as its procedures number them.
    static constexpr int kU16Linear = 200, kFloatLinear = 600;

    // One Script-Fu command: load IN, change it to PRECISION (0: keep its
    // 8 bits) with values between 8-bit steps (a levels gamma), mark it
    // clean, save its raw pixels to BEFORE, run SCRIPT on it, print
    // "QUILLON TAG dirty N" (N: GIMP's dirty count), save the raw pixels to
    // AFTER.
    static QString Deep(const QString& in, int precision, const QString& script, const QString& tag,
                        const QString& before, const QString& after) {
        auto raw = [](const QString& file) {
            return QString("(file-raw-save RUN-NONINTERACTIVE img layer \"%1\" \"%1\")").arg(file);
        };
        const QString deepen = precision ? QString("(gimp-image-convert-precision img %1)"
                                                   " (gimp-drawable-levels layer HISTOGRAM-VALUE 0.0 1.0 TRUE 1.3 0.0 1.0 TRUE)")
                                                   .arg(precision)
                                         : QString();
        return QString("(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE \"%1\" \"%1\")))"
                       " (layer (car (gimp-image-get-active-drawable img))))"
                       " %2 (gimp-image-clean-all img) %3"
                       " (plug-in-quillon RUN-NONINTERACTIVE img layer \"%4\")"
                       " (gimp-message (string-append \"QUILLON %5 dirty \" (number->string (car (gimp-image-is-dirty img)))))"
                       " %6 (gimp-image-delete img))")
            .arg(in, deepen, raw(before), script, tag, raw(after));
    }

    // One Script-Fu command: load IN, run the host probe's CASE on it, print
    // "PROBE CASE asked N", save OUT.
    static QString Probe(const QString& in, const QString& name, const QString& out) {
        return QString("(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE \"%1\" \"%1\")))"
                       " (layer (car (gimp-image-get-active-drawable img))))"
                       " (gimp-message (string-append \"PROBE %2 asked \""
                       " (number->string (car (plug-in-quillon-probe RUN-NONINTERACTIVE img layer \"%2\")))))"
                       " (gimp-file-save RUN-NONINTERACTIVE img layer \"%3\" \"%3\") (gimp-image-delete img))")
            .arg(in, name, out);
    }

    static QByteArray Bytes(const QString& file) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) qWarning("cannot read %s", qPrintable(file));
        return f.readAll();
    }

    // Pixels whose colour differs (GIMP's files carry a colour space the file
    // host's do not, so whole images never compare equal); -1 for another size.
    static int Differences(const QImage& a, const QImage& b) {
        if (a.size() != b.size()) return -1;
        const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
        int n = 0;
        for (int j = 0; j < x.height(); ++j)
            for (int i = 0; i < x.width(); ++i) n += (x.pixel(i, j) & 0xFFFFFF) != (y.pixel(i, j) & 0xFFFFFF);
        return n;
    }

    static QImage Load(const QString& file) {
        QImage img(file);
        if (img.isNull()) qWarning("cannot read %s", qPrintable(file));
        return img;
    }

    // GIMP's Script-Fu server: 'G', a 16-bit length, the command; it answers
    // 'G', an error flag, a 16-bit length and the result.
    static bool ScriptFu(QTcpSocket& s, const QString& command, QString* answer) {
        const QByteArray c = command.toUtf8();
        QByteArray request("G");
        request.append(char(c.size() >> 8)).append(char(c.size() & 0xFF)).append(c);
        s.write(request);
        if (!s.waitForBytesWritten(10000)) return false;
        QByteArray reply;
        while (reply.size() < 4 || reply.size() < 4 + ((uchar(reply[2]) << 8) | uchar(reply[3]))) {
            if (!s.waitForReadyRead(120000)) {
                *answer = "no answer from the Script-Fu server";
                return false;
            }
            reply += s.readAll();
        }
        *answer = QString::fromUtf8(reply.mid(4));
        return reply[1] == 0;
    }

    // GIMP with its windows on a virtual display of its own (and openbox,
    // when asked), with its Script-Fu server to talk to; everything it
    // started is stopped when it goes.
    class GimpOnScreen {
    public:
        QString display;
        QString failure;  // why it did not start
        QTcpSocket server;

        bool Start(const QString& cwd, const QString& config, bool windowManager) {
            xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
            if (!xvfb.waitForStarted(10000)) return Fail("Xvfb did not start");
            QByteArray number;
            while (!number.contains('\n') && xvfb.waitForReadyRead(30000)) number += xvfb.readAllStandardOutput();
            if (!number.contains('\n')) return Fail("Xvfb gave no display");
            display = ":" + QString::fromLatin1(number.trimmed());

            if (windowManager) {
                openbox.setProcessEnvironment(Environment());
                openbox.start("openbox", {"--sm-disable"});
                if (!openbox.waitForStarted(10000)) return Fail("openbox did not start");
                bool managing = false;
                for (int tries = 0; tries < 200 && !managing; ++tries) {
                    managing = X("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id");
                    if (!managing) QTest::qWait(50);
                }
                if (!managing) return Fail("openbox did not start managing");
            }

            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0)) return Fail("no free port");
            const quint16 port = probe.serverPort();
            probe.close();

            gimp.setWorkingDirectory(cwd);
            gimp.setProcessChannelMode(QProcess::MergedChannels);
            QProcessEnvironment env = Environment();
            env.insert("GIMP2_DIRECTORY", config);
            // Quillon's journals, in the test's folder.
            env.insert("XDG_STATE_HOME", cwd + "/state");
            env.remove("QT_QPA_PLATFORM");
            gimp.setProcessEnvironment(env);
            // GIMP and its plug-ins in a process group of their own, so that
            // whatever of it outlives GIMP (its Script-Fu server may) is ended too.
            gimp.setChildProcessModifier([] { ::setsid(); });
            gimp.start("gimp", {"-f", "-s", "-b",
                                QString("(plug-in-script-fu-server RUN-NONINTERACTIVE \"127.0.0.1\" %1 \"\")").arg(port)});
            if (!gimp.waitForStarted(10000)) return Fail("gimp did not start");
            group = gimp.processId();
            for (int tries = 0; tries < 240 && server.state() != QAbstractSocket::ConnectedState; ++tries) {
                server.connectToHost(QHostAddress::LocalHost, port);
                if (!server.waitForConnected(500)) {
                    server.abort();
                    if (gimp.state() != QProcess::Running) return Fail(QString::fromUtf8(gimp.readAll()));
                    QTest::qWait(500);
                }
            }
            if (server.state() != QAbstractSocket::ConnectedState) return Fail("GIMP's Script-Fu server did not answer");
            return true;
        }

        ~GimpOnScreen() {
            // Asked to quit, GIMP ends its Script-Fu server too; killed, it would leave it running.
            if (server.state() == QAbstractSocket::ConnectedState) {
                QString ignored;
                ScriptFu(server, "(gimp-quit 0)", &ignored);
            }
            if (gimp.state() != QProcess::NotRunning && !gimp.waitForFinished(30000)) {
                gimp.kill();
                gimp.waitForFinished(10000);
            }
            if (group > 0) ::kill(-pid_t(group), SIGTERM);
            for (QProcess* p : {&openbox, &xvfb})
                if (p->state() != QProcess::NotRunning) {
                    p->kill();
                    p->waitForFinished(10000);
                }
        }

        bool Command(const QString& command, QString* answer) { return ScriptFu(server, command, answer); }

        // Quillon run from the image window with its key, as a user runs
        // it: false when its canvas and Tools window did not show, framed.
        bool OpenQuillon(const QString& imageWindow, QString* canvas, QString* tools) {
            int status = -1;
            X("xdotool", {"windowactivate", "--sync", imageWindow, "key", "ctrl+shift+q"}, &status);
            if (status != 0) return false;
            auto framed = [&](const QString& id) { return X("xprop", {"-id", id, "_NET_FRAME_EXTENTS"}).contains('='); };
            canvas->clear(), tools->clear();
            for (int tries = 0;
                 tries < 400 && (canvas->isEmpty() || tools->isEmpty() || !framed(*canvas) || !framed(*tools)); ++tries) {
                QTest::qWait(100);
                *canvas = X("xdotool", {"search", "--onlyvisible", "--name",
                                        "^Quillon for Glimmerfold - Spline based paint engine$"})
                              .section('\n', 0, 0);
                *tools = X("xdotool", {"search", "--onlyvisible", "--name", "^Tools$"}).section('\n', 0, 0);
            }
            return !canvas->isEmpty() && !tools->isEmpty();
        }

        // Where a window lies: its client, and its frame.
        QRect Client(const QString& id) {
            const QString info = X("xwininfo", {"-id", id});
            auto number = [&](const char* label) { return info.section(label, 1).section('\n', 0, 0).trimmed().toInt(); };
            return QRect(number("Absolute upper-left X:"), number("Absolute upper-left Y:"), number("Width:"),
                         number("Height:"));
        }
        QRect Frame(const QString& id) {
            const QStringList e = X("xprop", {"-id", id, "_NET_FRAME_EXTENTS"}).section("= ", 1).split(", ");
            const QRect c = Client(id);
            if (e.size() != 4) return c;
            return c.adjusted(-e[0].toInt(), -e[2].toInt(), e[1].toInt(), e[3].toInt());
        }

        // A stroke of the left button across the canvas from (FROM, Y) to
        // (TO, Y), client coordinates from ORIGIN; the pointer then goes out
        // of the way.
        void Stroke(const QPoint& origin, int from, int to, int y) {
            QStringList args = {"mousemove", QString::number(origin.x() + from), QString::number(origin.y() + y),
                                "mousedown", "1"};
            for (int x = from + 10; x <= to; x += 10)
                args << "sleep" << "0.02" << "mousemove" << QString::number(origin.x() + x) << QString::number(origin.y() + y);
            args << "mouseup" << "1" << "mousemove" << "0" << "1023";
            X("xdotool", args);
        }

        // A program run on the display (xdotool, xprop, ...): its output;
        // STATUS, when given, its exit status.
        QString X(const QString& program, const QStringList& args, int* status = nullptr) {
            QProcess p;
            p.setProcessEnvironment(Environment());
            p.start(program, args);
            const bool ended = p.waitForFinished(30000);
            if (status) *status = ended && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
            return QString::fromUtf8(p.readAllStandardOutput());
        }

    private:
        QProcessEnvironment Environment() const {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("DISPLAY", display);
            return env;
        }
        bool Fail(const QString& why) {
            failure = why;
            return false;
        }

        QProcess xvfb, openbox, gimp;
        qint64 group = 0;
    };

    // GIMP's procedures have no undo, so GIMP runs with its windows on a
    // virtual display, runs SESSIONS (Scheme, with img and layer) on the
    // sample, which must leave it painted as the file host paints it, the
    // test presses Ctrl+Z in the image window (Edit > Undo) once and asks
    // GIMP, through its Script-Fu server, for the pixels: the sample again.
    void UndoOnceGivesBackTheSample(const QString& sessions) {
        GimpOnScreen gimp;
        QVERIFY2(gimp.Start(dir.path(), Path("gimp"), false), qPrintable(gimp.failure));

        QString answer;
        QVERIFY2(gimp.Command(QString("(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE \"%1\" \"%1\")))"
                                      " (layer (car (gimp-image-get-active-drawable img)))"
                                      " (display (car (gimp-display-new img))))"
                                      " (gimp-context-set-pattern \"paper.png\")"
                                      " %2"
                                      " (gimp-displays-flush)"
                                      " (gimp-file-save RUN-NONINTERACTIVE img layer \"%3\" \"%3\")"
                                      " (string-append (number->string img) \" \" (number->string layer) \" \""
                                      " (number->string (car (gimp-display-get-window-handle display)))))")
                                  .arg(sample, sessions, Path("undo-before.png")),
                              &answer),
                 qPrintable(answer));
        // The answer is the string as Scheme prints it, in quotes.
        const QStringList ids = QString(answer).remove('"').trimmed().split(' ');
        QCOMPARE(ids.size(), 3);
        QCOMPARE(Differences(Load(Path("undo-before.png")), Load(Path("ref-rgb.png"))), 0);

        int status = -1;
        gimp.X("xdotool", {"windowfocus", "--sync", ids[2], "key", "ctrl+z"}, &status);
        QCOMPARE(status, 0);

        // The key reaches GIMP on its own path: ask until the undo shows, a bounded number of times.
        const QImage original = Load(sample);
        int left = -1;
        for (int tries = 0; tries < 40 && left != 0; ++tries) {
            QTest::qWait(250);
            QVERIFY2(gimp.Command(QString("(gimp-file-save RUN-NONINTERACTIVE %1 %2 \"%3\" \"%3\")")
                                      .arg(ids[0], ids[1], Path("undo-after.png")),
                                  &answer),
                     qPrintable(answer));
            left = Differences(Load(Path("undo-after.png")), original);
        }
        QCOMPARE(left, 0);
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        dir.setAutoRemove(qEnvironmentVariableIsEmpty("QUILLON_KEEP_TEST_DIR"));
        if (!dir.autoRemove()) qInfo("test folder: %s", qPrintable(dir.path()));
        sample = QString(QUILLON_EXAMPLES) + "/sample.png";
        // The private GIMP folder: GIMP's own plug-ins plus the one in the
        // build tree, and the example paper as a pattern.
        const QString config = Path("gimp");
        for (const char* sub : {"patterns", "brushes", "gradients", "palettes", "dynamics", "tool-presets", "fonts",
                                "mypaint-brushes", "plug-ins", "scripts"})
            QVERIFY(QDir().mkpath(config + "/" + sub));
        QVERIFY(QFile::copy(QString(QUILLON_EXAMPLES) + "/paper.png", config + "/patterns/paper.png"));
        Write("gimp/gimprc", QString("(plug-in-path \"${gimp_plug_in_dir}/plug-ins:%1:%2\")\n")
                                 .arg(QUILLON_GIMP_PLUGINS, QUILLON_GIMP_TEST_PLUGINS));
        // A key for Quillon in the image window, so that a test runs it as a
        // user does, from the image's display.
        Write("gimp/menurc", "(gtk_accel_path \"<Actions>/plug-in/plug-in-quillon\" \"<Primary><Shift>q\")\n");

        // Strokes across the selection's edge, with the paper grain on.
        Write("strokes.qsc",
              "set Paper 60\nset Size 12\nset Red 200\nset Green 40\nset Blue 90\n"
              "down 1 0 40 60\nmove 1 0 80 52\nmove 1 0 120 58\nmove 1 0 160 70\nmove 1 0 200 66\nup 1 0 300 64\n"
              "press Ink\nset Size 20\n"
              "down 1 0 150 10\nmove 1 0 160 100\nmove 1 0 140 200\nmove 1 0 170 300\nmove 1 0 150 400\nup 1 0 160 470\n");
        // One stroke of plain colour (no paper grain), and sessions that end
        // with the layer as they found it.
        const QString stroke = "set Paper 0\nset Size 12\nset Red 200\nset Green 40\nset Blue 90\n"
                               "down 1 0 40 60\nmove 1 0 80 52\nmove 1 0 120 58\nmove 1 0 160 70\nmove 1 0 200 66\n"
                               "up 1 0 300 64\n";
        Write("stroke.qsc", stroke);
        Write("nothing.qsc", "set Size 30\nset Red 10\n");
        Write("undone.qsc", stroke + "keypress 117\n");
        // The same stroke in the colour it is given, and in the one it starts with.
        const QString plain = "set Paper 0\nset Size 12\ndown 1 0 40 60\nmove 1 0 80 52\nmove 1 0 120 58\n"
                              "move 1 0 160 70\nmove 1 0 200 66\nup 1 0 300 64\n";
        Write("uncoloured.qsc", plain);
        Write("coloured.qsc", "set Red 10\nset Green 200\nset Blue 30\n" + plain);
        Write("bad-line.qsc", "down 1 0 40 60\nup 1 0 80 60\npaint 1 0 3 4\n");
        Write("bad-run.qsc", "down 1 0 40 60\nmove 1 0 80 52\nmove 1 0 120 58\nmove 1 0 160 70\nup 1 0 200 66\n"
                             "save " + Path("no-such-folder/x.png") + "\n");

        // Fixtures: a grey picture, and one with every alpha level.
        const QImage rgb = Load(sample).convertToFormat(QImage::Format_ARGB32);
        QVERIFY(rgb.convertToFormat(QImage::Format_Grayscale8).save(Path("grey.png")));
        QImage rgba = rgb;
        for (int y = 0; y < rgba.height(); ++y)
            for (int x = rgba.width() / 2; x < rgba.width(); ++x) {
                const QRgb p = rgba.pixel(x, y);
                rgba.setPixel(x, y, qRgba(qRed(p), qGreen(p), qBlue(p), (x + y) % 256));
            }
        QVERIFY(rgba.save(Path("rgba.png")));

        FileHost("strokes.qsc", sample, "ref-rgb.png");
        FileHost("strokes.qsc", Path("grey.png"), "ref-grey.png");
        FileHost("strokes.qsc", Path("rgba.png"), "ref-rgba.png");
        FileHost("coloured.qsc", sample, "ref-coloured.png");

        const QString strokes = Path("strokes.qsc");
        QStringList args = {"-i", "-f", "-b", "(gimp-context-set-pattern \"paper.png\")"};
        for (const QString& c : {
                 Case(sample, strokes, Path("rgb.png"), false),
                 Case(Path("grey.png"), strokes, Path("grey-out.png"), false),
                 Case(Path("rgba.png"), strokes, Path("rgba-out.png"), false),
                 Case(sample, strokes, Path("selection.png"), false,
                      "(gimp-image-select-rectangle img CHANNEL-OP-REPLACE 100 40 200 300)"),
                 Case(sample, Path("bad-line.qsc"), Path("bad-line.png"), true),
                 Case(sample, Path("bad-run.qsc"), Path("bad-run.png"), true),
                 // Uncaught, so that GIMP reports the error it was given.
                 Case(sample, Path("bad-line.qsc"), {}, false),
                 Case(sample, Path("bad-run.qsc"), {}, false),
                 // An indexed image, and a layer group, called through the
                 // procedure database: each saved before and after a caught
                 // call, and called once more uncaught for GIMP's report.
                 Refused(sample, strokes, "(gimp-image-convert-indexed img 0 0 16 FALSE FALSE \"\")", "layer",
                         Path("indexed-before.png"), Path("indexed-after.png")),
                 Refused(sample, strokes, "(gimp-image-convert-indexed img 0 0 16 FALSE FALSE \"\")", "layer", {}, {}),
                 Refused(sample, strokes, "(gimp-image-insert-layer img group 0 -1)", "group", Path("group-before.png"),
                         Path("group-after.png")),
                 Refused(sample, strokes, "(gimp-image-insert-layer img group 0 -1)", "group", {}, {}),
                 // Deep layers painted with one stroke.
                 Deep(sample, kU16Linear, Path("stroke.qsc"), "u16", Path("u16-before.data"), Path("u16-after.data")),
                 Deep(Path("rgba.png"), kFloatLinear, Path("stroke.qsc"), "f32", Path("f32-before.data"),
                      Path("f32-after.data")),
                 // Sessions that change nothing.
                 Deep(sample, 0, Path("nothing.qsc"), "nothing", Path("nothing-before.data"), Path("nothing-after.data")),
                 Deep(sample, 0, Path("undone.qsc"), "undone", Path("undone-before.data"), Path("undone-after.data")),
                 Deep(Path("rgba.png"), kFloatLinear, Path("undone.qsc"), "f32-undone", Path("f32-undone-before.data"),
                      Path("f32-undone-after.data")),
                 // GIMP's edits between Quillon's take and send.
                 Probe(sample, "edit-keep", Path("edit-keep.png")),
                 Probe(sample, "edit-overwrite", Path("edit-overwrite.png")),
                 Probe(sample, "two-sessions", Path("two-sessions.png")),
                 // Quillon's texts on a GIMP layer, which GIMP makes smaller meanwhile.
                 Probe(sample, "names", Path("names.png")),
                 // Last, as it changes GIMP's foreground colour: the stroke without colour lines.
                 Case(sample, Path("uncoloured.qsc"), Path("foreground.png"), false,
                      "(gimp-context-set-foreground '(10 200 30))"),
             })
            args << "-b" << c;
        args << "-b" << "(gimp-quit 0)";
        int status = 0;
        gimpOutput = Run("gimp", args, dir.path(), {"GIMP2_DIRECTORY=" + config, "XDG_STATE_HOME=" + Path("state")},
                         &status);
        QVERIFY2(status == 0, qPrintable(gimpOutput));
    }

    void rgbLayerMatchesTheFileHost() {
        const QImage out = Load(Path("rgb.png")), ref = Load(Path("ref-rgb.png"));
        QVERIFY2(!out.isNull(), qPrintable(gimpOutput));
        QVERIFY(Differences(out, Load(sample)) > 1000);
        QCOMPARE(Differences(out, ref), 0);
    }

    void rgbaLayerKeepsItsAlpha() {
        const QImage in = Load(Path("rgba.png")).convertToFormat(QImage::Format_ARGB32);
        const QImage out = Load(Path("rgba-out.png")).convertToFormat(QImage::Format_ARGB32);
        const QImage ref = Load(Path("ref-rgba.png")).convertToFormat(QImage::Format_RGB32);
        QVERIFY2(!out.isNull(), qPrintable(gimpOutput));
        QCOMPARE(out.size(), in.size());
        int painted = 0;
        for (int y = 0; y < in.height(); ++y)
            for (int x = 0; x < in.width(); ++x) {
                const QRgb a = in.pixel(x, y), b = out.pixel(x, y);
                QCOMPARE(qAlpha(b), qAlpha(a));
                // Opaque pixels paint as the file host paints them.
                if (qAlpha(a) == 255) {
                    QCOMPARE(b & 0xFFFFFF, ref.pixel(x, y) & 0xFFFFFF);
                    painted += (a & 0xFFFFFF) != (b & 0xFFFFFF);
                }
            }
        QVERIFY(painted > 100);
    }

    void greyLayerStaysGrey() {
        const QImage out = Load(Path("grey-out.png"));
        QVERIFY2(!out.isNull(), qPrintable(gimpOutput));
        QCOMPARE(out.format(), QImage::Format_Grayscale8);
        // The painted colour comes back as the rounded mean of red, green and blue.
        const QImage ref = Load(Path("ref-grey.png")).convertToFormat(QImage::Format_RGB32);
        int coloured = 0;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) {
                const QRgb p = ref.pixel(x, y);
                coloured += qRed(p) != qGreen(p) || qGreen(p) != qBlue(p);
                QCOMPARE(int(out.constScanLine(y)[x]), (qRed(p) + qGreen(p) + qBlue(p) + 1) / 3);
            }
        QVERIFY(coloured > 100);
    }

    void selectionLimitsTheWriteBack() {
        const QImage out = Load(Path("selection.png")).convertToFormat(QImage::Format_RGB32);
        const QImage ref = Load(Path("ref-rgb.png")).convertToFormat(QImage::Format_RGB32);
        const QImage in = Load(sample).convertToFormat(QImage::Format_RGB32);
        QVERIFY2(!out.isNull(), qPrintable(gimpOutput));
        const QRect selected(100, 40, 200, 300);
        int paintedOutside = 0, paintedInside = 0;
        for (int y = 0; y < in.height(); ++y)
            for (int x = 0; x < in.width(); ++x) {
                const bool inside = selected.contains(x, y);
                QCOMPARE(out.pixel(x, y), inside ? ref.pixel(x, y) : in.pixel(x, y));
                (inside ? paintedInside : paintedOutside) += ref.pixel(x, y) != in.pixel(x, y);
            }
        // The strokes cross the edge: both sides had paint to keep or drop.
        QVERIFY(paintedInside > 100 && paintedOutside > 100);
    }

    void badScriptReportsAndLeavesTheLayer() {
        const QImage in = Load(sample).convertToFormat(QImage::Format_RGB32);
        struct Bad { const char* saved; const char* says; };
        for (const Bad& b : {Bad{"bad-line.png", "plug-in-quillon failed: script:3: unknown event 'paint'"},
                             Bad{"bad-run.png", "plug-in-quillon failed: script:6: cannot write"}}) {
            const QImage out = Load(Path(b.saved));
            QVERIFY2(!out.isNull(), qPrintable(gimpOutput));
            QCOMPARE(Differences(out, in), 0);
            QVERIFY2(gimpOutput.contains(b.says), qPrintable(gimpOutput));
        }
    }

    // An indexed image and a layer group are refused through the procedure
    // database too, with a reason, and left as they were.
    void indexedImagesAndLayerGroupsAreRefused() {
        QVERIFY2(gimpOutput.contains("plug-in-quillon failed: Quillon paints on RGB and grey images, and this one is "
                                     "indexed"),
                 qPrintable(gimpOutput));
        QVERIFY2(gimpOutput.contains("plug-in-quillon failed: Quillon paints on a layer, not on a layer group"),
                 qPrintable(gimpOutput));
        for (const char* kind : {"indexed", "group"}) {
            const QImage before = Load(Path(QString(kind) + "-before.png")), after = Load(Path(QString(kind) + "-after.png"));
            QVERIFY2(!before.isNull() && !after.isNull(), qPrintable(gimpOutput));
            QCOMPARE(Differences(after, before), 0);
        }
    }

    // A 16-bit integer and a 32-bit float layer, both linear (the float one
    // with alpha), with values between 8-bit steps: one stroke changes its
    // pixels to the painted colour at the layer's precision and leaves every
    // other pixel as it was, bit for bit.
    void deepLayersKeepWhatWasNotPainted() {
        struct Case { const char* tag; int channels, bytes; };
        // sRGB's curve, as linear layers hold the painted 200, 40, 90.
        auto linear = [](double v) { v /= 255; return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        auto perceptual = [](double l) { return l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055; };
        const double paint[3] = {linear(200), linear(40), linear(90)};
        // Where the stroke can reach.
        const QRect reach(20, 30, 210, 65);
        for (const Case& c : {Case{"u16", 3, 2}, Case{"f32", 4, 4}}) {
            const QByteArray before = Bytes(Path(QString(c.tag) + "-before.data"));
            const QByteArray after = Bytes(Path(QString(c.tag) + "-after.data"));
            const int pixel = c.channels * c.bytes;
            QVERIFY2(before.size() == 640 * 480 * pixel, qPrintable(gimpOutput));
            QCOMPARE(after.size(), before.size());
            int changed = 0, offStep = 0, painted = 0;
            for (int i = 0; i < 640 * 480; ++i) {
                const char* a = before.constData() + i * pixel;
                const char* b = after.constData() + i * pixel;
                double colour[3], was[3];
                for (int k = 0; k < 3; ++k) {
                    if (c.bytes == 2) {
                        uint16_t u, v;
                        std::memcpy(&u, b + 2 * k, 2), std::memcpy(&v, a + 2 * k, 2);
                        colour[k] = u / 65535.0, was[k] = v / 65535.0;
                    } else {
                        float u, v;
                        std::memcpy(&u, b + 4 * k, 4), std::memcpy(&v, a + 4 * k, 4);
                        colour[k] = u, was[k] = v;
                    }
                }
                // The fixture is deep: most pixels lie between the values 8 bits can hold.
                offStep += std::abs(was[0] - linear(std::round(perceptual(was[0]) * 255))) > 1e-4;
                if (std::memcmp(a, b, size_t(pixel)) == 0) continue;
                ++changed;
                const int x = i % 640, y = i / 640;
                QVERIFY2(reach.contains(x, y), qPrintable(QString("%1: (%2, %3) changed").arg(c.tag).arg(x).arg(y)));
                if (c.channels == 4) QVERIFY(std::memcmp(a + 12, b + 12, 4) == 0);  // alpha as it was
                bool full = true;
                for (int k = 0; k < 3; ++k) full = full && std::abs(colour[k] - paint[k]) <= (c.bytes == 2 ? 1.0 / 65535 : 1e-6);
                painted += full;
            }
            QVERIFY2(offStep > 640 * 480 / 2, c.tag);
            QVERIFY2(changed > 1000, qPrintable(QString("%1: %2 changed").arg(c.tag).arg(changed)));
            QVERIFY2(painted > 200, qPrintable(QString("%1: %2 in the painted colour").arg(c.tag).arg(painted)));
        }
    }

    // Sessions that end with the layer as they found it (nothing painted;
    // a stroke undone) write nothing: the image stays clean and the layer's
    // bytes stay as they were, an 8-bit one and a float one.
    void unchangedSessionsLeaveTheImageClean() {
        for (const char* tag : {"nothing", "undone", "f32-undone"}) {
            QVERIFY2(gimpOutput.contains(QString("QUILLON %1 dirty 0").arg(tag)), qPrintable(gimpOutput));
            const QByteArray before = Bytes(Path(QString(tag) + "-before.data"));
            QVERIFY(!before.isEmpty());
            QVERIFY2(Bytes(Path(QString(tag) + "-after.data")) == before, tag);
        }
        // A painted session does leave it changed.
        QVERIFY2(gimpOutput.contains("QUILLON u16 dirty 1"), qPrintable(gimpOutput));
    }

    // GIMP fills a rectangle between the host's take and send, and the
    // painting covers part of it. GIMP's fill survives where the painting
    // did not go; where both went, the host asks about those pixels alone,
    // and keeps GIMP's unless told to paint over them. Two hosts on one
    // layer: the one that painted nothing sends nothing, and the other's
    // painting stays.
    void gimpEditsBetweenTakeAndSendSurvive() {
        struct Case { const char* name; int asked; bool gimpFilled; bool overlapQuillon; };
        const QImage original = Load(sample).convertToFormat(QImage::Format_RGB32);
        for (const Case& c : {Case{"edit-keep", probe::kOverlap, true, false},
                              Case{"edit-overwrite", probe::kOverlap, true, true},
                              Case{"two-sessions", 0, false, true}}) {
            QVERIFY2(gimpOutput.contains(QString("PROBE %1 asked %2\n").arg(c.name).arg(c.asked)), qPrintable(gimpOutput));
            const QImage out = Load(Path(QString(c.name) + ".png")).convertToFormat(QImage::Format_RGB32);
            QCOMPARE(out.size(), original.size());
            const QRgb gimp = qRgb(probe::kGimpColour[0], probe::kGimpColour[1], probe::kGimpColour[2]);
            const QRgb quillon = qRgb(probe::kQuillonColour[0], probe::kQuillonColour[1], probe::kQuillonColour[2]);
            for (int y = 0; y < out.height(); ++y)
                for (int x = 0; x < out.width(); ++x) {
                    const bool filled = c.gimpFilled && probe::kGimpFill.contains(x, y);
                    const bool painted = probe::kQuillonPaint.contains(x, y);
                    const QRgb want = filled && painted ? (c.overlapQuillon ? quillon : gimp)
                                      : filled          ? gimp
                                      : painted         ? quillon
                                                        : original.pixel(x, y);
                    if (out.pixel(x, y) != want)
                        QFAIL(qPrintable(QString("%1: (%2, %3) is %4, not %5").arg(c.name).arg(x).arg(y)
                                             .arg(out.pixel(x, y), 0, 16).arg(want, 0, 16)));
                }
        }
    }

    // On a GIMP layer, the image buttons and the messages name GIMP, and
    // no internal name reaches a message.
    void textsNameGimp() {
        QVERIFY2(gimpOutput.contains("PROBE-TOOLTIPS: \"Get image from GIMP\" \"Send image to GIMP\""),
                 qPrintable(gimpOutput));
        QStringList said;
        for (const QString& line : gimpOutput.split('\n'))
            if (line.contains("PROBE-SAID: ")) said << line.section("PROBE-SAID: ", 1);
        // Get image, then closing twice (kept open, then closed without sending).
        QVERIFY2(gimpOutput.contains("PROBE names asked 3\n"), qPrintable(gimpOutput));
        QCOMPARE(said.size(), 3);
        QVERIFY2(said[0].contains("Can't get the image from GIMP because"), qPrintable(said[0]));
        QVERIFY2(said[1].contains("Can't copy buffer back to GIMP because the buffer size has changed"), qPrintable(said[1]));
        for (const QString& line : said)
            QVERIFY2(!line.contains("Tarn") && !line.contains("BufferWidth"), qPrintable(line));
    }

    // Painting starts in GIMP's foreground colour.
    void gimpsForegroundIsThePaintColour() {
        const QImage out = Load(Path("foreground.png")), ref = Load(Path("ref-coloured.png"));
        QVERIFY2(!out.isNull(), qPrintable(gimpOutput));
        QVERIFY(Differences(out, Load(sample)) > 100);
        QCOMPARE(Differences(out, ref), 0);
    }

    // Quillon run from GIMP's image window, as a user runs it (a key in
    // the image window), under a window manager, on a 400 x 300 layer offset
    // in a 640 x 480 image, its left 100 columns transparent, its top half
    // selected: the canvas belongs to the image window and opens over it,
    // the Tools window is on the screen, the canvas shows the transparent
    // pixels over the checks and the unselected ones dimmed, painting starts
    // in GIMP's foreground colour, and Ctrl+Z on the canvas undoes.
    void canvasIsAGimpDialog() {
        GimpOnScreen gimp;
        QVERIFY2(gimp.Start(dir.path(), Path("gimp"), true), qPrintable(gimp.failure));
        const int layerX = 120, layerY = 90, W = 400, H = 300, clear = 100, selected = 150;
        const QRgb fill = qRgb(40, 160, 220), paint = qRgb(200, 40, 90);
        QString answer;
        QVERIFY2(gimp.Command(QString("(let* ((img (car (gimp-image-new 640 480 RGB)))"
                                      " (layer (car (gimp-layer-new img %3 %4 RGBA-IMAGE \"offset\" 100 LAYER-MODE-NORMAL)))"
                                      " (display (car (gimp-display-new img))))"
                                      " (gimp-image-insert-layer img layer 0 -1) (gimp-layer-set-offsets layer %1 %2)"
                                      " (gimp-drawable-fill layer FILL-TRANSPARENT)"
                                      " (gimp-context-set-foreground '(%6 %7 %8))"
                                      " (gimp-image-select-rectangle img CHANNEL-OP-REPLACE (+ %1 %5) %2 %3 %4)"
                                      " (gimp-drawable-edit-fill layer FILL-FOREGROUND)"
                                      " (gimp-image-select-rectangle img CHANNEL-OP-REPLACE 0 0 640 (+ %2 %9))"
                                      " (gimp-context-set-foreground '(%10 %11 %12))"
                                      " (gimp-image-clean-all img) (gimp-displays-flush)"
                                      " (string-append (number->string img) \" \" (number->string layer) \" \""
                                      " (number->string (car (gimp-display-get-window-handle display)))))")
                                  .arg(layerX).arg(layerY).arg(W).arg(H).arg(clear)
                                  .arg(qRed(fill)).arg(qGreen(fill)).arg(qBlue(fill)).arg(selected)
                                  .arg(qRed(paint)).arg(qGreen(paint)).arg(qBlue(paint)),
                              &answer),
                 qPrintable(answer));
        const QStringList ids = QString(answer).remove('"').trimmed().split(' ');
        QCOMPARE(ids.size(), 3);
        const QString imageWindow = ids[2];

        // Run from the image window.
        QString canvas, tools;
        QVERIFY2(gimp.OpenQuillon(imageWindow, &canvas, &tools), "Quillon's windows did not show");

        // The canvas belongs to the image window.
        const QString transient = gimp.X("xprop", {"-id", canvas, "WM_TRANSIENT_FOR"});
        const QString owner = transient.section("# ", 1).trimmed();
        QVERIFY2(!owner.isEmpty(), qPrintable(transient));
        QCOMPARE(owner.toULongLong(nullptr, 16), imageWindow.toULongLong());

        auto client = [&](const QString& id) { return gimp.Client(id); };
        auto frame = [&](const QString& id) { return gimp.Frame(id); };
        // Over the image window, centred on it, not at the screen's corner.
        const QRect image = client(imageWindow), canvasFrame = frame(canvas);
        QVERIFY2(image.contains(canvasFrame) &&
                     (canvasFrame.center() - image.center()).manhattanLength() <= 30,
                 qPrintable(QString("canvas frame %1,%2 %3x%4 over image window %5,%6 %7x%8")
                                .arg(canvasFrame.x()).arg(canvasFrame.y()).arg(canvasFrame.width()).arg(canvasFrame.height())
                                .arg(image.x()).arg(image.y()).arg(image.width()).arg(image.height())));
        // The Tools window wholly inside the screen's available area.
        const QStringList area = gimp.X("xprop", {"-root", "_NET_WORKAREA"}).section("= ", 1).split(", ");
        QVERIFY(area.size() >= 4);
        const QRect available(area[0].toInt(), area[1].toInt(), area[2].toInt(), area[3].toInt());
        const QRect toolsFrame = frame(tools);
        QVERIFY2(available.contains(toolsFrame),
                 qPrintable(QString("Tools frame at %1,%2 %3x%4").arg(toolsFrame.x()).arg(toolsFrame.y())
                                .arg(toolsFrame.width()).arg(toolsFrame.height())));

        // What the canvas shows, with the pointer out of the way, where the
        // Tools window (centred on the canvas) leaves it in view.
        gimp.X("xdotool", {"mousemove", "0", "1023"});
        const QRect shown = client(canvas);
        const QPoint origin(shown.x(), shown.bottom() + 1 - H);  // the client lies under the menu bar
        const QRect covered = toolsFrame.translated(-origin);
        // Strokes go right of the Tools window.
        const int strokeFrom = std::max(covered.right() + 10, clear + 10), strokeTo = W - 10;
        QVERIFY2(strokeTo - strokeFrom >= 60, "the Tools window covers the canvas");
        auto grab = [&]() {
            const QString file = Path("canvas-grab.png");
            QFile::remove(file);
            gimp.X("import", {"-window", "root", "-crop",
                              QString("%1x%2+%3+%4").arg(W).arg(H).arg(origin.x()).arg(origin.y()), "+repage", file});
            return QImage(file).convertToFormat(QImage::Format_RGB32);
        };
        auto check = [](int x, int y) { return ((x / 8 + y / 8) & 1) ? 102 : 153; };
        auto dim = [](int v) { return (v * 255 + 255) / 510; };
        auto expected = [&](int x, int y) {
            int c[3] = {qRed(fill), qGreen(fill), qBlue(fill)};
            if (x < clear) c[0] = c[1] = c[2] = check(x, y);
            if (y >= selected)
                for (int& v : c) v = dim(v);
            return qRgb(c[0], c[1], c[2]);
        };
        auto wrong = [&](const QImage& img) {
            if (img.size() != QSize(W, H)) return QString("a grab of %1 x %2").arg(img.width()).arg(img.height());
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    if (!covered.contains(x, y) && (img.pixel(x, y) & 0xFFFFFF) != (expected(x, y) & 0xFFFFFF))
                        return QString("(%1, %2) shows %3, not %4").arg(x).arg(y).arg(img.pixel(x, y) & 0xFFFFFF, 0, 16)
                            .arg(expected(x, y) & 0xFFFFFF, 0, 16);
            return QString();
        };
        QString shows = "no grab";
        for (int tries = 0; tries < 40 && !shows.isEmpty(); ++tries) {
            QTest::qWait(250);
            shows = wrong(grab());
        }
        QVERIFY2(shows.isEmpty(), qPrintable(shows));

        // Two strokes, then Ctrl+Z on the canvas: the second goes.
        auto stroke = [&](int y) { gimp.Stroke(origin, strokeFrom, strokeTo, y); };
        stroke(40);
        stroke(100);
        auto painted = [&](const QImage& img, int y) {
            int n = 0;
            for (int x = strokeFrom; x <= strokeTo && !img.isNull(); ++x)
                n += (img.pixel(x, y) & 0xFFFFFF) != (expected(x, y) & 0xFFFFFF);
            return n;
        };
        int second = 0;
        for (int tries = 0; tries < 40 && second < 40; ++tries) {
            QTest::qWait(250);
            second = painted(grab(), 100);
        }
        QVERIFY2(second >= 40, "the second stroke did not show");
        int status = -1;
        gimp.X("xdotool", {"windowactivate", "--sync", canvas, "key", "ctrl+z"}, &status);
        QCOMPARE(status, 0);
        for (int tries = 0; tries < 40 && second != 0; ++tries) {
            QTest::qWait(250);
            second = painted(grab(), 100);
        }
        QCOMPARE(second, 0);

        // Closed, the painting goes back to the layer: the first stroke, in
        // GIMP's foreground colour, and not the second.
        gimp.X("xdotool", {"windowactivate", "--sync", canvas, "key", "alt+F4"}, &status);
        QCOMPARE(status, 0);
        for (int tries = 0; tries < 100 && !gimp.X("xdotool", {"search", "--onlyvisible", "--name", "^Tools$"}).isEmpty();
             ++tries)
            QTest::qWait(100);
        const QString out = Path("dialog-layer.png");
        QVERIFY2(gimp.Command(QString("(file-png-save-defaults RUN-NONINTERACTIVE %1 %2 \"%3\" \"%3\")")
                                  .arg(ids[0], ids[1], out),
                              &answer),
                 qPrintable(answer));
        const QImage layer = Load(out).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(layer.size(), QSize(W, H));
        int inPaint = 0, elsewhere = 0;
        for (int y = 0; y < H; ++y)
            for (int x = clear; x < W; ++x) {
                const bool first = y >= 30 && y <= 50 && x >= strokeFrom - 10 && x <= strokeTo + 10;
                if (first) inPaint += (layer.pixel(x, y) & 0xFFFFFF) == (paint & 0xFFFFFF);
                else elsewhere += (layer.pixel(x, y) & 0xFFFFFF) != (fill & 0xFFFFFF);
            }
        QVERIFY2(inPaint >= 40, qPrintable(QString("%1 pixels of the first stroke in GIMP's foreground colour").arg(inPaint)));
        QCOMPARE(elsewhere, 0);
        // Sent back on closing: no journal is left for it.
        QStringList left;
        for (int tries = 0; tries < 100; ++tries) {
            left = QDir(Path("state/quillon")).entryList({"*.journal"}, QDir::Files);
            if (left.isEmpty()) break;
            QTest::qWait(100);
        }
        QCOMPARE(left, QStringList());
    }

    // A window session run from GIMP paints a stroke, sends it to GIMP,
    // paints two more and is killed (kill -9). Its journal is kept for the
    // layer as sent, holding only the strokes after the Send: a headless run
    // on the layer as it was before is not offered it, and one on the sent
    // layer whose script starts with `answer yes` recovers it, leaving the
    // layer as a headless run of the journal's events paints it, and no
    // journal behind.
    void killedSessionIsRecoveredOnItsLayer() {
        GimpOnScreen gimp;
        QVERIFY2(gimp.Start(dir.path(), Path("gimp"), true), qPrintable(gimp.failure));
        const QString journals = Path("state/quillon");
        QString answer;
        QVERIFY2(gimp.Command(QString("(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE \"%1\" \"%1\")))"
                                      " (layer (car (gimp-image-get-active-drawable img)))"
                                      " (display (car (gimp-display-new img))))"
                                      " (gimp-context-set-foreground '(200 40 90)) (gimp-displays-flush)"
                                      " (string-append (number->string img) \" \" (number->string layer) \" \""
                                      " (number->string (car (gimp-display-get-window-handle display)))))")
                                  .arg(sample),
                              &answer),
                 qPrintable(answer));
        const QStringList ids = QString(answer).remove('"').trimmed().split(' ');
        QCOMPARE(ids.size(), 3);
        QString canvas, tools;
        QVERIFY2(gimp.OpenQuillon(ids[2], &canvas, &tools), "Quillon's windows did not show");
        const QRect shown = gimp.Client(canvas), toolsFrame = gimp.Frame(tools);
        const QPoint origin = shown.topLeft();
        // Strokes right of the Tools window, within the canvas.
        const int from = std::max(toolsFrame.right() + 10 - origin.x(), 10), to = shown.width() - 10;
        QVERIFY2(to - from >= 60, "the Tools window covers the canvas");

        // The one journal there is, once it holds STROKES whole strokes: its
        // file and its lines.
        auto journalWith = [&](int strokes, QString* file, QStringList* lines) {
            for (int tries = 0; tries < 100; ++tries) {
                const QStringList found = QDir(journals).entryList({"*.journal"}, QDir::Files);
                if (found.size() == 1) {
                    *file = QDir(journals).filePath(found[0]);
                    *lines = QString::fromUtf8(Bytes(*file)).split('\n');
                    // Whole strokes: a kill while a stroke's events are still
                    // on their way would leave it cut where recovery ends it.
                    if (lines->filter(QRegularExpression("^down ")).size() == strokes &&
                        lines->filter(QRegularExpression("^up ")).size() == strokes)
                        return true;
                }
                QTest::qWait(100);
            }
            return false;
        };
        QString first, journal;
        QStringList lines;
        gimp.Stroke(origin, from, to, 60);
        QVERIFY2(journalWith(1, &first, &lines), "no journal of the first stroke");
        // A zoom step before the Send: the strokes after it must come back
        // through that view.
        int status = -1;
        gimp.X("xdotool", {"windowactivate", "--sync", canvas, "key", "ctrl+equal"}, &status);
        QCOMPARE(status, 0);
        for (int tries = 0; tries < 100 && !Bytes(first).contains("keydown 187 2"); ++tries) QTest::qWait(100);
        QVERIFY2(Bytes(first).contains("keydown 187 2"), "the zoom step was not journalled");
        // Send image to GIMP: the Tools window's second button in its third row.
        const QRect toolsClient = gimp.Client(tools);
        gimp.X("xdotool", {"mousemove", QString::number(toolsClient.x() + 54), QString::number(toolsClient.y() + 86),
                           "click", "1", "mousemove", "0", "1023"},
               &status);
        QCOMPARE(status, 0);
        for (int tries = 0; tries < 100 && QFile::exists(first); ++tries) QTest::qWait(100);
        QVERIFY2(!QFile::exists(first), "the journal did not start again after the Send");
        gimp.Stroke(origin, from, to, 120);
        gimp.Stroke(origin, from, to, 180);
        // It goes on under the sent layer's contents, marked at the Send.
        QVERIFY2(journalWith(3, &journal, &lines), qPrintable("the journal after the Send: " + lines.join('\n')));
        QVERIFY(journal != first);
        const qsizetype mark = lines.indexOf("# the image was exchanged with the host here");
        QVERIFY2(mark > 0, qPrintable("no mark of the Send: " + lines.join('\n')));
        QCOMPARE(lines.mid(mark).filter(QRegularExpression("^down ")).size(), 2);

        // Killed: only the plug-in's process, the one the journal is named for.
        const qint64 pid = QFileInfo(journal).completeBaseName().section('.', -1).toLongLong();
        QVERIFY(pid > 0);
        QCOMPARE(Bytes(QString("/proc/%1/comm").arg(pid)).trimmed(), QByteArray("quillon-gimp"));
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        // Dead, it holds the journal no longer.
        bool released = false;
        for (int tries = 0; tries < 100 && !released; ++tries) {
            const int fd = ::open(QFile::encodeName(journal).constData(), O_RDONLY | O_CLOEXEC);
            QVERIFY(fd >= 0);
            released = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
            ::close(fd);
            if (!released) QTest::qWait(100);
        }
        QVERIFY2(released, "the killed plug-in still holds its journal");
        // The journal as the killed session left it: it may have written the
        // last stroke's end after the look above.
        lines = QString::fromUtf8(Bytes(journal)).split('\n');

        // The reference: on a copy of the sent layer, on a canvas of the
        // journalled client's size, the journal's events but the painting
        // and the Send before the mark (the layer holds them).
        const QJsonObject header =
            QJsonDocument::fromJson(lines[0].section("# quillon journal ", 1).toUtf8()).object();
        const QJsonArray client = header["client"].toArray();
        QCOMPARE(client.size(), 2);
        QString events = QString("resize %1 %2\n").arg(client[0].toInt()).arg(client[1].toInt());
        static const QRegularExpression painting("^(down|move|up|click|answer) ");
        for (qsizetype i = 1; i + 1 < lines.size(); ++i)  // the last one, cut short or empty, is not played
            if (!lines[i].startsWith("window ") && !lines[i].startsWith('#') && !lines[i].trimmed().isEmpty() &&
                (i > mark || !lines[i].contains(painting)))
                events += lines[i] + "\n";
        Write("journalled.qsc", events);
        Write("recover.qsc", "answer yes\n");
        // Each command: run a script on a layer, save the layer.
        auto run = [&](const QString& image, const QString& layer, const QString& script, const QString& out) {
            return gimp.Command(QString("(begin (plug-in-quillon RUN-NONINTERACTIVE %1 %2 \"%3\")"
                                        " (file-png-save-defaults RUN-NONINTERACTIVE %1 %2 \"%4\" \"%4\"))")
                                    .arg(image, layer, Path(script), Path(out)),
                                &answer);
        };
        QVERIFY2(gimp.Command(QString("(let* ((copy (car (gimp-image-duplicate %1)))"
                                      " (unsent (car (gimp-file-load RUN-NONINTERACTIVE \"%2\" \"%2\"))))"
                                      " (file-png-save-defaults RUN-NONINTERACTIVE copy"
                                      " (car (gimp-image-get-active-drawable copy)) \"%3\" \"%3\")"
                                      " (string-append (number->string copy) \" \""
                                      " (number->string (car (gimp-image-get-active-drawable copy))) \" \""
                                      " (number->string unsent) \" \""
                                      " (number->string (car (gimp-image-get-active-drawable unsent)))))")
                                  .arg(ids[0], sample, Path("sent.png")),
                              &answer),
                 qPrintable(answer));
        const QStringList more = QString(answer).remove('"').trimmed().split(' ');
        QCOMPARE(more.size(), 4);

        // The layer as it was before the Send holds other contents: nothing
        // is offered, and the journal stays.
        QVERIFY2(run(more[2], more[3], "recover.qsc", "unsent-after.png"), qPrintable(answer));
        QCOMPARE(Differences(Load(Path("unsent-after.png")), Load(sample)), 0);
        QVERIFY(QFile::exists(journal));

        QVERIFY2(run(ids[0], ids[1], "recover.qsc", "recovered.png"), qPrintable(answer));
        QVERIFY2(!QFile::exists(journal), "the recovered journal was left");
        QVERIFY2(run(more[0], more[1], "journalled.qsc", "journalled.png"), qPrintable(answer));
        const QImage recovered = Load(Path("recovered.png")), sent = Load(Path("sent.png"));
        // The Send reached the layer, and the strokes after it were painted on it again.
        QVERIFY2(Differences(sent, Load(sample)) > 100, "the Send did not reach the layer");
        QVERIFY2(Differences(recovered, sent) > 100, "nothing was recovered");
        QCOMPARE(Differences(recovered, Load(Path("journalled.png"))), 0);
        QCOMPARE(QDir(journals).entryList({"*.journal"}, QDir::Files), QStringList());
    }

    void oneUndoGivesBackTheLayer() {
        UndoOnceGivesBackTheSample(QString("(plug-in-quillon RUN-NONINTERACTIVE img layer \"%1\")").arg(Path("strokes.qsc")));
    }

    // Sessions that change nothing after a painted one add no undo step:
    // one undo still takes back the painting.
    void unchangedSessionsAddNoUndoStep() {
        QString sessions;
        for (const char* script : {"strokes.qsc", "nothing.qsc", "undone.qsc"})
            sessions += QString(" (plug-in-quillon RUN-NONINTERACTIVE img layer \"%1\")").arg(Path(script));
        UndoOnceGivesBackTheSample(sessions);
    }
};

QTEST_GUILESS_MAIN(GimpTest)
#include "gimp_test.moc"
