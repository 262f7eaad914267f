/*
 * Marks the tool window, through Qt's own XCB connection, as a titled palette that can only be
 * moved, and tells whether a Wayland compositor places windows itself.
 */
#include "ui/window_hints.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#ifdef QUILLON_X11
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#endif

namespace quillon {

#ifdef QUILLON_X11
namespace {

// Interns the atom with a blocking round trip; a failed request yields XCB_ATOM_NONE, and the
// reply is freed either way.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return atom;
}

}  // namespace
#endif

void SetToolPaletteHints(QWidget* window) {
#ifdef QUILLON_X11
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return;
    xcb_connection_t* c = x11->connection();
    // The window's own handle: QWidget::winId() would mark the widget native.
    if (!window->windowHandle()) return;
    const xcb_window_t id = xcb_window_t(window->windowHandle()->winId());

    // Motif hints: flags (functions, decorations), functions, decorations,
    // input mode, status.
    enum : uint32_t { kFunctions = 1, kDecorations = 2, kFuncMove = 4, kDecorBorder = 2, kDecorTitle = 8 };
    // The flags word says that the functions and decorations words count, so moving is the only
    // function left and only a border and a title are drawn.
    const uint32_t motif[5] = {kFunctions | kDecorations, kFuncMove, kDecorBorder | kDecorTitle, 0, 0};
    const xcb_atom_t motifAtom = Atom(c, "_MOTIF_WM_HINTS");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, motifAtom, motifAtom, 32, 5, motif);

    // Window managers take the first type in the list that they know, so utility is the fallback
    // for those without the toolbar type.
    const xcb_atom_t types[2] = {Atom(c, "_NET_WM_WINDOW_TYPE_TOOLBAR"), Atom(c, "_NET_WM_WINDOW_TYPE_UTILITY")};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, Atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 2, types);
    xcb_flush(c);
#else
    (void)window;
#endif
}

bool CompositorPlacesWindows() { return QGuiApplication::platformName().startsWith("wayland"); }

}  // namespace quillon
