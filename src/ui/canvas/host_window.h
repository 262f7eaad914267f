// The host's own window that shows the image, for a window of ours to
// belong to, as the host's own dialogs do.
#pragma once

#include <cstdint>
#include <memory>

class QWidget;
class QWindow;

namespace quillon {

// Makes WINDOW (a top-level window, not yet shown) transient for the host's
// native window NATIVE, so that the window manager keeps it with that window
// and above it, and places it centred over that window, inside the screen's
// available area. Only on X11, where a native window id can be shared;
// elsewhere, or with NATIVE 0, it does nothing. Returns the host's window,
// to be kept while WINDOW lives; null when WINDOW belongs to none.
std::unique_ptr<QWindow> BelongToHostWindow(QWidget& window, uint64_t native);

}  // namespace quillon
