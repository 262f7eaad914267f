// The pen tablet through the canvas window: opening, packets, proximity,
// pen substitution, the pressure reset and the inverted pen.
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "app/session.h"
#include "engine/brush/tables.h"
#include "engine/undo/undo.h"
#include "host/file/file_host.h"
#include "ui/canvas/canvas_window.h"
#include "ui/message_box.h"
#include "ui/tablet/tablet.h"

using namespace quillon;

class TabletTest : public QObject {
    Q_OBJECT

    PaintState* st = nullptr;  // the session's
    std::unique_ptr<Session> session;

    // Builds a fresh session. When asked, it adds a simulated 10240 x 7680 tablet over a 1024 x
    // 768 screen, which gives ten tablet units per pixel. The old session is destroyed first, so
    // two never exist at once. The client is moved to the screen origin so that Pen's arithmetic
    // holds.
    void Open(bool withTablet) {
        session.reset();
        session = std::make_unique<Session>();
        st = &session->state();
        session->messages().SetScripted(true);
        if (withTablet) {
            SimulatedTablet t;
            t.extentX = 10240;
            t.extentY = 7680;
            t.maxPressure = 1000;
            t.screen = QSize(1024, 768);
            session->SimulateTablet(t);
        }
        QString error;
        QVERIFY2(session->Main(FileHosting(FileHostOptions{}), &error), qPrintable(error));
        canvas().MoveClientTo(0, 0);
    }
    Form1& canvas() { return *session->canvas(); }
    // A packet that puts the pen at client pixel (x, y) with the window at the
    // screen's origin: ten tablet units a pixel, y upward.
    void Pen(float x, float y, int pressure, int altitude = 450) {
        // For (40, 50): x = round(40.5 x 10) = 405 and y = round((768 - 50 - 0.5) x 10) = 7175.
        // The mapping takes the half pixel off again, which gives back exactly 40 and 50.
        canvas().Tablet()->DeliverPacket(int(std::lround((x + 0.5) * 10)), int(std::lround((768 - y - 0.5) * 10)),
                                       pressure, altitude);
    }

private slots:
    void cleanup() {
        session.reset();
        st = nullptr;
    }

    void withoutATabletTheMousePaintsAtFullPressure() {
        Open(false);
        QCOMPARE(st->TabletReady, kFalse);
        QCOMPARE(st->PenPressure, 1.0f);
        // With no tablet, the pointer's own position is used and the stroke's third value, the
        // pressure, stays at 1.
        canvas().PointerEvent('d', 1, 0, 30, 40);
        QCOMPARE(st->StrokePoints[0][0], 30.0f);
        QCOMPARE(st->StrokePoints[0][2], 1.0f);
    }

    void openingReadsTheExtents() {
        Open(true);
        QCOMPARE(st->TabletReady, kTrue);
        QCOMPARE(st->TabletExtX, 10240);
        QCOMPARE(st->TabletExtY, 7680);
        QCOMPARE(st->PenInProximity, kFalse);
        QVERIFY(canvas().Tablet()->Active());
        QVERIFY(canvas().Tablet()->CurrentContext().ContextEnabled);
    }

    void packetsFollowTheWindow() {
        Open(true);
        canvas().MoveClientTo(100, 50);
        canvas().Tablet()->DeliverPacket(5120, 3840, 500, 300);
        // 5120 / 10240 x 1024 = 512, and taking off the client's 100 and half a pixel gives 411.5.
        // After the move to (140, 20), the same packet gives 512 - 140.5 = 371.5 and 384 - 20.5 =
        // 363.5.
        QCOMPARE(st->PenX, 411.5f);
        QCOMPARE(st->PenY, 333.5f);
        QCOMPARE(st->PenPressure, 0.5f);
        QCOMPARE(st->PenAltitude, 300.0f);
        canvas().MoveClientTo(140, 20);
        canvas().Tablet()->DeliverPacket(5120, 3840, 1000, 300);
        QCOMPARE(st->PenX, 371.5f);
        QCOMPARE(st->PenY, 363.5f);
        QCOMPARE(st->PenPressure, 1.0f);
    }

