#include "ui/canvas/host_window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

#ifdef QUILLON_X11
#include <xcb/xcb.h>
#endif

namespace quillon {

#ifdef QUILLON_X11
namespace {

xcb_connection_t* X11Connection() {
    if (QGuiApplication::platformName() != "xcb") return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

}  // namespace
#endif

bool PlaceOverHostWindow(QWidget& window, uint64_t native) {
#ifdef QUILLON_X11
    xcb_connection_t* c = native ? X11Connection() : nullptr;
    if (!c) return false;
    const xcb_window_t host = xcb_window_t(native);
    // The host's window on the screen: its own position is relative to the
    // frame a window manager put around it.
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, host), nullptr);
    if (!g) return false;
    xcb_translate_coordinates_reply_t* t =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, host, g->root, 0, 0), nullptr);
    const QRect over = t ? QRect(t->dst_x, t->dst_y, g->width, g->height) : QRect();
    std::free(t);
    std::free(g);
    if (over.isEmpty()) return false;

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
    return true;
#else
    (void)window, (void)native;
    return false;
#endif
}

void MakeTransientFor(QWidget& window, uint64_t native) {
#ifdef QUILLON_X11
    xcb_connection_t* c = native ? X11Connection() : nullptr;
    if (!c) return;
    // Qt writes WM_TRANSIENT_FOR only for its dialog and tool types, and
    // clears it as it maps any other: the canvas is a main window, so the
    // property is set once it is shown; window managers follow the change.
    const xcb_window_t parent = xcb_window_t(native);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window.winId()), XCB_ATOM_WM_TRANSIENT_FOR,
                        XCB_ATOM_WINDOW, 32, 1, &parent);
    xcb_flush(c);
#else
    (void)window, (void)native;
#endif
}

}  // namespace quillon
