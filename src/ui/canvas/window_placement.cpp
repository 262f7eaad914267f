#include "ui/canvas/window_placement.h"

#include <QLayout>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <limits>
#include <utility>

#include "ui/window_hints.h"

namespace quillon {

WindowPlacement::WindowPlacement(QWidget& window, QWidget& client, std::function<void()> clientSized)
    : window_(window), client_(client), clientSized_(std::move(clientSized)) {}

void WindowPlacement::SetClientSize(int w, int h) {
    w = std::max(w, 1);
    h = std::max(h, 1);
    requestedClientSize_ = QSize(w, h);
    if (window_.layout()) window_.layout()->activate();
    resizing_ = true;
    window_.resize(window_.width() - client_.width() + w, window_.height() - client_.height() + h);
    if (window_.layout()) window_.layout()->activate();
    // Where the window system keeps the frame from growing (offscreen), the
    // client still takes the requested size.
    if (client_.size() != QSize(w, h)) client_.resize(w, h);
    resizing_ = false;
    if (clientSized_) clientSized_();
}

bool WindowPlacement::TakeUserResize() {
    if (resizing_ || client_.size() == requestedClientSize_) return false;
    requestedClientSize_ = client_.size();
    return true;
}

void WindowPlacement::SizeClientToImage(int imageWidth, int imageHeight) {
    const QSize room = ClientRoomOnScreen();
    SetClientSize(std::min(imageWidth, room.width()), std::min(imageHeight, room.height()));
}

QSize WindowPlacement::ClientRoomOnScreen() const {
    const QScreen* s = window_.screen();
    if (!s) return {std::numeric_limits<int>::max(), std::numeric_limits<int>::max()};
    // The frame's own share: caption, borders and menu bar. Before the
    // window manager has framed the window only the menu bar is known.
    if (window_.layout()) window_.layout()->activate();
    const QSize extra = window_.frameGeometry().size() - client_.size();
    const QRect avail = s->availableGeometry();
    return {std::max(1, avail.width() - extra.width()), std::max(1, avail.height() - extra.height())};
}

// Once the frame is known: a frame that still reaches past the available
// area is shrunk to it and moved inside.
void WindowPlacement::KeepFrameOnScreen(bool mayMove) {
    const QScreen* s = window_.screen();
    if (!s) return;
    const QRect avail = s->availableGeometry();
    if (avail.contains(window_.frameGeometry())) return;
    const QSize room = ClientRoomOnScreen();
    if (client_.width() > room.width() || client_.height() > room.height()) {
        ++frameCorrections_;
        SetClientSize(std::min(client_.width(), room.width()), std::min(client_.height(), room.height()));
    }
    if (!mayMove || CompositorPlacesWindows()) return;
    const QRect f = window_.frameGeometry();
    const QPoint inside(std::clamp(f.left(), avail.left(), std::max(avail.left(), avail.right() + 1 - f.width())),
                        std::clamp(f.top(), avail.top(), std::max(avail.top(), avail.bottom() + 1 - f.height())));
    if (inside != f.topLeft()) {
        ++frameCorrections_;
        moving_ = true;
        window_.move(inside);
        moving_ = false;
    }
}

bool WindowPlacement::MoveClientTo(int screenX, int screenY) {
    const QPoint target(screenX, screenY);
    EndFirstPlacement();  // placed on purpose: no correction follows
    if (CompositorPlacesWindows()) return false;
    moving_ = true;
    // A platform may add the frame to the asked position or keep the frame
    // from leaving the screen; one correction takes up a constant offset.
    for (int attempt = 0; attempt < 3 && client_.mapToGlobal(QPoint(0, 0)) != target; ++attempt)
        window_.move(window_.pos() + target - client_.mapToGlobal(QPoint(0, 0)));
    moving_ = false;
    return client_.mapToGlobal(QPoint(0, 0)) == target;
}

bool WindowPlacement::FirstExposure() {
    if (placed_) return false;
    placed_ = true;
    // A window placed on purpose (a played session, a `window` line) stays
    // where it was put, whenever its first exposure comes.
    if (settling_) KeepFrameOnScreen(true);
    return true;
}

void WindowPlacement::FrameMoved() {
    if (settling_ && placed_ && frameCorrections_ < 4) KeepFrameOnScreen(true);
}

}  // namespace quillon
