// The canvas window on the offscreen platform: load, view commands, strokes,
// colour picks, drags and closing.
#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "app/file_session.h"
#include "app/recorder.h"
#include "app/script.h"
#include "app/session.h"
#include "engine/composite/compositing.h"
#include "engine/core/numeric.h"
#include "engine/startup.h"
#include "engine/render/image_cover.h"
#include "engine/undo/undo.h"
#include "host/file/file_host.h"
#include "ui/canvas/canvas_window.h"
#include "ui/controls/button.h"
#include "ui/controls/slider.h"
#include "ui/message_box.h"
#include "ui/tools/tool_window.h"

using namespace quillon;

class CanvasTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    PaintState* st = nullptr;  // the session's
    std::unique_ptr<Session> session;
    QString imagePath, outputPath;

    // An 80 x 60 picture: red rising to the right, green downwards, blue 40.
    void Open(int w = 80, int h = 60) {
        imagePath = dir.filePath(QString("in-%1x%2.png").arg(w).arg(h));
        outputPath = dir.filePath("out.png");
        QFile::remove(outputPath);
        QImage img(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, 40));
        QVERIFY(img.save(imagePath));
        session.reset();
        session = std::make_unique<Session>();
        st = &session->state();
        session->messages().SetScripted(true);
        FileHostOptions o;
        o.image = imagePath;
        o.output = outputPath;
        QString error;
        QVERIFY2(session->Main(FileHosting(o), &error), qPrintable(error));
    }
    Form1& canvas() { return *session->canvas(); }
    void Stroke(std::initializer_list<QPointF> points, int16_t button = 1) {
        auto it = points.begin();
        canvas().PointerEvent('d', button, 0, float(it->x()), float(it->y()));
        for (++it; it != points.end(); ++it) canvas().PointerEvent('m', button, 0, float(it->x()), float(it->y()));
        const QPointF last = *(points.end() - 1);
        canvas().PointerEvent('u', button, 0, float(last.x()), float(last.y()));
    }
    QString title() const { return QString::fromStdString(kAppTitle); }

    // An interactive session on the file host with these options, as the
    // program runs one: real message boxes and dialogs, and "Save as…".
    FileHost* OpenInteractive(const FileHostOptions& o) {
        session.reset();
        session = std::make_unique<Session>();
        st = &session->state();
        QString error;
        if (!session->Main(FileHosting(o), &error)) return nullptr;
        auto* host = dynamic_cast<FileHost*>(session->host());
        if (host) OfferSaveElsewhere(canvas(), *host, true);
        return host;
    }

    // Answers the modal boxes and dialogs that come up, in order: a button
    // of a message box by its text, or a file for the file dialog ("" to
    // cancel it). Returns what is left unanswered when the close is over.
    QStringList CloseAnswering(QStringList answers) {
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) return;
            if (answers.isEmpty()) {
                // Asked more than expected: said, and dismissed so the test ends.
                answers << "unexpected: " + modal->windowTitle();
                QMetaObject::invokeMethod(modal, "reject");
                timer.stop();
                return;
            }
            const QString answer = answers.takeFirst();
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == answer) return b->click();
                answers.prepend("no button " + answer);
                box->reject();
            } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                if (answer.isEmpty()) return dialog->reject();
                // Typed as a user would; the dialog's own file list fills in
                // behind it on another thread.
                auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
                if (!name) return dialog->reject();
                name->setText(answer);
                QMetaObject::invokeMethod(dialog, "accept");
            }
        });
        timer.start(10);
        canvas().CloseEvent();
        return answers;
    }

