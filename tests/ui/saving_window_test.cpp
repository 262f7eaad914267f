// A write-back never looks frozen: the work runs on another thread while
// the event loop goes on, a long one shows a window naming the file, and
// what the work throws reaches the caller.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "ui/saving_window.h"

using quillon::RunWhileSaving;

namespace {

// The saving window on screen, if one is.
QDialog* SavingWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "savingWindow" && w->isVisible()) return qobject_cast<QDialog*>(w);
    return nullptr;
}

}  // namespace

class SavingWindowTest : public QObject {
    Q_OBJECT

private slots:
    // While a slow write runs, timers fire and the window names the file;
    // the write's end takes the window away.
    void aLongWriteShowsItIsSaving() {
        struct Case {
            const char* file;
            const char* shown;
        };
        const Case cases[] = {{"/tmp/pictures/harbour.png", "Saving harbour.png"},
                              {"relative/Zoë's photo.jpg", "Saving Zoë's photo.jpg"}};
        for (const Case& c : cases) {
            QWidget canvas;
            canvas.show();
            std::atomic<bool> release{false}, ran{false};
            std::thread::id workThread;
            int ticks = 0;
            QString seen;
            bool modal = false;
            QTimer watch;
            QObject::connect(&watch, &QTimer::timeout, [&] {
                ++ticks;
                if (QDialog* w = SavingWindow()) {
                    for (QLabel* l : w->findChildren<QLabel*>()) seen += l->text();
                    modal = w->isModal();
                    release = true;
                }
            });
            watch.start(5);
            RunWhileSaving(&canvas, QString::fromUtf8(c.file), [&] {
                workThread = std::this_thread::get_id();
                while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                ran = true;
            }, 40);
            watch.stop();
            QVERIFY(ran);
            QVERIFY(workThread != std::this_thread::get_id());
            QVERIFY2(seen.contains(QString::fromUtf8(c.shown)), qPrintable(seen));
            QVERIFY(ticks > 0);
            QVERIFY(modal);
            QVERIFY(!SavingWindow());
            QVERIFY(!QApplication::overrideCursor());
        }
    }

    // A failed write reaches the caller as it was thrown, and leaves no
    // window or busy pointer behind.
    void aFailureReachesTheCaller() {
        QWidget canvas;
        bool caught = false;
        try {
            RunWhileSaving(&canvas, "x.png", [] { throw std::runtime_error("the disk is full"); });
        } catch (const std::runtime_error& e) {
            caught = QString(e.what()) == "the disk is full";
        }
        QVERIFY(caught);
        QVERIFY(!SavingWindow());
        QVERIFY(!QApplication::overrideCursor());
    }
};

QTEST_MAIN(SavingWindowTest)
#include "saving_window_test.moc"
