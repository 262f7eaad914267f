// The quillon program playing session scripts: strict errors, exit codes,
// nothing written on a bad script, stable output, record and replay.
#include <QCryptographicHash>
#include <QImage>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Every test shares one temporary directory: scripts, pictures and the program's outputs all live
// there, and the program is run as a child process whose exit status, standard error and files
// left behind are what each test checks.
class PlayerTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // The result of one run: status is the exit code of a normal exit or -1 otherwise, and err is
    // standard error as text.
    struct Run {
        int status = -1;
        QString err;
    };
    // The program runs with the temporary directory as its working directory, so relative names
    // such as "t.txt", "dump.json" or "out/demo.png" are written there and found again with
    // dir.filePath.
    Run Quillon(const QStringList& args) {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(QUILLON_BIN, args);
        p.waitForFinished(60000);
        // A crash maps to -1, which no test expects, so it fails the test's status check rather
        // than passing as some exit code.
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardError())};
    }
    // Truncating matters because names are reused, such as bad.qsc for every case of a loop: the
    // file must hold only the latest script. Returns the full path to pass on the command line.
    QString Write(const QString& name, const QString& text) {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text.toUtf8());
        return path;
    }
    // QFile::copy will not overwrite an existing file, so the old copy is removed first; the owner
    // is then given read and write access so the program can save over its copy whatever the
    // example file's own permissions.
    QString Picture(const QString& name) {
        const QString path = dir.filePath(name);
        QFile::remove(path);
        QFile::copy(QString(QUILLON_EXAMPLES) + "/sample.png", path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }
    // The SHA-256 of the raw bytes, so comparing two hashes notices any rewrite of the file, even
    // one that keeps the same pixels.
    static QByteArray Hash(const QString& path) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }
    // Decoded pixels are compared in one format, so two files that encode the same image
    // differently still match; a first image that cannot be read gives false, so two missing files
    // never count as the same.
    static bool SamePixels(const QString& a, const QString& b) {
        const QImage x(a), y(b);
        return !x.isNull() && x.convertToFormat(QImage::Format_RGB32) == y.convertToFormat(QImage::Format_RGB32);
    }

