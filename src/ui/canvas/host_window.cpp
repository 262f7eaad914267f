#include "ui/canvas/host_window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace quillon {

std::unique_ptr<QWindow> BelongToHostWindow(QWidget& window, uint64_t native) {
    if (native == 0 || QGuiApplication::platformName() != "xcb") return nullptr;
    std::unique_ptr<QWindow> host(QWindow::fromWinId(WId(native)));
    if (!host) return nullptr;
    window.winId();  // the native window, to make transient
    QWindow* own = window.windowHandle();
    if (!own) return nullptr;
    own->setTransientParent(host.get());

    // The host's window on the screen: a foreign window's own geometry is
    // relative to the frame the window manager put around it.
    const QRect over(host->mapToGlobal(QPoint(0, 0)), host->geometry().size());
    QRect placed(QPoint(0, 0), window.size());
    placed.moveCenter(over.center());
    QScreen* screen = QGuiApplication::screenAt(over.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        placed.moveLeft(std::max(area.left(), std::min(placed.left(), area.right() + 1 - placed.width())));
        placed.moveTop(std::max(area.top(), std::min(placed.top(), area.bottom() + 1 - placed.height())));
    }
    window.move(placed.topLeft());
    return host;
}

}  // namespace quillon