private slots:
    void cleanup() { session.reset(); st = nullptr; }

    void loadSizesTheClientToTheImage() {
        Open(80, 60);
        QCOMPARE(canvas().ClientWidth(), 80);
        QCOMPARE(canvas().ClientHeight(), 60);
        QCOMPARE(canvas().windowTitle(), title());
        QCOMPARE(st->StrokePoints.size(), size_t(10001));
        QCOMPARE(st->PenPressure, 1.0f);
        QCOMPARE(st->TabletReady, kFalse);
        QCOMPARE(canvas().WindowImage().pixel(79, 59) & 0xFFFFFF, qRgb(79 * 255 / 80, 59 * 255 / 60, 40) & 0xFFFFFF);
        QVERIFY(!canvas().PointerIsArrow());
    }

    // A picture larger than the screen: the window keeps inside the available
    // area at zoom 1 with offsets 0; actual size keeps the same limit.
    void largePictureKeepsTheWindowOnTheScreen() {
        Open(2400, 1600);
        const QRect avail = canvas().screen()->availableGeometry();
        QVERIFY2(avail.contains(canvas().frameGeometry()),
                 qPrintable(QString("%1x%2").arg(canvas().frameGeometry().width()).arg(canvas().frameGeometry().height())));
        const QSize atLoad(canvas().ClientWidth(), canvas().ClientHeight());
        QVERIFY(atLoad.width() < 2400 && atLoad.height() < 1600);
        QCOMPARE(canvas().frameGeometry().width(), avail.width());  // as large as the room allows
        QCOMPARE(st->Zoom, 1.0f);
        QCOMPARE(st->ViewOffsetX, 0);
        QCOMPARE(st->ViewOffsetY, 0);
        QCOMPARE(canvas().windowTitle(), title());
        canvas().SetClientSize(300, 200);
        QVERIFY(canvas().MoveClientTo(avail.x() + 250, avail.y() + 150));
        canvas().ActualSize();
        QCOMPARE(QSize(canvas().ClientWidth(), canvas().ClientHeight()), atLoad);
        QVERIFY(avail.contains(canvas().frameGeometry()));
    }

    void zoomKeysAndCaption() {
        Open();
        canvas().KeyEvent(true, kVkPlus, 2);  // key down does nothing
        QCOMPARE(st->Zoom, 1.0f);
        canvas().KeyEvent(false, kVkPlus, 2);
        QCOMPARE(st->Zoom, 1.25f);
        QCOMPARE(canvas().windowTitle(), title() + " zoom = 125");
        QCOMPARE(canvas().Surface().DibHeader.bmiHeader.biWidth, 80);  // the surface covers the window, whatever the zoom
        canvas().KeyEvent(false, kVkPlus, 3);  // Ctrl+Shift: no zoom
        canvas().KeyEvent(false, kVkPlus, 0);
        QCOMPARE(st->Zoom, 1.25f);
        for (int i = 0; i < 4; ++i) canvas().KeyEvent(false, kVkMinus, 2);
        QCOMPARE(st->Zoom, 0.25f);
        canvas().KeyEvent(false, kVkMinus, 2);  // not below 0.25
        QCOMPARE(st->Zoom, 0.25f);
        QCOMPARE(canvas().windowTitle(), title() + " zoom = 25");
        // The suffix follows a surface made again only while the window shows.
        canvas().hide();
        st->Zoom = 2;
        canvas().CreateDisplayDib();
        QCOMPARE(canvas().windowTitle(), title() + " zoom = 25");
        canvas().show();
        st->Zoom = 0.25f;
        canvas().CreateDisplayDib();
        QCOMPARE(canvas().windowTitle(), title() + " zoom = 25");
        st->Zoom = 0.3f;
        canvas().KeyEvent(false, kVkMinus, 2);
        QCOMPARE(st->Zoom, 0.3f - 0.25f);
        // The area the larger image covered is background again.
        QCOMPARE(canvas().WindowImage().pixel(70, 50) & 0xFFFFFF, qRgb(192, 192, 192) & 0xFFFFFF);
    }

    void fitToWindowAndActualSize() {
        Open(80, 60);
        canvas().SetClientSize(160, 120);
        canvas().FitToWindow();
        QCOMPARE(st->Zoom, 2.0f);
        QCOMPARE(st->ViewOffsetX, 0);
        QCOMPARE(st->ViewOffsetY, 0);
        canvas().SetClientSize(800, 600);
        canvas().FitToWindow();
        QCOMPARE(st->Zoom, 6.0f);
        QCOMPARE(st->ViewOffsetX, 160);
        QCOMPARE(st->ViewOffsetY, 120);
        QCOMPARE(canvas().ClientWidth(), 800);  // the window keeps its size
        canvas().ActualSize();
        QCOMPARE(st->Zoom, 1.0f);
        QCOMPARE(st->ViewOffsetX, 0);
        QCOMPARE(canvas().ClientWidth(), 80);
        QCOMPARE(canvas().ClientHeight(), 60);
    }

    // The client origin lands exactly where it is asked to, frame or not.
    void windowLinePlacesTheClientOrigin() {
        Open();
        for (const QPoint at : {QPoint(0, 0), QPoint(2, 2), QPoint(-50, -50), QPoint(37, 15), QPoint(300, -7)}) {
            QVERIFY(canvas().MoveClientTo(at.x(), at.y()));
            QCOMPARE(canvas().ClientToScreen(QPoint(0, 0)), at);
        }
    }

    void strokeCommitsWithOneUndoRecord() {
        Open();
        Stroke({{10, 30}, {20, 30}, {30, 30}, {40, 30}, {50, 30}, {60, 30}});
        QCOMPARE(UndoRecordCount(*st), size_t(1));
        QCOMPARE(st->Stroking, kFalse);
        QCOMPARE(int(st->ImageR(35, 30)), 0);
        QCOMPARE(st->FxBuffer, Plane(80, 60, 0));
        QCOMPARE(canvas().WindowImage().pixel(35, 30) & 0xFFFFFF, 0u);
        canvas().KeyPressEvent('U');  // uppercase: no undo
        QCOMPARE(UndoRecordCount(*st), size_t(1));
        canvas().KeyPressEvent('u');
        QCOMPARE(UndoRecordCount(*st), size_t(0));
        QCOMPARE(int(st->ImageR(35, 30)), 35 * 255 / 80);
        // Every redo key puts the stroke back, on the picture and the window.
        const std::function<void()> redoKeys[] = {
            [&] { QTest::keyClick(&canvas(), 'U', Qt::ShiftModifier); },  // text "U", as a keyboard types it
            [&] { QTest::keyClick(&canvas(), Qt::Key_Y, Qt::ControlModifier); },
            [&] { QTest::keyClick(&canvas(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }};
        for (const auto& press : redoKeys) {
            press();
            QCOMPARE(UndoRecordCount(*st), size_t(1));
            QCOMPARE(int(st->ImageR(35, 30)), 0);
            QCOMPARE(canvas().WindowImage().pixel(35, 30) & 0xFFFFFF, 0u);
            QTest::keyClick(&canvas(), Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(int(st->ImageR(35, 30)), 35 * 255 / 80);
        }
        // A new stroke ends what could be redone.
        Stroke({{10, 50}, {20, 50}, {30, 50}, {40, 50}});
        canvas().KeyPressEvent('U');
        QCOMPARE(int(st->ImageR(35, 30)), 35 * 255 / 80);
        QCOMPARE(UndoRecordCount(*st), size_t(1));
    }

    // On a picture large enough to share the file host's pages, the pages a
    // stroke's commit will write are copied between its events, not left
    // for the moves or the release.
    void strokePagesAreCopiedBetweenEvents() {
        Open(4096, 4096);
        QVERIFY(WorthSharing(st->BufferWidth, st->BufferHeight));
        st->BrushSize = 100;
        canvas().PointerEvent('d', 1, 0, 300, 300);  // no dab yet: nothing copied by a move
        QVERIFY(GiveNotedImagePages(*st, 0) > 100);
        QTRY_COMPARE(GiveNotedImagePages(*st, 0), size_t(0));
        for (float x : {320.f, 340.f, 360.f, 380.f}) canvas().PointerEvent('m', 1, 0, x, 300);
        canvas().PointerEvent('u', 1, 0, 400, 300);
        QCOMPARE(UndoRecordCount(*st), size_t(1));
        QCOMPARE(int(st->ImageR(350, 300)), 0);
    }

    void clickWithoutMovementAndStrokeOutside() {
        Open();
        const Plane before = st->ImageR;
        Stroke({{30, 30}});  // a click leaves one dab, shown at once
        QCOMPARE(UndoRecordCount(*st), size_t(1));
        QCOMPARE(int(st->ImageR(30, 30)), 0);
        QCOMPARE(canvas().WindowImage().pixel(30, 30) & 0xFFFFFF, 0u);
        QCOMPARE(st->PointCount, 1);
        QTest::keyClick(&canvas(), Qt::Key_Z, Qt::ControlModifier);  // undoes, like u
        QCOMPARE(UndoRecordCount(*st), size_t(0));
        canvas().SetClientSize(300, 200);
        Stroke({{150, 150}, {170, 160}, {200, 170}, {230, 180}, {260, 190}});
        QCOMPARE(UndoRecordCount(*st), size_t(0));  // wholly outside the picture: nothing to undo
        QCOMPARE(st->ImageR, before);
    }

    void colourPickInsideAndOutside() {
        Open();
        canvas().KeyEvent(true, kVkComma, 0);
        QVERIFY(canvas().PointerIsArrow());
        QCOMPARE(session->windows().PickMode, kTrue);
        canvas().PointerEvent('d', 1, 0, 40, 30);
        QCOMPARE(st->PaintR, float(40 * 255 / 80));
        QCOMPARE(st->PaintG, float(30 * 255 / 60));
        QCOMPARE(st->PaintB, 40.0f);
        canvas().PointerEvent('u', 1, 0, 79, 59);  // the last column and row are inside
        QCOMPARE(st->PaintR, float(79 * 255 / 80));
        canvas().PointerEvent('d', 1, 0, 120, 30);  // outside: nothing
        QCOMPARE(st->PaintR, float(79 * 255 / 80));
        QCOMPARE(UndoRecordCount(*st), size_t(0));
        canvas().KeyEvent(false, kVkComma, 0);
        QVERIFY(!canvas().PointerIsArrow());
        QCOMPARE(session->windows().PickMode, kFalse);
    }

    void panAndZoomDrags() {
        Open(80, 60);
        canvas().PointerEvent('d', 1, 3, 10, 10);
        canvas().PointerEvent('m', 1, 3, 30, 25);
        QCOMPARE(st->ViewOffsetX, 20);
        QCOMPARE(st->ViewOffsetY, 15);
        canvas().PointerEvent('u', 1, 3, 30, 25);
        QCOMPARE(UndoRecordCount(*st), size_t(0));  // a drag commits nothing
        QCOMPARE(st->Stroking, kFalse);             // but its release ends the press

        canvas().PointerEvent('d', 2, 3, 100, 0);
        canvas().PointerEvent('m', 2, 3, 300, 0);  // 200 pixels right: +1
        QCOMPARE(st->Zoom, 2.0f);
        QCOMPARE(st->ViewOffsetX, 20 - 40);  // the image centre keeps its place
        QCOMPARE(st->ViewOffsetY, 15 - 30);
        canvas().PointerEvent('m', 2, 3, -500, 0);
        QCOMPARE(st->Zoom, 0.2f);
        canvas().PointerEvent('m', 2, 3, 5000, 0);
        QCOMPARE(st->Zoom, 6.0f);
        canvas().PointerEvent('m', 3, 3, 100, 0);  // both buttons: only a redraw
        QCOMPARE(st->Zoom, 6.0f);
        QCOMPARE(canvas().windowTitle(), title() + " zoom = 600");
    }

    // Each notch is a step of 0.25 about the pointer; the image point under
    // the pointer stays under it, to the window pixel.
    void wheelZoomsAboutThePointer_data() {
        QTest::addColumn<float>("zoom");
        QTest::addColumn<int>("offsetX");
        QTest::addColumn<int>("offsetY");
        QTest::addColumn<int>("delta");
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<float>("zoomAfter");
        QTest::newRow("in at 1") << 1.0f << 0 << 0 << 120 << QPointF(40, 30) << 1.25f;
        QTest::newRow("out, moved view") << 2.0f << -35 << 12 << -120 << QPointF(17.5, 44) << 1.75f;
        QTest::newRow("three notches") << 1.0f << 5 << 5 << 360 << QPointF(70, 9) << 1.75f;
        QTest::newRow("half a notch waits") << 1.0f << 0 << 0 << 60 << QPointF(40, 30) << 1.0f;
        QTest::newRow("clamped at 6") << 5.9f << -100 << -100 << 240 << QPointF(300, 200) << 6.0f;
        QTest::newRow("floor 0.2") << 0.25f << 0 << 0 << -120 << QPointF(10, 10) << 0.2f;
        QTest::newRow("no lower than 0.2") << 0.2f << 3 << 3 << -480 << QPointF(10, 10) << 0.2f;
        QTest::newRow("up from the floor") << 0.2f << 0 << 0 << 120 << QPointF(12, 7) << 0.25f;
    }
    void wheelZoomsAboutThePointer() {
        QFETCH(float, zoom);
        QFETCH(int, offsetX);
        QFETCH(int, offsetY);
        QFETCH(int, delta);
        QFETCH(QPointF, at);
        QFETCH(float, zoomAfter);
        Open(80, 60);
        canvas().SetClientSize(400, 300);
        st->Zoom = zoom;
        st->ViewOffsetX = offsetX;
        st->ViewOffsetY = offsetY;
        const double ix = (at.x() - offsetX) / zoom, iy = (at.y() - offsetY) / zoom;
        canvas().WheelEvent(delta, 0, float(at.x()), float(at.y()));
        QCOMPARE(st->Zoom, zoomAfter);
        if (zoomAfter == zoom) {
            QCOMPARE(st->ViewOffsetX, offsetX);
            QCOMPARE(st->ViewOffsetY, offsetY);
            return;
        }
        // A new surface was made for the new zoom: the caption says so.
        QCOMPARE(canvas().windowTitle(), title() + QString(" zoom = %1").arg(std::lround(zoomAfter * 100)));
        // The pointer's image point, now: off by at most half a window pixel.
        QVERIFY(std::abs((at.x() - st->ViewOffsetX) / zoomAfter - ix) * zoomAfter <= 0.5);
        QVERIFY(std::abs((at.y() - st->ViewOffsetY) / zoomAfter - iy) * zoomAfter <= 0.5);
    }

    void wheelLinesArePlayedAndRecorded() {
        Open(80, 60);
        const QString record = dir.filePath("wheel.qsc");
        QString why;
        Recorder recorder;
        QVERIFY(recorder.Start(record, &why));
        session->Listen(&recorder);
        canvas().SetClientSize(200, 150);
        QWheelEvent e(QPointF(20, 10), canvas().Client()->mapToGlobal(QPointF(20, 10)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::ShiftModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas().Client(), &e);
        session->StopListening(&recorder);
        QVERIFY(recorder.Stop());
        QCOMPARE(st->Zoom, 1.25f);
        QCOMPARE(st->ViewOffsetX, -5);
        QFile f(record);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(f.readAll()).split('\n').contains("wheel 120 1 20 10"));

        const struct { const char* line; const char* error; } bad[] = {
            {"wheel 120 0 5", "takes DELTA SHIFT X Y"}, {"wheel 1.5 0 5 5", "DELTA must be"},
            {"wheel 120 9 5 5", "SHIFT must be"},      {"wheel 120 0 x 5", "must be numbers"},
        };
        for (const auto& b : bad) {
            QFile script(dir.filePath("bad.qsc"));
            QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
            script.write(QByteArray(b.line) + "\n");
            script.close();
            std::vector<ScriptLine> lines;
            ScriptError error;
            QVERIFY2(!ParseScript(script.fileName(), ScriptContext{}, lines, error), b.line);
            QCOMPARE(error.exitCode, 2);
            QVERIFY2(error.message.startsWith("script:1: ") && error.message.contains(b.error), qPrintable(error.message));
        }
    }

    // The outline rings the pointer at BrushSize x Zoom on the screen only:
    // the window image, the display surface and the planes stay as they were.
    void brushOutlineIsDrawnOnTheWindowOnly() {
        Open(80, 60);
        canvas().SetClientSize(200, 150);
        st->BrushSize = 6;
        canvas().KeyEvent(false, kVkPlus, 2);  // zoom 1.25: radius 7.5
        const auto& bytes = canvas().Surface().DibBitmap->bytes;
        const std::vector<uint8_t> surface(bytes.data(), bytes.data() + bytes.size());
        const Plane red = st->ImageR, preview = st->PreviewR;
        const QImage window = canvas().WindowImage();
        canvas().PointerEvent('m', 0, 0, 50, 40);
        const QImage shown = canvas().Client()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(canvas().WindowImage(), window);
        QVERIFY(std::equal(surface.begin(), surface.end(), canvas().Surface().DibBitmap->bytes.data()));
        QCOMPARE(st->ImageR, red);
        QCOMPARE(st->PreviewR, preview);
        QVERIFY(canvas().OutlineShown());
        int ring = 0, elsewhere = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                if (shown.pixel(x, y) == window.pixel(x, y)) continue;
                const double d = std::hypot(x + 0.5 - 50, y + 0.5 - 40);
                (std::abs(d - 7.5) <= 1.5 ? ring : elsewhere)++;
            }
        QVERIFY2(ring >= 30 && elsewhere == 0, qPrintable(QString("%1 on the ring, %2 elsewhere").arg(ring).arg(elsewhere)));

        canvas().KeyEvent(true, kVkComma, 0);  // pick mode: no outline
        QVERIFY(!canvas().OutlineShown());
        QCOMPARE(canvas().Client()->grab().toImage().convertToFormat(QImage::Format_RGB32), window);
        canvas().KeyEvent(false, kVkComma, 0);
        canvas().PointerEvent('m', 0, 0, 250, 40);  // off the canvas
        QVERIFY(!canvas().OutlineShown());
    }

    // A pan dragged to a pointer far off saturates the offsets; the window
    // then shows only background, and a drag back brings the image back.
    void farPanSaturatesAndComesBack() {
        Open(80, 60);
        const uint bg = qRgb(192, 192, 192) & 0xFFFFFF;
        canvas().PointerEvent('d', 1, 3, 0, 0);
        canvas().PointerEvent('m', 1, 3, 3e9f, 0);
        QCOMPARE(st->ViewOffsetX, kMaxViewOffset);
        QCOMPARE(canvas().WindowImage().pixel(40, 30) & 0xFFFFFF, bg);
        canvas().PointerEvent('m', 1, 3, -3e9f, -1e38f);
        QCOMPARE(st->ViewOffsetX, -kMaxViewOffset);
        QCOMPARE(st->ViewOffsetY, -kMaxViewOffset);
        QCOMPARE(canvas().WindowImage().pixel(79, 59) & 0xFFFFFF, bg);
        canvas().PointerEvent('m', 1, 3, 5, 7);
        QCOMPARE(st->ViewOffsetX, 5);
        QCOMPARE(canvas().WindowImage().pixel(5, 7) & 0xFFFFFF, qRgb(0, 0, 40) & 0xFFFFFF);
        QCOMPARE(canvas().WindowImage().pixel(4, 7) & 0xFFFFFF, bg);
    }

    // Zoom 6 is reached on a picture whose zoomed image would take 1.3 GB:
    // the surface only covers the window.
    void zoomSixOnALargePictureShowsIt() {
        Open(3000, 3000);
        canvas().PointerEvent('d', 2, 3, 0, 0);
        canvas().PointerEvent('m', 2, 3, 2000, 0);
        QCOMPARE(st->Zoom, 6.0f);
        QCOMPARE(st->ViewOffsetX, -7500);  // the image centre keeps its place
        // The client may be held inside the screen: the surface is its size.
        const int w = canvas().ClientWidth(), h = canvas().ClientHeight();
        QCOMPARE(canvas().Surface().DibHeader.bmiHeader.biWidth, w);
        QCOMPARE(canvas().Surface().DibHeader.bmiHeader.biHeight, -h);
        QCOMPARE(canvas().windowTitle(), title() + " zoom = 600");
        // Window pixel 3 lies inside image pixel 1250, six window pixels wide.
        QCOMPARE(canvas().WindowImage().pixel(3, 3) & 0xFFFFFF, qRgb(1250 * 255 / 3000, 1250 * 255 / 3000, 40) & 0xFFFFFF);
        const int ix = (w - 1 - st->ViewOffsetX) / 6, iy = (h - 1 - st->ViewOffsetY) / 6;
        QCOMPARE(canvas().WindowImage().pixel(w - 1, h - 1) & 0xFFFFFF,
                 qRgb(ix * 255 / 3000, iy * 255 / 3000, 40) & 0xFFFFFF);
    }

    void closingWithTheSizeUnchangedSavesWithoutAsking() {
        Open();
        Stroke({{10, 10}, {20, 20}, {30, 30}, {40, 40}, {50, 50}});
        const int asked = session->messages().Log().size();
        session->CloseCanvas();
        QVERIFY(!session->CanvasOpen());
        QCOMPARE(session->messages().Log().size(), asked);
        QCOMPARE(session->host()->saves(), 1);
        QImage saved(outputPath);
        QCOMPARE(saved.size(), QSize(80, 60));
        QCOMPARE(qRed(saved.pixel(30, 30)), 0);
        QVERIFY(canvas().Surface().DibBitmap == nullptr);
    }

    void closingAfterTheHostSizeChangedAsks() {
        Open();
        QImage bigger(90, 60, QImage::Format_RGB32);
        bigger.fill(Qt::white);
        const QString other = dir.filePath("bigger.png");
        QVERIFY(bigger.save(other));
        session->host()->LoadImage(other.toStdString());
        session->messages().QueueAnswer(Answer::No);
        canvas().CloseEvent();
        QVERIFY(session->CanvasOpen());
        QVERIFY(session->messages().Log().last().endsWith(
            "Can't copy buffer back to Project Tarnwick because the buffer size has changed\rLoose all changes?"));
        session->messages().QueueAnswer(Answer::Yes);
        canvas().CloseEvent();
        QVERIFY(!session->CanvasOpen());
        QCOMPARE(session->host()->saves(), 0);
        QVERIFY(!QFile::exists(outputPath));
    }

    // A send that would paint over the host's own changes asks, through the
    // session's message boxes, and the host's are kept unless the answer is
    // yes: on Send image and on closing alike.
    void sendAsksBeforePaintingOverTheHostsChanges() {
        // A host whose every send finds 5 pixels it changed itself.
        struct EditedHost : Host {
            std::vector<int> answers;  // 1 paint over, 0 keep the host's; -1 never asked
            ImageSize Size() override { return {8, 6}; }
            RgbPlanes TakeImage() override { return {Plane(8, 6, 90), Plane(8, 6, 90), Plane(8, 6, 90)}; }
            Plane Paper() override { return Plane(4, 4, 128); }
            void PutImage(const Plane&, const Plane&, const Plane&, const OverwriteQuestion& overwrite) override {
                answers.push_back(overwrite ? int(overwrite(5)) : -1);
            }
        };
        struct Case { const char* what; std::vector<Answer> queued; bool close; int answer; };
        const Case cases[] = {
            {"send, no answer", {}, false, 0},
            {"send, yes", {Answer::Yes}, false, 1},
            {"send, no", {Answer::No}, false, 0},
            {"close, no answer", {}, true, 0},
            {"close, yes", {Answer::Yes}, true, 1},
        };
        for (const Case& c : cases) {
            session.reset();
            session = std::make_unique<Session>();
            session->messages().SetScripted(true);
            auto host = std::make_shared<EditedHost>();
            QString error;
            QVERIFY2(session->Main([host](CpuLevel) { return host; }, &error), qPrintable(error));
            for (Answer a : c.queued) session->messages().QueueAnswer(a);
            if (c.close) session->CloseCanvas();
            else canvas().SendImage();
            QCOMPARE(host->answers, std::vector<int>{c.answer});
            QVERIFY2(session->messages().Log().last().contains("changed 5 pixels that the painting changed too"), c.what);
        }
    }

    // A host that names itself, has alpha and a selection, and a paint
    // colour: the windows' texts name it (and nothing internal), painting
    // starts in its colour, and the canvas shows its transparent pixels over
    // the checks and its unselected ones dimmed, leaving the planes as the
    // host gave them.
    void aHostIsShownAsItIs() {
        struct OtherHost : Host {
            int32_t width = 40;
            bool failing = false;
            ImageCover cover;
            ImageSize Size() override { return {width, 30}; }
            RgbPlanes TakeImage() override {
                if (failing) throw HostError("the host is busy");
                return {Plane(40, 30, 200), Plane(40, 30, 100), Plane(40, 30, 50)};
            }
            Plane Paper() override { return Plane(4, 4, 128); }
            void PutImage(const Plane&, const Plane&, const Plane&, const OverwriteQuestion&) override {
                if (failing) throw HostError("the host is busy");
            }
            HostNames Names() const override { return {"Hostapp", "The Hostapp"}; }
            const ImageCover* Cover() const override { return &cover; }
            std::optional<std::array<uint8_t, 3>> PaintColour() override { return std::array<uint8_t, 3>{10, 200, 30}; }
        };
        auto host = std::make_shared<OtherHost>();
        // Transparent left of x = 10, half transparent to x = 20; selected above y = 15.
        host->cover.alpha = Plane(40, 30, 255);
        host->cover.selection = Plane(40, 30, 0);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                host->cover.alpha(x, y) = x < 10 ? 0 : x < 20 ? 128 : 255;
                if (y < 15) host->cover.selection(x, y) = 255;
            }
        session.reset();
        session = std::make_unique<Session>();
        st = &session->state();
        session->messages().SetScripted(true);
        QString error;
        QVERIFY2(session->Main([host](CpuLevel) { return host; }, &error), qPrintable(error));

        QCOMPARE(session->tools()->kv_button3->toolTip(), QString("Get image from Hostapp"));
        QCOMPARE(session->tools()->kv_button4->toolTip(), QString("Send image to Hostapp"));
        QCOMPARE(st->PaintR, 10.0f);
        QCOMPARE(st->PaintG, 200.0f);
        QCOMPARE(st->PaintB, 30.0f);

        const QImage shown = canvas().WindowImage();
        auto check = [](int x, int y) { return ((x / kCheckSize + y / kCheckSize) & 1) ? kCheckDark : kCheckLight; };
        auto dim = [](int v) { return (v * 255 + 255) / 510; };
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const int a = x < 10 ? 0 : x < 20 ? 128 : 255;
                int want[3] = {200, 100, 50};
                for (int& c : want) c = (c * a + check(x, y) * (255 - a) + 127) / 255;
                if (y >= 15)
                    for (int& c : want) c = dim(c);
                QCOMPARE(shown.pixel(x, y) & 0xFFFFFF, qRgb(want[0], want[1], want[2]) & 0xFFFFFF);
            }
        QCOMPARE(int(st->ImageR(5, 5)), 200);  // the planes stay the host's

        // Every message names the host, and nothing of Quillon's inside.
        host->failing = true;
        canvas().GetImage();
        canvas().SendImage();
        host->failing = false;
        host->width = 41;
        session->messages().QueueAnswer(Answer::No);
        canvas().CloseEvent();
        const QStringList log = session->messages().Log();
        QVERIFY(log.size() >= 3);
        QVERIFY2(log.filter("Can't get the image from The Hostapp: the host is busy").size() == 1, qPrintable(log.join('\n')));
        QVERIFY2(log.filter("Can't send the image to The Hostapp: the host is busy").size() == 1, qPrintable(log.join('\n')));
        QVERIFY2(log.filter("Can't copy buffer back to The Hostapp because").size() == 1, qPrintable(log.join('\n')));
        for (const QString& line : log) QVERIFY2(!line.contains("Tarn"), qPrintable(line));
        host->width = 40;
        canvas().CloseEvent();
        QVERIFY(!session->CanvasOpen());
    }

    void closingWhenTheImageCannotBeSentAsks() {
        Open();
        session->host()->SetFailing(true);
        session->messages().QueueAnswer(Answer::No);
        canvas().CloseEvent();
        QVERIFY(session->CanvasOpen());
        QVERIFY(session->messages().Log().last().contains("Close anyway without saving?"));
        session->host()->SetFailing(false);
        canvas().CloseEvent();  // the host works again: saved, closed
        QVERIFY(!session->CanvasOpen());
        QCOMPARE(session->host()->saves(), 1);
    }

    void closingAPaintingKeptNowhereOffersSaveAs() {
        FileHost* host = OpenInteractive({});
        QVERIFY(host && host->WritesNowhere());
        Stroke({{10, 10}, {20, 20}, {30, 30}, {40, 40}, {50, 50}});
        const QString saveAs = QString::fromUtf8("Save as\u2026");
        // Cancel, then a cancelled file dialog: the canvas stays open.
        QCOMPARE(CloseAnswering({"Cancel"}), QStringList());
        QVERIFY(session->CanvasOpen());
        QCOMPARE(CloseAnswering({saveAs, ""}), QStringList());
        QVERIFY(session->CanvasOpen());
        QVERIFY(session->messages().Log().contains(title() + ": The painting has not been saved.\nSave it before closing?"));
        // A file chosen: the painting is written there and the canvas closes.
        const QString chosen = dir.filePath("chosen.png");
        QFile::remove(chosen);
        QCOMPARE(CloseAnswering({saveAs, chosen}), QStringList());
        QVERIFY(!session->CanvasOpen());
        QVERIFY(canvas().CloseProblem().isEmpty());
        const QImage saved(chosen);
        QCOMPARE(saved.size(), QSize(640, 480));
        QCOMPARE(qRed(saved.pixel(30, 30)), 0);
        QCOMPARE(qRed(saved.pixel(300, 300)), 255);

        // Closing without saving is a lost painting: the session says so.
        OpenInteractive({});
        Stroke({{10, 10}, {20, 20}, {30, 30}});
        QCOMPARE(CloseAnswering({"Close without saving"}), QStringList());
        QVERIFY(!session->CanvasOpen());
        QVERIFY(!canvas().CloseProblem().isEmpty());
        // Nothing painted: nothing asked.
        OpenInteractive({});
        const int asked = session->messages().Log().size();
        canvas().CloseEvent();
        QVERIFY(!session->CanvasOpen());
        QCOMPARE(session->messages().Log().size(), asked);
    }

    void closingWhenThePictureCannotBeWrittenOffersSaveAs() {
        Open();  // writes the picture
        const QString folder = dir.filePath("gone");
        QVERIFY(QDir().mkpath(folder));
        FileHostOptions o;
        o.image = imagePath;
        o.output = folder + "/out.png";
        QVERIFY(OpenInteractive(o));
        Stroke({{10, 10}, {20, 20}, {30, 30}, {40, 40}});
        QVERIFY(QDir(folder).removeRecursively());
        const QString elsewhere = dir.filePath("elsewhere.png");
        QFile::remove(elsewhere);
        QCOMPARE(CloseAnswering({QString::fromUtf8("Save as\u2026"), elsewhere}), QStringList());
        QVERIFY(!session->CanvasOpen());
        QVERIFY2(canvas().CloseProblem().isEmpty(), qPrintable(canvas().CloseProblem()));
        QVERIFY(session->messages().Log().filter("The painting could not be saved: cannot write").size() == 1);
        QCOMPARE(QImage(elsewhere).size(), QSize(80, 60));
        QCOMPARE(qRed(QImage(elsewhere).pixel(25, 25)), 0);
    }

    // Another program wrote the picture while it was painted on: asked
    // before it is overwritten, and left as it is unless the answer is yes.
    void closingOverAPictureChangedElsewhereAsks() {
        Open();
        FileHostOptions o;
        o.image = o.output = imagePath;
        FileHost* host = OpenInteractive(o);
        QVERIFY(host);
        session->messages().SetScripted(true);
        Stroke({{10, 10}, {20, 20}, {30, 30}, {40, 40}});
        QImage theirs(80, 60, QImage::Format_RGB32);
        theirs.fill(qRgb(9, 99, 199));
        QVERIFY(theirs.save(imagePath));
        canvas().CloseEvent();  // no answer: not overwritten, the canvas stays open
        QVERIFY(session->CanvasOpen());
        QVERIFY(session->messages().Log().filter("was changed by another program since it was opened.\n"
                                                 "Overwrite it with your painting?").size() == 1);
        QCOMPARE(QImage(imagePath).pixel(30, 30), qRgb(9, 99, 199));
        session->messages().QueueAnswer(Answer::Yes);
        canvas().CloseEvent();
        QVERIFY(!session->CanvasOpen());
        QVERIFY(canvas().CloseProblem().isEmpty());
        QCOMPARE(qRed(QImage(imagePath).pixel(30, 30)), 0);
        // Written by Quillon itself: no question the next time.
        QVERIFY(host->ChangedElsewhere().isEmpty());
    }

    void getImageOfAnotherSizeKeepsTheImage() {
        Open();
        QImage bigger(90, 70, QImage::Format_RGB32);
        bigger.fill(Qt::black);
        const QString other = dir.filePath("bigger2.png");
        QVERIFY(bigger.save(other));
        session->host()->LoadImage(other.toStdString());
        const Plane before = st->ImageR;
        canvas().GetImage();
        QCOMPARE(st->ImageR, before);
        QCOMPARE(UndoRecordCount(*st), size_t(0));
        QVERIFY(session->messages().Log().last().contains("size has changed"));
    }

    void getImageCanBeUndoneWhole() {
        Open();
        QImage same(80, 60, QImage::Format_RGB32);
        same.fill(qRgb(1, 2, 3));
        const QString other = dir.filePath("same.png");
        QVERIFY(same.save(other));
        const Plane before = st->ImageB;
        session->host()->LoadImage(other.toStdString());
        canvas().GetImage();
        QCOMPARE(int(st->ImageB(79, 59)), 3);
        QCOMPARE(st->PreviewB, st->ImageB);
        QCOMPARE(canvas().WindowImage().pixel(79, 59) & 0xFFFFFF, qRgb(1, 2, 3) & 0xFFFFFF);
        canvas().KeyPressEvent('u');
        QCOMPARE(st->ImageB, before);
    }

    void getPaperTakesTheNewTextureWithoutRedrawing() {
        Open();
        QImage grain(7, 5, QImage::Format_Grayscale8);
        grain.fill(200);
        const QString paper = dir.filePath("paper.png");
        QVERIFY(grain.save(paper));
        session->host()->LoadPaper(paper.toStdString());
        const QImage shown = canvas().WindowImage();
        canvas().MenuEvent("Get paper");
        QCOMPARE(st->PaperWidth, 7);
        QCOMPARE(st->PaperHeight, 5);
        QCOMPARE(int(st->PaperTexture(6, 4)), 200);
        QCOMPARE(canvas().WindowImage(), shown);
        QCOMPARE(UndoRecordCount(*st), size_t(0));
    }
};

QTEST_MAIN(CanvasTest)
#include "canvas_test.moc"
