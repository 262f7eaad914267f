// GIMP itself, headless, running plug-in-quillon from the build tree with a
// private configuration folder: one GIMP run paints every case, the tests
// compare what it saved with the file host's results and the originals.
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <signal.h>
#include <unistd.h>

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
        // Bounded: a GIMP that hangs fails the test instead of the whole run.
        if (!p.waitForFinished(240000)) {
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
        Write("gimp/gimprc", QString("(plug-in-path \"${gimp_plug_in_dir}/plug-ins:%1\")\n").arg(QUILLON_GIMP_PLUGINS));

        // Strokes across the selection's edge, with the paper grain on.
        Write("strokes.qsc",
              "set Paper 60\nset Size 12\nset Red 200\nset Green 40\nset Blue 90\n"
              "down 1 0 40 60\nmove 1 0 80 52\nmove 1 0 120 58\nmove 1 0 160 70\nmove 1 0 200 66\nup 1 0 300 64\n"
              "press Ink\nset Size 20\n"
              "down 1 0 150 10\nmove 1 0 160 100\nmove 1 0 140 200\nmove 1 0 170 300\nmove 1 0 150 400\nup 1 0 160 470\n");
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
             })
            args << "-b" << c;
        args << "-b" << "(gimp-quit 0)";
        int status = 0;
        gimpOutput = Run("gimp", args, dir.path(), {"GIMP2_DIRECTORY=" + config}, &status);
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

    // GIMP's procedures have no undo, so GIMP runs with its windows on a
    // virtual display, the test presses Ctrl+Z in the image window (Edit >
    // Undo) and asks GIMP, through its Script-Fu server, for the pixels.
    void oneUndoGivesBackTheLayer() {
        QProcess xvfb;
        xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        QVERIFY2(xvfb.waitForStarted(10000), "Xvfb did not start");
        QByteArray number;
        while (!number.contains('\n') && xvfb.waitForReadyRead(30000)) number += xvfb.readAllStandardOutput();
        QVERIFY2(number.contains('\n'), "Xvfb gave no display");
        const QString display = ":" + QString::fromLatin1(number.trimmed());

        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();

        QProcess gimp;
        gimp.setWorkingDirectory(dir.path());
        gimp.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert("GIMP2_DIRECTORY", Path("gimp"));
        env.remove("QT_QPA_PLATFORM");
        gimp.setProcessEnvironment(env);
        // GIMP and its plug-ins in a process group of their own, so that
        // whatever of it outlives GIMP (its Script-Fu server may) is ended too.
        gimp.setChildProcessModifier([] { ::setsid(); });
        gimp.start("gimp", {"-f", "-s", "-b",
                            QString("(plug-in-script-fu-server RUN-NONINTERACTIVE \"127.0.0.1\" %1 \"\")").arg(port)});
        QVERIFY2(gimp.waitForStarted(10000), "gimp did not start");
        const qint64 group = gimp.processId();
        QTcpSocket server;
        auto stop = qScopeGuard([&] {
            // Asked to quit, GIMP ends its Script-Fu server too; killed, it would leave it running.
            if (server.state() == QAbstractSocket::ConnectedState) {
                QString ignored;
                ScriptFu(server, "(gimp-quit 0)", &ignored);
            }
            if (!gimp.waitForFinished(30000)) {
                gimp.kill();
                gimp.waitForFinished(10000);
            }
            if (group > 0) ::kill(-pid_t(group), SIGTERM);
            xvfb.kill();
            xvfb.waitForFinished(10000);
        });

        for (int tries = 0; tries < 240 && server.state() != QAbstractSocket::ConnectedState; ++tries) {
            server.connectToHost(QHostAddress::LocalHost, port);
            if (!server.waitForConnected(500)) {
                server.abort();
                QVERIFY2(gimp.state() == QProcess::Running, gimp.readAll().constData());
                QTest::qWait(500);
            }
        }
        QVERIFY2(server.state() == QAbstractSocket::ConnectedState, "GIMP's Script-Fu server did not answer");

        QString answer;
        QVERIFY2(ScriptFu(server,
                          QString("(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE \"%1\" \"%1\")))"
                                  " (layer (car (gimp-image-get-active-drawable img)))"
                                  " (display (car (gimp-display-new img))))"
                                  " (gimp-context-set-pattern \"paper.png\")"
                                  " (plug-in-quillon RUN-NONINTERACTIVE img layer \"%2\")"
                                  " (gimp-displays-flush)"
                                  " (gimp-file-save RUN-NONINTERACTIVE img layer \"%3\" \"%3\")"
                                  " (string-append (number->string img) \" \" (number->string layer) \" \""
                                  " (number->string (car (gimp-display-get-window-handle display)))))")
                              .arg(sample, Path("strokes.qsc"), Path("undo-before.png")),
                          &answer),
                 qPrintable(answer));
        // The answer is the string as Scheme prints it, in quotes.
        const QStringList ids = QString(answer).remove('"').trimmed().split(' ');
        QCOMPARE(ids.size(), 3);
        QCOMPARE(Differences(Load(Path("undo-before.png")), Load(Path("ref-rgb.png"))), 0);

        QProcess xdotool;
        QProcessEnvironment xenv = QProcessEnvironment::systemEnvironment();
        xenv.insert("DISPLAY", display);
        xdotool.setProcessEnvironment(xenv);
        xdotool.start("xdotool", {"windowfocus", "--sync", ids[2], "key", "ctrl+z"});
        QVERIFY(xdotool.waitForFinished(30000));
        QCOMPARE(xdotool.exitCode(), 0);

        // The key reaches GIMP on its own path: ask until the undo shows, a bounded number of times.
        const QImage original = Load(sample);
        int left = -1;
        for (int tries = 0; tries < 40 && left != 0; ++tries) {
            QTest::qWait(250);
            QVERIFY2(ScriptFu(server,
                              QString("(gimp-file-save RUN-NONINTERACTIVE %1 %2 \"%3\" \"%3\")")
                                  .arg(ids[0], ids[1], Path("undo-after.png")),
                              &answer),
                     qPrintable(answer));
            left = Differences(Load(Path("undo-after.png")), original);
        }
        QCOMPARE(left, 0);
    }
};

QTEST_GUILESS_MAIN(GimpTest)
#include "gimp_test.moc"
