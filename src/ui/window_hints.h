// What a window manager is told about the tool window beyond Qt's own flags.
#pragma once

class QWidget;

namespace quillon {

// A title bar and border only: no minimise, maximise or close function, and
// the window type of a torn-off tool palette (window managers that keep a
// minimise box on utility windows drop it there). Needs the native window;
// call before the window is first shown. Does nothing off X11.
void SetToolPaletteHints(QWidget* window);

// Whether the window system places windows itself and tells a program
// nothing of where (Wayland): moving a window there does nothing, so
// Quillon asks for no place and corrects none.
bool CompositorPlacesWindows();

}  // namespace quillon