private slots:
    // Every played line is timed once under its kind, and each kind's
    // summary counts its lines with p50 <= p99 <= max.
    void timingsListEveryLineAndSummariseEachKind() {
        const QString image = Picture("timed.png");
        const QString script = Write("timed.qsc", "# timed\ndown 1 0 10 10\nmove 1 0 20 12\nmove 1 0 30 14\n\n"
                                                  "move 1 0 40 16\nup 1 0 40 16\nkeypress 117\n");
        const Run r = Quillon({"--script", script, "--timings", "t.txt", "--output", "o.png", image});
        QCOMPARE(r.status, 0);
        QFile f(dir.filePath("t.txt"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList text = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
        QStringList lines, summary;
        bool inSummary = false;
        for (const QString& l : text) {
            // The "# kind" header starts the summary; it and every other line starting with # are
            // then skipped by the next check.
            if (l.startsWith("# kind")) inSummary = true;
            if (l.startsWith("#")) continue;
            (inSummary ? summary : lines) << l;
        }
        QStringList seen;
        for (const QString& l : lines) {
            const QStringList f = l.split(' ');
            // Each timed line has four fields: its script line number, its kind, and two values
            // that must not be negative.
            QCOMPARE(f.size(), 4);
            QVERIFY(f[2].toDouble() >= 0 && f[3].toDouble() >= 0);
            seen << f[0] + " " + f[1];
        }
        QCOMPARE(seen, QStringList({"2 down", "3 move", "4 move", "6 move", "7 up", "8 keypress"}));
        QCOMPARE(summary.size(), 4);
        for (const QString& l : summary) {
            const QStringList f = l.split(' ');
            QCOMPARE(f.size(), 5);
            QCOMPARE(f[1].toInt(), f[0] == "move" ? 3 : 1);
            QVERIFY(f[2].toDouble() <= f[3].toDouble() && f[3].toDouble() <= f[4].toDouble());
        }
        // --timings without --script is a usage error, status 2.
        QCOMPARE(Quillon({"--timings", "t.txt", image}).status, 2);  // only with a script
    }

    void badLinesFailWithTheirLineAndWriteNothing() {
        struct Case { const char* line; const char* says; };
        // Each message is matched with contains, so the program may say more than the piece given
        // here.
        const Case cases[] = {
            {"paint 1 0 3 4", "unknown event 'paint'"},
            {"down 1 0 3", "'down' takes BUTTON SHIFT X Y"},
            {"move 1 0 x 4", "X and Y must be numbers"},
            {"down 9 0 3 4", "BUTTON must be a mask"},
            {"up 1 0 nan 4", "X and Y must be numbers"},
            {"move 1 0 1e39 4", "X and Y must be numbers"},  // no 32-bit float holds it
            {"set Size -1e39", "VALUE must be a number"},
            {"keyup 187 two", "SHIFT must be a mask"},
            {"resize 0 10", "WIDTH and HEIGHT"},
            {"menu \"Get papers\"", "there is no menu item"},
            {"menu \"Get paper", "a quoted name is not closed"},
            {"answer maybe", "'answer' takes yes, no or save-as FILE"},
            {"host-fail sometimes", "'host-fail' takes on or off"},
            {"close now", "'close' takes nothing"},
            {"grab window x.png", "'grab' takes canvas or tools"},
            {"tablet-packet 1 2 3 4", "needs a simulated tablet"},
            {"set Sizes 4", "there is no slider"},
        };
        const QString image = Picture("bad.png");
        const QByteArray before = Hash(image);
        for (const Case& c : cases) {
            const QString script = Write("bad.qsc", QString("# a comment\n\ndown 1 0 10 10\nsave saved.png\n%1\nmove 1 0 40 40\n").arg(c.line));
            const Run r = Quillon({"--script", script, "--dump-state", "dump.json", image});
            // A bad script gets status 2, the same as a usage error, not the 1 of an unreadable
            // file.
            QCOMPARE(r.status, 2);
            QVERIFY2(r.err.startsWith("script:5: "), qPrintable(r.err));
            QVERIFY2(r.err.contains(c.says), qPrintable(r.err));
            QVERIFY(!QFile::exists(dir.filePath("saved.png")));
            QVERIFY(!QFile::exists(dir.filePath("dump.json")));
            // The picture's bytes are unchanged, so the session did not save over it either.
            QCOMPARE(Hash(image), before);
        }
    }

    void unreadableFilesAndUsageErrors() {
        Run r = Quillon({"--script", Write("ok.qsc", "close\n"), dir.filePath("missing.png")});
        QCOMPARE(r.status, 1);
        // Exactly one newline means the error is a single line, and it must name the missing file.
        QVERIFY2(r.err.contains("missing.png") && r.err.count('\n') == 1, qPrintable(r.err));
        r = Quillon({"--script", dir.filePath("missing.qsc")});
        QCOMPARE(r.status, 1);
        QVERIFY(r.err.contains("cannot read script"));
        // A well-formed line naming a file that cannot be read is status 1 with that line's
        // prefix, unlike the malformed lines of the test above, which get 2.
        r = Quillon({"--script", Write("img.qsc", "host-image nowhere.png\n")});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.startsWith("script:1: cannot read nowhere.png"), qPrintable(r.err));
        r = Quillon({"--paper", dir.filePath("nopaper.png"), "--script", Write("ok2.qsc", "\n")});
        QCOMPARE(r.status, 1);
        QVERIFY(r.err.contains("nopaper.png"));
        // An unknown option, two pictures, and --script without its value are each usage errors,
        // status 2.
        QCOMPARE(Quillon({"--frobnicate"}).status, 2);
        QCOMPARE(Quillon({"a.png", "b.png"}).status, 2);
        QCOMPARE(Quillon({"--script"}).status, 2);
        QCOMPARE(Quillon({"--help"}).status, 0);
    }

    void sessionEndSavesAndCloseStopsPlaying() {
        const QString image = Picture("close.png");
        const QByteArray before = Hash(image);
        const Run r = Quillon({"--script", Write("close.qsc", "down 1 0 10 10\nmove 1 0 50 50\nmove 1 0 90 50\n"
                                                              "move 1 0 130 90\nup 1 0 150 90\nclose\nsave after.png\n"),
                               "--dump-state", "state.json", image});
        QCOMPARE(r.status, 0);
        QVERIFY(Hash(image) != before);
        QVERIFY(!QFile::exists(dir.filePath("after.png")));
        QFile dump(dir.filePath("state.json"));
        QVERIFY(dump.open(QIODevice::ReadOnly));
        const QByteArray json = dump.readAll();
        // The dump records a closed session, one save and one undo record for the one stroke.
        QVERIFY(json.contains("\"open\": false"));
        QVERIFY(json.contains("\"saves\": 1"));
        QVERIFY(json.contains("\"undoRecords\": 1"));
    }

    void demoScriptOutputIsStable() {
        QDir(dir.path()).mkpath("out");
        const QString image = Picture("demo.png");
        // The state dump is expected as out/demo-state.json, beside the output and named after it.
        const Run r = Quillon({"--script", QString(QUILLON_EXAMPLES) + "/demo.qsc", "--output", "out/demo.png", image});
        QCOMPARE(r.status, 0);
        QVERIFY(SamePixels(dir.filePath("out/demo.png"), QString(QUILLON_TEST_DATA) + "/demo-expected.png"));
        QFile expected(QString(QUILLON_TEST_DATA) + "/demo-expected.json"), actual(dir.filePath("out/demo-state.json"));
        QVERIFY(expected.open(QIODevice::ReadOnly) && actual.open(QIODevice::ReadOnly));
        // The dump is compared byte for byte, so key order and number formatting must stay stable,
        // not only the values.
        QCOMPARE(actual.readAll(), expected.readAll());
    }

    void aRecordedSessionReplaysToTheSameImage() {
        const QString first = Picture("rec1.png"), second = Picture("rec2.png");
        const QString script = Write("orig.qsc",
                                     "resize 700 500\nkeyup 187 2\ndown 1 0 20.5 30.25\nmove 1 0 60 70\nmove 1 0 100 75\n"
                                     "move 1 0 150 120\nup 1 0 170 130\nkeydown 188 0\ndown 1 0 300 300\nup 1 0 300 300\n"
                                     "keyup 188 0\ndown 2 0 200 100\nmove 2 0 250 100\nmove 2 0 300 140\nmove 2 0 330 160\n"
                                     "up 2 0 360 170\nkeypress 117\nmenu \"Get paper\"\n");
        QCOMPARE(Quillon({"--script", script, "--record", "rec.qsc", first}).status, 0);
        QFile rec(dir.filePath("rec.qsc"));
        QVERIFY(rec.open(QIODevice::ReadOnly));
        const QString recorded = QString::fromUtf8(rec.readAll());
        // The recording must keep fractional positions as written and the quoted menu name.
        QVERIFY2(recorded.contains("down 1 0 20.5 30.25") && recorded.contains("menu \"Get paper\""), qPrintable(recorded));
        QCOMPARE(Quillon({"--script", dir.filePath("rec.qsc"), second}).status, 0);
        QVERIFY(SamePixels(first, second));
        // Without this check a recording that painted nothing would also pass, since two untouched
        // copies have the same pixels.
        QVERIFY(Hash(first) != Hash(QString(QUILLON_EXAMPLES) + "/sample.png"));
    }

    // Positions at the edge of the float range, zoomed out, reach the state
    // as infinities: the dump stays JSON and the recording replays to it.
    void farPositionsStayValidJsonAndReplay() {
        const QString script = Write("far.qsc", "keyup 189 2\nkeyup 189 2\nkeyup 189 2\nkeyup 189 2\n"
                                                "down 1 0 3e38 3e38\nmove 1 0 -3.4e38 5\nup 1 0 3.4e38 -3.4e38\n"
                                                "dump far1.json\n");
        // No picture is given, so the script paints on a blank canvas.
        QCOMPARE(Quillon({"--script", script, "--record", "far.rec"}).status, 0);
        QFile rec(dir.filePath("far.rec"));
        QVERIFY(rec.open(QIODevice::ReadOnly));
        // The recording ends with the closing; the replay dumps just before it.
        QString replay = QString::fromUtf8(rec.readAll());
        QVERIFY2(replay.endsWith("close\n"), qPrintable(replay));
        // The closing is cut off so that the added dump runs while the replayed session is still
        // open, as "dump far1.json" did in the first run.
        replay.chop(int(strlen("close\n")));
        replay += "dump far2.json\n";
        QCOMPARE(Quillon({"--script", Write("far-replay.qsc", replay)}).status, 0);
        QJsonObject states[2];
        for (int i = 0; i < 2; ++i) {
            QFile f(dir.filePath(QString("far%1.json").arg(i + 1)));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
            // The parse must succeed: an infinity written as a bare number would not be valid
            // JSON.
            QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
            states[i] = doc.object()["state"].toObject();
        }
        // The infinity is written as the string "Infinity", which keeps the dump valid JSON.
        QCOMPARE(states[0]["LastPointX"].toString(), QString("Infinity"));
        QCOMPARE(states[0], states[1]);
    }

    // A wheel line zooms about its point, is recorded, and replays the same.
    void wheelLinesPlayRecordAndReplay() {
        const QString first = Picture("wheel1.png"), second = Picture("wheel2.png");
        const QString script = Write("wheel.qsc", "wheel 240 0 100 50\ndown 1 0 110 60\nmove 1 0 150 80\n"
                                                  "move 1 0 190 70\nmove 1 0 230 90\nup 1 0 260 95\ndump wheel.json\n");
        QCOMPARE(Quillon({"--script", script, "--record", "wheel-rec.qsc", first}).status, 0);
        QFile dump(dir.filePath("wheel.json"));
        QVERIFY(dump.open(QIODevice::ReadOnly));
        const QJsonObject state = QJsonDocument::fromJson(dump.readAll()).object()["state"].toObject();
        // The numbers fit zooming about (100, 50), which keeps that point fixed: 100 - 1.5 × 100 =
        // -50 and 50 - 1.5 × 50 = -25.
        QCOMPARE(state["Zoom"].toDouble(), 1.5);
        QCOMPARE(state["ViewOffsetX"].toInt(), -50);
        QCOMPARE(state["ViewOffsetY"].toInt(), -25);
        QFile rec(dir.filePath("wheel-rec.qsc"));
        QVERIFY(rec.open(QIODevice::ReadOnly));
        // The wheel line is recorded exactly as written in the script.
        QVERIFY(QString::fromUtf8(rec.readAll()).contains("wheel 240 0 100 50\n"));
        QCOMPARE(Quillon({"--script", dir.filePath("wheel-rec.qsc"), second}).status, 0);
        QVERIFY(SamePixels(first, second));
        QVERIFY(Hash(first) != Hash(QString(QUILLON_EXAMPLES) + "/sample.png"));
    }

    void risingPenPressureWidensTheStroke() {
        QDir(dir.path()).mkpath("out");
        const QString image = Picture("pressure.png");
        const Run r = Quillon({"--tablet", "10240,7680,1000", "--script",
                               QString(QUILLON_EXAMPLES) + "/pressure.qsc", image});
        QCOMPARE(r.status, 0);
        const QImage painted(dir.filePath("out/pressure.png"));
        const QImage sample(QString(QUILLON_EXAMPLES) + "/sample.png");
        QVERIFY(!painted.isNull());
        // How many pixels of a column the stroke darkened.
        auto width = [&](int x) {
            int n = 0;
            for (int y = 60; y < 200; ++y)
                n += qGray(painted.pixel(x, y)) < qGray(sample.pixel(x, y)) - 40;
            return n;
        };
        const QString widths = QString("%1 %2 %3").arg(width(90)).arg(width(330)).arg(width(560));
        // The stroke is thin near its start and wide near its end: with 4 pixels at column 90,
        // column 560 needs at least 16 (3 × 4 = 12 is already met), and the middle column must not
        // be narrower than the start.
        QVERIFY2(width(90) <= 4 && width(560) >= 16 && width(560) >= 3 * width(90), qPrintable(widths));
        QVERIFY2(width(330) >= width(90), qPrintable(widths));
    }

    void tabletOptionsAreChecked() {
        const QString script = Write("t.qsc", "tablet-proximity -1\n");
        // --tablet needs three numbers: two, or a value that is not a number, is a usage error,
        // and so is a --screen value not written as WIDTHxHEIGHT, which is accepted below as
        // 800x600.
        QCOMPARE(Quillon({"--tablet", "10,20", "--script", script}).status, 2);
        QCOMPARE(Quillon({"--tablet", "10,20,x", "--script", script}).status, 2);
        QCOMPARE(Quillon({"--tablet", "10,20,30", "--screen", "800by600", "--script", script}).status, 2);
        QCOMPARE(Quillon({"--tablet", "10,20,30"}).status, 2);  // a simulated tablet needs a script
        QCOMPARE(Quillon({"--tablet", "10,20,30", "--screen", "800x600", "--script", script}).status, 0);
        // Zero scales are taken; their packets are ignored rather than divided by.
        const QString dumpScript = Write("z.qsc", "tablet-proximity -1\ntablet-packet 5 5 5 0\ndump z.json\n");
        QCOMPARE(Quillon({"--tablet", "0,0,0", "--script", dumpScript}).status, 0);
        QFile dump(dir.filePath("z.json"));
        QVERIFY(dump.open(QIODevice::ReadOnly));
        const QByteArray json = dump.readAll();
        // The trailing commas pin whole values, so PenX must be exactly 0 and PenPressure exactly
        // 1, not merely start with those digits.
        QVERIFY(json.contains("\"PenX\": 0,") && json.contains("\"PenPressure\": 1,"));
    }

    // The host's picture changes size under a painting: closing anyway, by
    // the answer yes or by the question's default, loses the painting, and
    // that is a failure; with nothing painted, it is not.
    void aPaintingLostToASizeChangeIsAFailure() {
        const QString image = Picture("resized.png");
        QImage bigger(90, 70, QImage::Format_RGB32);
        bigger.fill(Qt::white);
        const QString other = dir.filePath("bigger.png");
        QVERIFY(bigger.save(other));
        const QString stroke = "down 1 0 10 10\nmove 1 0 50 50\nmove 1 0 90 50\nmove 1 0 130 90\nup 1 0 150 90\n";
        // The path is quoted so that a temporary directory with spaces in its name still gives one
        // argument.
        const QString change = "host-image \"" + other + "\"\n";
        const struct { const char* name; QString script; int status; } cases[] = {
            {"answered yes", stroke + change + "answer yes\nclose\n", 1},
            {"by default", stroke + change + "close\n", 1},
            {"nothing painted", change + "close\n", 0},
        };
        for (const auto& c : cases) {
            const Run r = Quillon({"--script", Write("resized.qsc", c.script), "--output", dir.filePath("out.png"), image});
            QVERIFY2(r.status == c.status, qPrintable(QString("%1: %2 %3").arg(c.name).arg(r.status).arg(r.err)));
            // The "not saved" message appears exactly when the run fails with 1, and never when
            // nothing was painted.
            QCOMPARE(r.err.contains("the picture was not saved"), c.status == 1);
            // No case writes the output, even the one that exits with 0.
            QVERIFY(!QFile::exists(dir.filePath("out.png")));
        }
    }

    // Without a picture, --output gets the painted blank canvas, in the
    // format its suffix names, else as PNG.
    void aBlankCanvasGoesToTheOutput() {
        const QString script = Write("blank.qsc", "down 1 0 10 10\nmove 1 0 50 50\nmove 1 0 90 50\n"
                                                  "move 1 0 130 90\nup 1 0 150 90\n");
        // The suffix picks the format: ".bmp" gives BMP, and a name with no suffix falls back to
        // PNG, which the reader detects from the file's contents.
        for (const char* name : {"blank.png", "blank.bmp", "blank-no-suffix"}) {
            const QString out = dir.filePath(name);
            const Run r = Quillon({"--script", script, "--output", out});
            QVERIFY2(r.status == 0, qPrintable(QString("%1: %2").arg(name, r.err)));
            QImageReader reader(out);
            QCOMPARE(reader.format(), QByteArray(QString(name).endsWith(".bmp") ? "bmp" : "png"));
            const QImage img = reader.read();
            // A run without a picture starts from a 640 by 480 canvas.
            QCOMPARE(img.size(), QSize(640, 480));
            // (70, 50) lies on the segment from (50, 50) to (90, 50); (600, 400) is far from every
            // point of the stroke.
            QCOMPARE(qRed(img.pixel(70, 50)), 0);       // the stroke
            QCOMPARE(qRed(img.pixel(600, 400)), 255);  // white elsewhere
        }
    }

    void aFailingHostNeverLosesTheWorkSilently() {
        const QString image = Picture("fail.png");
        const QByteArray before = Hash(image);
        const Run r = Quillon({"--script", Write("fail.qsc", "down 1 0 10 10\nmove 1 0 50 50\nmove 1 0 90 50\n"
                                                            "move 1 0 130 90\nup 1 0 150 90\nhost-fail on\nclose\n"),
                               image});
        // Asked, answered by its default, and still reported as a failure.
        QCOMPARE(r.status, 1);
        // The question's default answer is shown in brackets after it; nothing answers the
        // question, so the default is taken.
        QVERIFY2(r.err.contains("The painting could not be saved: the host did not answer when asked for the image's size "
                                "Save it as another file? [cancel]"), qPrintable(r.err));
        QVERIFY2(r.err.contains("the picture was not saved"), qPrintable(r.err));
        // The picture is left untouched, since the host failed before anything could be saved over
        // it.
        QCOMPARE(Hash(image), before);
    }
};

// QTEST_MAIN makes one PlayerTest and runs each private slot on it, so the temporary directory and
// its files last across all the tests.
QTEST_MAIN(PlayerTest)
#include "player_test.moc"
