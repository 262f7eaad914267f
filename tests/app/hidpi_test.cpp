// Quillon on screens of several scales (QT_SCALE_FACTOR on Qt's offscreen
// platform): what the canvas and the colour boxes show, grabbed at the
// screen's device resolution, and where the pointer paints.
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <vector>

#include "engine/colour/hue_strip.h"
#include "engine/colour/tri_picker.h"

using namespace quillon;

class HiDpiTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Plays a script at a screen scale; the exit status.
    int Play(const QString& scale, const QString& script, const QStringList& args) {
        const QString path = dir.filePath("s.qsc");
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(script.toUtf8());
        f.close();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_SCALE_FACTOR", scale);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
        p.start(QUILLON_BIN, QStringList{"--script", path} + args);
        p.waitForFinished(60000);
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            qWarning("%s", p.readAllStandardError().constData());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    // A 1-pixel checkerboard of two colours no window draws, 64 x 48, saved
    // as checker.png.
    QImage Checkerboard() {
        QImage checker(64, 48, QImage::Format_RGB32);
        for (int y = 0; y < checker.height(); ++y)
            for (int x = 0; x < checker.width(); ++x) checker.setPixel(x, y, (x + y) % 2 ? qRgb(230, 40, 40) : qRgb(20, 40, 210));
        checker.save(dir.filePath("checker.png"));
        return checker;
    }
    QImage Grabbed(const QString& name) { return QImage(dir.filePath(name)).convertToFormat(QImage::Format_RGB32); }

    // Where `part` lies in `whole` exactly, pixel for pixel, with its left
    // edge in the first few columns; (-1, -1) when nowhere.
    static QPoint Find(const QImage& whole, const QImage& part) {
        for (int oy = 0; oy + part.height() <= whole.height(); ++oy)
            for (int ox = 0; ox < 3 && ox + part.width() <= whole.width(); ++ox) {
                bool same = true;
                for (int y = 0; same && y < part.height(); ++y)
                    for (int x = 0; same && x < part.width(); ++x)
                        same = whole.pixel(ox + x, oy + y) == part.pixel(x, y);
                if (same) return {ox, oy};
            }
        return {-1, -1};
    }

private slots:
    void scales_data() {
        QTest::addColumn<QString>("scale");
        for (const char* s : {"1", "1.25", "1.5", "2"}) QTest::newRow(s) << QString(s);
    }

    // At zoom 1 a picture pixel is a device pixel: a 1-pixel checkerboard
    // shows exactly, with no doubled column or row, and the brush outline
    // has the brush's size in device pixels.
    void zoomOneShowsEveryPicturePixelTheSameSize_data() { scales_data(); }
    void zoomOneShowsEveryPicturePixelTheSameSize() {
        QFETCH(QString, scale);
        const QImage checker = Checkerboard();
        const double s = scale.toDouble();
        // The outline centred on device pixel (32, 24).
        const QString script = QString("grab canvas plain.png\nset Size 10\nmove 0 0 %1 %2\ngrab canvas ring.png\n")
                                   .arg(32 / s)
                                   .arg(24 / s);
        QCOMPARE(Play(scale, script, {"--output", "out.png", "checker.png"}), 0);

        const QImage plain = Grabbed("plain.png");
        const QPoint at = Find(plain, checker);
        QVERIFY2(at.x() >= 0, "the checkerboard is not shown one device pixel a picture pixel");
        // Beyond the picture: the canvas's background, not a doubled pixel.
        if (at.x() + 64 < plain.width()) QCOMPARE(plain.pixel(at.x() + 64, at.y() + 10), qRgb(192, 192, 192));
        if (at.y() + 48 < plain.height()) QCOMPARE(plain.pixel(at.x() + 10, at.y() + 48), qRgb(192, 192, 192));

        const QImage ring = Grabbed("ring.png");
        QRect drawn;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                const QRgb p = ring.pixel(at.x() + x, at.y() + y);
                if (p == qRgb(255, 255, 255) || p == qRgb(0, 0, 0)) drawn |= QRect(x, y, 1, 1);
            }
        QVERIFY2(drawn.width() >= 19 && drawn.width() <= 23 && drawn.height() >= 19 && drawn.height() <= 23,
                 qPrintable(QString("the outline covers %1 x %2 device pixels").arg(drawn.width()).arg(drawn.height())));
        QVERIFY2(std::abs(drawn.center().x() - 32) <= 1 && std::abs(drawn.center().y() - 24) <= 1,
                 qPrintable(QString("the outline is centred on %1, %2").arg(drawn.center().x()).arg(drawn.center().y())));
    }

    // A canvas moved to a screen of another device pixel ratio takes that
    // screen's device pixels: the checkerboard shows exactly on both.
    void aScreenOfAnotherRatio() {
        const QString screens = dir.filePath("screens.json");
        QFile f(screens);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(R"({"screens": [
            {"name": "one", "x": 0, "y": 0, "width": 800, "height": 600, "logicalDpi": 96, "logicalBaseDpi": 96},
            {"name": "two", "x": 800, "y": 0, "width": 800, "height": 600, "logicalDpi": 192, "logicalBaseDpi": 96}]})");
        f.close();
        const QImage checker = Checkerboard();
        QCOMPARE(Play("1", "grab canvas one.png\nwindow 900 40\ngrab canvas two.png\n",
                      {"--platform", "offscreen:configfile=" + screens, "--output", "out.png", "checker.png"}),
                 0);
        const QImage one = Grabbed("one.png"), two = Grabbed("two.png");
        QCOMPARE(two.width(), 2 * one.width());  // the second screen has 2 device pixels a logical one
        QVERIFY(Find(one, checker).x() >= 0);
        QVERIFY2(Find(two, checker).x() >= 0, "the checkerboard is not shown one device pixel a picture pixel");
    }

    // Script positions are logical pixels, as Qt's events give them: at a
    // scale a stroke paints where the same stroke at scale 1, its positions
    // times the scale, paints.
    void pointerPositionsAreLogicalPixels_data() { scales_data(); }
    void pointerPositionsAreLogicalPixels() {
        QFETCH(QString, scale);
        const double s = scale.toDouble();
        QImage white(120, 90, QImage::Format_RGB32);
        white.fill(Qt::white);
        QVERIFY(white.save(dir.filePath("white.png")));
        const QString stroke = "set Size 4\ndown 1 0 %1 %2\nup 1 0 %1 %2\n"
                               "down 1 0 %3 %4\nmove 1 0 %5 %6\nmove 1 0 %7 %8\nmove 1 0 %9 %10\nup 1 0 %9 %10\n";
        auto lines = [&](double k) {
            return stroke.arg(8 * k).arg(6 * k).arg(12 * k).arg(20 * k).arg(20 * k).arg(24 * k).arg(28 * k).arg(22 * k)
                .arg(36 * k).arg(30 * k);
        };
        QCOMPARE(Play("1", lines(s), {"--output", "one.png", "white.png"}), 0);
        QCOMPARE(Play(scale, lines(1), {"--output", "scaled.png", "white.png"}), 0);
        const QImage one = Grabbed("one.png"), scaled = Grabbed("scaled.png");
        QVERIFY(!one.isNull() && one != white);
        QVERIFY(one == scaled);
    }

    // The triangle and the hue strip are drawn at the device resolution:
    // what the tool window shows is the engine's raster at that scale, with
    // no 2-pixel steps. A pick still reads the box's own raster at the
    // logical point: the same colour at every scale.
    void colourBoxesAreDrawnAtTheDeviceResolution_data() {
        QTest::addColumn<QString>("scale");
        for (const char* s : {"1", "1.5", "2"}) QTest::newRow(s) << QString(s);
    }
    void colourBoxesAreDrawnAtTheDeviceResolution() {
        QFETCH(QString, scale);
        const double s = scale.toDouble();
        QCOMPARE(Play(scale,
                      "set Red 200\nset Green 80\nset Blue 30\ngrab tools tools.png\n"
                      "triangle 1 0 60.5 40.25\ndump d.json\n",
                      {}),
                 0);
        const QImage tools = Grabbed("tools.png");
        QFile f(dir.filePath("d.json"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonObject state = QJsonDocument::fromJson(f.readAll()).object()["state"].toObject();
        const int hue = state["CurHue"].toInt();  // kept by the pick
        QVERIFY(hue > 0);
        std::vector<uint32_t> box(82 * 82, 0xFF000000u);
        PixelBox picked{box.data(), 82, 82, 82};
        DrawTriangle(picked, 81, 81, hue);
        const int32_t c = GetPixel(picked, 60, 40);  // nearest(60.5), nearest(40.25)
        QCOMPARE(state["PaintR"].toDouble(), double(c & 0xFF));
        QCOMPARE(state["PaintG"].toDouble(), double((c >> 8) & 0xFF));
        QCOMPARE(state["PaintB"].toDouble(), double(c >> 16));

        // The triangle box at (50, 296), 81 x 81; the strip at (50, 386), 81 x 19.
        const int n = int(std::ceil(81 * s)), stripH = int(std::ceil(19 * s));
        const int px = int(50 * s), py = int(296 * s), sy = int(386 * s);
        const uint32_t unset = 0xFF123456u;
        std::vector<uint32_t> tri(size_t(n) * n, unset), strip(size_t(n) * stripH, unset);
        PixelBox triBox{tri.data(), n, n, n}, stripBox{strip.data(), n, stripH, n};
        DrawTriangle(triBox, 81, 81, hue, s);
        DrawHueStrip(stripBox, 81, 19, hue, s);
        int triangle = 0, steps = 0;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                if (tri[size_t(y) * n + x] == unset) continue;
                ++triangle;
                const QRgb shown = tools.pixel(px + x, py + y);
                QCOMPARE(qRgb(qRed(shown), qGreen(shown), qBlue(shown)),
                         qRgb((tri[size_t(y) * n + x] >> 16) & 0xFF, (tri[size_t(y) * n + x] >> 8) & 0xFF,
                              tri[size_t(y) * n + x] & 0xFF));
                if (x % 2 == 0 && x + 1 < n && tri[size_t(y) * n + x + 1] != unset &&
                    tools.pixel(px + x, py + y) == tools.pixel(px + x + 1, py + y))
                    ++steps;
            }
        QVERIFY(triangle > n * n / 3);
        QVERIFY2(steps < triangle / 8, qPrintable(QString("%1 of %2 pixels repeat their neighbour").arg(steps).arg(triangle)));
        for (int y = 0; y < int(19 * s); ++y)
            for (int x = 0; x < int(81 * s); ++x) {
                const uint32_t c = strip[size_t(y) * n + x];
                QCOMPARE(tools.pixel(px + x, sy + y), qRgb((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF));
            }
    }
};

QTEST_GUILESS_MAIN(HiDpiTest)
#include "hidpi_test.moc"
