// The pen tablet as a real one reaches the canvas: tablet and proximity
// events handed to Qt's window-system interface, as a platform plugin hands
// them on (xcb, Wayland), with the mouse events Qt makes of them. Runs on any
// platform (`-platform offscreen|xcb|wayland`).
#include <QPointingDevice>
#include <QTemporaryDir>
#include <QtTest>
#include <qpa/qwindowsysteminterface.h>

#include <cmath>
#include <memory>

#include "app/journal.h"
#include "app/recovery.h"
#include "app/session.h"
#include "host/file/file_host.h"
#include "ui/canvas/canvas_window.h"
#include "ui/message_box.h"
#include "ui/tablet/tablet.h"
#include "ui/window_hints.h"

using namespace quillon;

class RealTabletTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> session_;
    PaintState* st_ = nullptr;
    QPointingDevice* pen_ = nullptr;
    QPointingDevice* eraser_ = nullptr;

    Form1& canvas() { return *session_->canvas(); }
    QWindow* window() { return canvas().windowHandle(); }

    // Owned by the test, so that nothing is left for the leak checker.
    QPointingDevice* Stylus(QPointingDevice::PointerType type, qint64 id) {
        return new QPointingDevice(type == QPointingDevice::PointerType::Eraser ? "test eraser" : "test pen", id,
                                   QInputDevice::DeviceType::Stylus, type,
                                   QInputDevice::Capability::Position | QInputDevice::Capability::Pressure |
                                       QInputDevice::Capability::XTilt | QInputDevice::Capability::YTilt,
                                   1, 3, QString(), QPointingDeviceUniqueId::fromNumericId(id), this);
    }

    // A tablet event at client pixel (x, y) of the canvas. The global
    // position is what a platform may report: on Wayland, anything.
    void Tablet(const QPointingDevice* device, Qt::MouseButtons buttons, qreal x, qreal y, qreal pressure,
                QPointF globalShift = {}) {
        const QPointF local = QPointF(canvas().Client()->mapTo(&canvas(), QPoint(0, 0))) + QPointF(x, y);
        const QPointF global = window()->mapToGlobal(local) + globalShift;
        QWindowSystemInterface::handleTabletEvent(window(), device, local, global, buttons, pressure, 0, 0, 0, 0, 0);
        // The pointer follows the pen, as the window system moves it (an X
        // server's core events; Qt makes them itself from a Wayland pen).
        const QEvent::Type type = buttons == held_ ? QEvent::MouseMove
                                  : buttons ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease;
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QWindowSystemInterface::handleMouseEvent(window(), local, global, buttons, button, type);
        held_ = buttons;
    }
    Qt::MouseButtons held_;
    void Proximity(const QPointingDevice* device, bool near) {
        QWindowSystemInterface::handleTabletEnterLeaveProximityEvent(window(), device, near);
    }

