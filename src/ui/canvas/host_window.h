// The host's own window that shows the image, for a window of ours to
// belong to, as the host's own dialogs do. Only on X11, where a native
// window id can be shared; elsewhere, or for window 0, these do nothing.
#pragma once

#include <cstdint>

class QWidget;

namespace quillon {

// Places WINDOW (top-level, not yet shown) centred over the host's native
// window NATIVE, inside the screen's available area. False when there is
// no such window.
bool PlaceOverHostWindow(QWidget& window, uint64_t native);

// Makes the shown WINDOW transient for NATIVE, so that the window manager
// keeps it with that window and above it.
void MakeTransientFor(QWidget& window, uint64_t native);

}  // namespace quillon
