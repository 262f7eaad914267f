#include "ui/saving_window.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <exception>
#include <thread>

namespace quillon {

void RunWhileSaving(QWidget* parent, const QString& file, const std::function<void()>& work, int showAfterMs) {
    QDialog window(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    window.setObjectName("savingWindow");
    window.setWindowTitle(QApplication::applicationName().isEmpty() ? QString("Saving")
                                                                     : QApplication::applicationName());
    window.setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(QString("Saving %1…").arg(QFileInfo(file).fileName()), &window);
    label->setToolTip(file);
    auto* bar = new QProgressBar(&window);
    bar->setRange(0, 0);  // busy: how far the encoder is can't be told
    bar->setTextVisible(false);
    layout->addWidget(label);
    layout->addWidget(bar);

    QEventLoop loop;
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    QTimer later;
    later.setSingleShot(true);
    QObject::connect(&later, &QTimer::timeout, &window, [&] {
        if (!done) window.show();
    });
    later.start(showAfterMs);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        // Handled by the loop below: posted events wait until it runs.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // Window-system events still draw the windows; input (and a request to
    // close a window) waits for the end of the write.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    later.stop();
    window.hide();
    QApplication::restoreOverrideCursor();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace quillon