private slots:
    void initTestCase() {
        QWindowSystemInterface::setSynchronousWindowSystemEvents(true);
        pen_ = Stylus(QPointingDevice::PointerType::Pen, 501);
        eraser_ = Stylus(QPointingDevice::PointerType::Eraser, 502);
        QWindowSystemInterface::registerInputDevice(pen_);
        QWindowSystemInterface::registerInputDevice(eraser_);
    }

    void init() {
        session_ = std::make_unique<Session>();
        session_->messages().SetScripted(true);
        QString error;
        QVERIFY2(session_->Main(FileHosting(FileHostOptions{}), &error), qPrintable(error));
        st_ = &session_->state();
        QVERIFY(QTest::qWaitForWindowExposed(&canvas()));
        QCOMPARE(st_->TabletReady, kTrue);  // the stylus listed opens the system's tablet
    }
    void cleanup() { session_.reset(); }

    // Near, pressed, dragged with rising pressure, released, gone: the
    // stroke's points are the pen's, at its pressure.
    void penStroke() {
        Proximity(pen_, true);
        QCOMPARE(st_->PenInProximity, kTrue);
        Tablet(pen_, Qt::NoButton, 40, 50, 0);
        Tablet(pen_, Qt::LeftButton, 40, 50, 0.25);
        QVERIFY(st_->Stroking);
        QVERIFY(std::fabs(st_->StrokePoints[0][0] - 39.5f) <= 0.06f);
        QVERIFY(std::fabs(st_->StrokePoints[0][1] - 49.5f) <= 0.06f);
        QVERIFY(std::fabs(st_->StrokePoints[0][2] - 0.25f) <= 0.002f);
        const struct { qreal x, y, pressure; } moves[] = {{60, 55, 0.5}, {80, 60, 0.75}, {100, 62, 1.0}};
        for (const auto& m : moves) Tablet(pen_, Qt::LeftButton, m.x, m.y, m.pressure);
        QVERIFY(std::fabs(st_->PenPressure - 1.0f) <= 0.002f);
        Tablet(pen_, Qt::NoButton, 110, 64, 0);
        QVERIFY(!st_->Stroking);
        QVERIFY(!st_->UndoStack.empty());
        QVERIFY(st_->ImageR(70, 57) < 128);  // black paint along the drag
        Proximity(pen_, false);
        QCOMPARE(st_->PenInProximity, kFalse);
    }

    // The eraser end paints white on a dark picture.
    void eraserPaintsWhite() {
        st_->ImageR.fill(40);
        st_->ImageG.fill(40);
        st_->ImageB.fill(40);
        st_->BrushSize = 4;
        Proximity(eraser_, true);
        Tablet(eraser_, Qt::LeftButton, 30, 30, 1.0);
        QVERIFY(st_->PenAltitude < 0);
        for (int x = 40; x <= 90; x += 10) Tablet(eraser_, Qt::LeftButton, x, 30, 1.0);
        Tablet(eraser_, Qt::NoButton, 95, 30, 0);
        QCOMPARE(int(st_->ImageR(60, 30)), 255);
        QCOMPARE(int(st_->ImageB(60, 30)), 255);
        Proximity(eraser_, false);
    }

    // Where the window is, and what global position the platform reports,
    // change nothing: the pen is where it is in the window.
    void mappingIgnoresTheWindowsPlace_data() {
        QTest::addColumn<QPoint>("place");
        QTest::addColumn<QPointF>("globalShift");
        QTest::newRow("at the origin") << QPoint(0, 0) << QPointF();
        QTest::newRow("moved") << QPoint(137, 91) << QPointF();
        QTest::newRow("global positions unlike the window's") << QPoint(20, 30) << QPointF(-400, 250);
    }
    void mappingIgnoresTheWindowsPlace() {
        QFETCH(QPoint, place);
        QFETCH(QPointF, globalShift);
        // Offscreen and X11 move the window; Wayland leaves it to the compositor.
        canvas().MoveClientTo(place.x(), place.y());
        Proximity(pen_, true);
        Tablet(pen_, Qt::NoButton, 123, 77, 0.5, globalShift);
        QVERIFY2(std::fabs(st_->PenX - 122.5f) <= 0.06f, qPrintable(QString::number(st_->PenX)));
        QVERIFY2(std::fabs(st_->PenY - 76.5f) <= 0.06f, qPrintable(QString::number(st_->PenY)));
        QVERIFY(std::fabs(st_->PenPressure - 0.5f) <= 0.002f);
        Proximity(pen_, false);
    }

    // A session killed after two pen strokes, the window moved between them
    // by the user: its journal replays to the same pixels, at the
    // pen's pressure and where the pen was, wherever the new canvas is.
    void journalRecoversThePen() {
        QTemporaryDir dir;
        const QString name = BlankCanvasName(dir.filePath("out.png"));
        canvas().MoveClientTo(137, 91);
        QJsonObject header;
        header["picture"] = name;
        AddWindowFacts(*session_, header);
        {
            Journal journal;
            QString why;
            QVERIFY2(journal.Start(dir.filePath("state"), header, {}, &why), qPrintable(why));
            session_->Listen(&journal);
            Proximity(pen_, true);
            Tablet(pen_, Qt::LeftButton, 30.3, 40.6, 0.1);
            for (int i = 1; i <= 12; ++i) Tablet(pen_, Qt::LeftButton, 30.3 + 9 * i, 40.6 + 3 * i, 0.1 + 0.07 * i);
            Tablet(pen_, Qt::NoButton, 140, 80, 0);
            // The user drags the window (a Wayland compositor moves it
            // without telling: there the place stays as Qt believes it).
            if (!CompositorPlacesWindows()) {
                const QPoint moved = canvas().ClientToScreen(QPoint(0, 0)) + QPoint(55, 23);
                canvas().move(canvas().pos() + QPoint(55, 23));
                QTRY_COMPARE(canvas().ClientToScreen(QPoint(0, 0)), moved);
            }
            Tablet(pen_, Qt::LeftButton, 60, 120, 0.9);
            for (int i = 1; i <= 10; ++i) Tablet(pen_, Qt::LeftButton, 60 + 7.5 * i, 120 - 5 * i, 0.9 - 0.08 * i);
            Tablet(pen_, Qt::NoButton, 140, 70, 0);
            Proximity(pen_, false);
            session_->StopListening(&journal);
            journal.Sync(true);
        }  // not removed: as if killed
        std::vector<FoundJournal> found = FindJournals(dir.filePath("state"), name);
        QCOMPARE(found.size(), size_t(1));

        Session recovered;
        recovered.messages().SetScripted(true);
        const std::optional<SimulatedTablet> standIn = JournalledTablet(found[0].header);
        QVERIFY(standIn);
        recovered.StandInTablet(*standIn);
        QString error;
        QVERIFY2(recovered.Main(FileHosting(FileHostOptions{}), &error), qPrintable(error));
        recovered.canvas()->MoveClientTo(10, 20);
        qsizetype events = 0;
        QVERIFY2(ReplayJournal(recovered, found[0], &events, &error), qPrintable(error));
        const PaintState& a = *st_;
        const PaintState& b = recovered.state();
        QVERIFY(a.ImageR(90, 60) < 200);  // painted
        QVERIFY(a.ImageR == b.ImageR && a.ImageG == b.ImageG && a.ImageB == b.ImageB);
        QCOMPARE(b.UndoStack.size(), a.UndoStack.size());
        // The system's tablet takes over again, the pen away from it.
        QCOMPARE(b.TabletReady, kTrue);
        QCOMPARE(b.PenInProximity, kFalse);
        QVERIFY(recovered.canvas()->Tablet() != nullptr);
    }
};

QTEST_MAIN(RealTabletTest)
#include "real_tablet_test.moc"
