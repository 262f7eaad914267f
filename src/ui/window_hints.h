// What a window manager is told about the tool window beyond Qt's own flags.
#pragma once

class QWidget;

namespace quillon {

// A title bar and border only: no minimise, maximise or close function, and
// the window type of a torn-off tool palette (window managers that keep a
// minimise box on utility windows drop it there). Needs the native window;
// call before the window is first shown. Does nothing off X11.
void SetToolPaletteHints(QWidget* window);

}  // namespace quillon
