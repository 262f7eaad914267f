// Where the canvas window lies on the screen and how large its client area
// is: the client sized to the image as far as the screen allows, the frame
// kept inside the available area while the window manager first places and
// frames it, and the client origin put exactly where a script asks.
#pragma once

#include <QPoint>
#include <QSize>

#include <functional>

class QWidget;

namespace quillon {

class WindowPlacement {
public:
    // The window and its client area; clientSized runs after each resize of
    // ours, once the client has its new size.
    WindowPlacement(QWidget& window, QWidget& client, std::function<void()> clientSized);

    // Makes the client w x h (at least 1 x 1) by resizing the frame around it.
    void SetClientSize(int w, int h);
    // The image size, as far as the screen's available area allows: the user
    // pans or fits the view to reach the rest.
    void SizeClientToImage(int imageWidth, int imageHeight);
    // The largest client that keeps the whole frame inside the screen's
    // available area.
    QSize ClientRoomOnScreen() const;
    // Shrinks the client to the room the screen leaves; moves the frame
    // inside the available area too when mayMove (the window manager has
    // placed it: before that its position is only Qt's guess), except where
    // the compositor places windows itself.
    void KeepFrameOnScreen(bool mayMove);
    // Places the client origin exactly at (screenX, screenY); false when the
    // window system puts it elsewhere, or places windows itself (Wayland:
    // nothing is asked then). Ends the first placement.
    bool MoveClientTo(int screenX, int screenY);

    // The first placement lasts from the load until the user first acts (or
    // the window is placed on purpose): meanwhile the frame is kept inside
    // the available area as the window manager places and frames it.
    void BeginFirstPlacement() { settling_ = true; }
    bool FirstPlacement() const { return settling_ && placed_; }
    void EndFirstPlacement() { settling_ = false; }
    // The window is exposed; true at the first exposure, which comes after
    // the window manager has placed and framed it: the frame is then kept
    // on the screen.
    bool FirstExposure();
    // The frame moved or was resized: during the first placement it is
    // brought back inside the available area, a few times at most.
    void FrameMoved();

    // Whether a move or resize under way is ours rather than the user's.
    bool Moving() const { return moving_; }
    bool Resizing() const { return resizing_; }
    // A client resize that is neither ours nor the size last asked for is
    // the user's: true, and that size counts as asked for from now on.
    bool TakeUserResize();

private:
    QWidget& window_;
    QWidget& client_;
    std::function<void()> clientSized_;
    bool placed_ = false;  // the first exposure has been seen
    bool settling_ = false;
    int frameCorrections_ = 0;  // a window manager may refuse a place
    bool moving_ = false;
    bool resizing_ = false;
    QSize requestedClientSize_;
};

}  // namespace quillon