    void proximity() {
        Open(true);
        canvas().Tablet()->DeliverProximity(-1);
        QCOMPARE(st->PenInProximity, kTrue);
        canvas().Tablet()->DeliverProximity(1);
        QCOMPARE(st->PenInProximity, kTrue);
        canvas().Tablet()->DeliverProximity(0);
        QCOMPARE(st->PenInProximity, kFalse);
    }

    void thePenReplacesThePointerInAllThreeHandlers() {
        Open(true);
        canvas().Tablet()->DeliverProximity(-1);
        // Once the pen is near, the pointer's (5, 5) is ignored. Down, move and up all take the
        // last packet's position, and pressure 300 of 1000 becomes 0.3.
        Pen(40, 50, 300);
        canvas().PointerEvent('d', 1, 0, 5, 5);
        QCOMPARE(st->DownX, 40.0f);
        QCOMPARE(st->StrokePoints[0][0], 40.0f);
        QCOMPARE(st->StrokePoints[0][1], 50.0f);
        QCOMPARE(st->StrokePoints[0][2], 0.3f);
        Pen(60, 55, 600);
        canvas().PointerEvent('m', 1, 0, 5, 5);
        QCOMPARE(st->StrokePoints[1][0], 60.0f);
        QCOMPARE(st->StrokePoints[1][2], 0.6f);
        Pen(80, 60, 900);
        canvas().PointerEvent('u', 1, 0, 5, 5);
        QCOMPARE(st->StrokePoints[2][0], 80.0f);
        QCOMPARE(st->StrokePoints[2][1], 60.0f);
    }

    void aPressWithThePenAwayResetsThePressure() {
        Open(true);
        Pen(40, 50, 200);  // a packet without proximity: stored, not used
        QCOMPARE(st->PenPressure, 0.2f);
        // A press while the pen is not near puts the stored 0.2 back to full pressure and uses the
        // pointer's (10, 12).
        canvas().PointerEvent('d', 1, 0, 10, 12);
        QCOMPARE(st->PenPressure, 1.0f);
        QCOMPARE(st->StrokePoints[0][0], 10.0f);
        QCOMPARE(st->StrokePoints[0][2], 1.0f);
    }

    void theInvertedPenPaintsWhiteInEveryMode() {
        Open(true);
        canvas().Tablet()->DeliverProximity(-1);
        // Each mode strokes its own row, twenty pixels below the last with brush size 4, from x 20
        // to 110, and the pixel at x 60 is read. With the negative altitude, mode 0 must paint 255
        // and the other modes must paint BlendTable's mix of 255 over the grey 60.
        for (int mode = 0; mode <= 10; ++mode) {
            st->ImageR.fill(60);
            st->ImageG.fill(60);
            st->ImageB.fill(60);
            st->BlendMode = mode;
            st->BrushSize = 4;
            const float y = 20.0f + mode * 20;
            Pen(20, y, 1000, -450);
            canvas().PointerEvent('d', 1, 0, 0, 0);
            for (float x : {40.0f, 60.0f, 80.0f, 100.0f}) {
                Pen(x, y, 1000, -450);
                canvas().PointerEvent('m', 1, 0, 0, 0);
            }
            Pen(110, y, 1000, -450);
            canvas().PointerEvent('u', 1, 0, 0, 0);
            const int expected = mode == 0 ? 255 : st->BlendTable(255, 60, mode - 1);
            QCOMPARE(int(st->ImageR(60, int(y))), expected);
            QCOMPARE(int(st->ImageB(60, int(y))), expected);
        }
    }

    void closingDisablesTheContext() {
        Open(true);
        // The tablet pointer is taken before closing so a packet can still be delivered
        // afterwards, and that packet must leave PenX unchanged.
        CTablet* t = canvas().Tablet();
        session->CloseCanvas();
        QVERIFY(!session->CanvasOpen());
        const float x = st->PenX;
        t->DeliverPacket(100, 100, 10, 0);
        QCOMPARE(st->PenX, x);
        QVERIFY(!t->Active());
    }
};

QTEST_MAIN(TabletTest)
#include "tablet_test.moc"
