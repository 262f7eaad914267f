#include "ui/canvas/canvas_window.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QWheelEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "ui/event_log.h"
#include "ui/message_box.h"
#include "host/image_exchange.h"
#include "host/tarn_link.h"
#include "engine/core/numeric.h"
#include "engine/brush/capture.h"
#include "ui/controls/slider.h"
#include "ui/tablet/tablet_math.h"
#include "ui/theme/theme.h"
#include "engine/undo/undo.h"

namespace quillon {
namespace {
const QColor kBackground(192, 192, 192);
}

int ShiftMask(Qt::KeyboardModifiers mods) {
    return (mods & Qt::ShiftModifier ? 1 : 0) | (mods & Qt::ControlModifier ? 2 : 0) |
           (mods & Qt::AltModifier ? 4 : 0);
}

int ButtonMask(Qt::MouseButtons buttons) {
    return (buttons & Qt::LeftButton ? 1 : 0) | (buttons & Qt::RightButton ? 2 : 0) |
           (buttons & Qt::MiddleButton ? 4 : 0);
}

int VirtualKey(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Comma: case Qt::Key_Less: return kVkComma;
        case Qt::Key_Equal: case Qt::Key_Plus: return kVkPlus;
        case Qt::Key_Minus: case Qt::Key_Underscore: return kVkMinus;
        default: break;
    }
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return 'A' + (qtKey - Qt::Key_A);
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return '0' + (qtKey - Qt::Key_0);
    return 0;
}

Form1::Form1(PaintState& st, WindowState& win, Host* host, QWidget* parent)
    : QMainWindow(parent), st_(st), win_(win), host_(host) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    client_ = new QWidget(this);
    client_->setAttribute(Qt::WA_OpaquePaintEvent);
    client_->setMouseTracking(true);
    client_->setTabletTracking(true);  // pen packets while it hovers, not only while pressed
    client_->setFocusPolicy(Qt::StrongFocus);
    client_->setCursor(Qt::CrossCursor);
    client_->installEventFilter(this);
    setCentralWidget(client_);
    QMenu* options = menuBar()->addMenu("Options");
    getPaper_ = options->addAction("Get paper");
    connect(getPaper_, &QAction::triggered, this, [this] { MenuEvent("Get paper"); });
    retained_ = QImage(1, 1, QImage::Format_RGB32);
    retained_.fill(kBackground);
    previewPages_ = new QTimer(this);
    previewPages_->setSingleShot(true);
    connect(previewPages_, &QTimer::timeout, this, [this] { CopyPreviewSlice(); });
    surface_.Releasing = [this](const DibSection& s) { SurfaceReleased(s); };
}

void Form1::CopyPreviewLater() { previewPages_->start(0); }

void Form1::CopyPreviewSlice() {
    // A stroke copies what it paints itself; the rest waits for it to end.
    if (st_.Stroking) {
        previewPages_->start(50);
        return;
    }
    // Some 8 MB a slice: a few milliseconds, too short for anyone to notice.
    if (!CopyPreviewPages(st_, size_t(8) << 20)) previewPages_->start(0);
}

Form1::~Form1() { surface_.Releasing = nullptr; }

int32_t Form1::ClientWidth() const { return client_->width(); }
int32_t Form1::ClientHeight() const { return client_->height(); }

// The surface lies on the window and has its size, so the window image can
// be the surface itself: a block transfer then only asks for a repaint. The
// window image moves into the surface at the first transfer after the
// surface is made (or after anything gave the window image memory of its
// own), and out again, as a copy, before the surface is freed.
static bool ShowsInPlace(const QImage& image, const DibSection& s) {
    return image.constBits() == s.bytes.data();
}

void Form1::SurfaceReleased(const DibSection& s) {
    if (ShowsInPlace(retained_, s)) retained_ = retained_.copy();
}

void Form1::CopyToWindow(const WindowRect& rect) {
    if (rect.empty() || !surface_.DibBitmap) return;
    const DibSection& s = *surface_.DibBitmap;
    const int32_t dstX = rect.x, dstY = rect.y, w = rect.w, h = rect.h;
    const int32_t x0 = std::max(dstX, 0), x1 = std::min(dstX + w, int32_t(retained_.width()));
    const int32_t y0 = std::max(dstY, 0), y1 = std::min(dstY + h, int32_t(retained_.height()));
    if (x1 <= x0 || y1 <= y0) return;
    const int32_t W = retained_.width(), H = retained_.height();
    if (!ShowsInPlace(retained_, s) && s.rows == H && s.rowLength >= W &&
        retained_.size() == client_->size() && retained_.format() == QImage::Format_RGB32) {
        // What the window shows moves into the surface around the rectangle
        // just drawn there.
        uint8_t* bits = const_cast<uint8_t*>(s.bytes.data());
        const size_t stride = size_t(s.rowLength) * 4;
        for (int32_t y = 0; y < H; ++y) {
            const uchar* from = retained_.constScanLine(y);
            uint8_t* to = bits + size_t(y) * stride;
            if (y >= y0 && y < y1) {
                std::memcpy(to, from, size_t(x0) * 4);
                std::memcpy(to + size_t(x1) * 4, from + size_t(x1) * 4, size_t(W - x1) * 4);
            } else {
                std::memcpy(to, from, size_t(W) * 4);
            }
        }
        retained_ = QImage(bits, W, H, qsizetype(stride), QImage::Format_RGB32);
    }
    if (ShowsInPlace(retained_, s)) {
        client_->update(QRect(x0, y0, x1 - x0, y1 - y0));
        return;
    }
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* src = s.bytes.data() + (size_t(y) * size_t(s.rowLength) + size_t(x0)) * 4;
        std::memcpy(retained_.scanLine(y) + size_t(x0) * 4, src, size_t(x1 - x0) * 4);
    }
    client_->update(QRect(x0, y0, x1 - x0, y1 - y0));
}

void Form1::CreateDisplayDib() {
    if (surface_.Exists() && isVisible())
        setWindowTitle(QString::fromStdString(win_.AppTitle + " zoom = " +
                                              std::to_string(floorInt(double(st_.Zoom) * 100.0))));
    // The surface covers the window's client area, whatever the zoom.
    surface_.Fit(ClientWidth(), ClientHeight());
}

void Form1::FreeDisplayDib() { surface_.FreeDisplayDib(); }

void Form1::BlitBuffers(const Plane& planeR, const Plane& planeG, const Plane& planeB, int32_t x1, int32_t y1,
                        int32_t x2, int32_t y2) {
    CopyToWindow(surface_.BlitBuffers(st_, st_.BufferWidth, st_.BufferHeight, planeR, planeG, planeB, x1, y1, x2, y2,
                                      ClientWidth(), ClientHeight()));
}

void Form1::Show(const ChangedRect& change) {
    CopyToWindow(ShowChange(surface_, st_, st_, change, ClientWidth(), ClientHeight()));
}

// ---- load, paint, strips ---------------------------------------------------

void Form1::setVisible(bool visible) {
    if (visible && !loaded_) {
        loaded_ = true;
        Form_Load();
        return;
    }
    QMainWindow::setVisible(visible);
}

// The image size, as far as the screen's available area allows: the user
// pans or fits the view to reach the rest.
void Form1::SizeClientToImage() {
    const QSize room = ClientRoomOnScreen();
    SetClientSize(std::min<int>(st_.BufferWidth, room.width()), std::min<int>(st_.BufferHeight, room.height()));
}

QSize Form1::ClientRoomOnScreen() const {
    const QScreen* s = screen();
    if (!s) return {std::numeric_limits<int>::max(), std::numeric_limits<int>::max()};
    // The frame's own share: caption, borders and menu bar. Before the
    // window manager has framed the window only the menu bar is known.
    if (layout()) layout()->activate();
    const QSize extra = frameGeometry().size() - client_->size();
    const QRect avail = s->availableGeometry();
    return {std::max(1, avail.width() - extra.width()), std::max(1, avail.height() - extra.height())};
}

// Once the frame is known: a frame that still reaches past the available
// area is shrunk to it and moved inside.
void Form1::KeepFrameOnScreen(bool mayMove) {
    const QScreen* s = screen();
    if (!s) return;
    const QRect avail = s->availableGeometry();
    if (avail.contains(frameGeometry())) return;
    const QSize room = ClientRoomOnScreen();
    if (client_->width() > room.width() || client_->height() > room.height()) {
        ++frameCorrections_;
        SetClientSize(std::min(client_->width(), room.width()), std::min(client_->height(), room.height()));
    }
    if (!mayMove) return;
    const QRect f = frameGeometry();
    const QPoint inside(std::clamp(f.left(), avail.left(), std::max(avail.left(), avail.right() + 1 - f.width())),
                        std::clamp(f.top(), avail.top(), std::max(avail.top(), avail.bottom() + 1 - f.height())));
    if (inside != f.topLeft()) {
        ++frameCorrections_;
        programmaticMove_ = true;
        move(inside);
        programmaticMove_ = false;
    }
}

void Form1::Form_Load() {
    setWindowTitle(QString::fromStdString(win_.AppTitle));
    st_.StrokePoints.assign(kStrokeSlots, StrokePoint{0, 0, 0});
    SizeClientToImage();
    // Mapped now, sized, and before the tool window: a window manager keeps
    // an owned window above its owner only when the owner is already
    // managed as the owned one maps.
    settling_ = true;
    QMainWindow::setVisible(true);
    KeepFrameOnScreen(false);  // where the platform frames the window at once, its size is known now
    if (QWindow* w = windowHandle()) w->installEventFilter(this);
    if (ShowToolWindow) ShowToolWindow();
    if (ReadBrushSliders) ReadBrushSliders();
    displaybuffers();
    st_.PenX = 0;
    st_.PenY = 0;
    st_.PenPressure = 1.0f;
    st_.PenAltitude = 0;
    OpenTablet();
    client_->setFocus();
    CopyPreviewLater();
}

void Form1::FillStrip(int x1, int y1, int x2, int y2) {
    const QRect r = QRect(QPoint(std::min(x1, x2), std::min(y1, y2)), QPoint(std::max(x1, x2), std::max(y1, y2)))
                        .intersected(retained_.rect());
    if (r.isEmpty()) return;
    QPainter p(&retained_);
    p.fillRect(r, kBackground);
    client_->update(r);
}

void Form1::displaybuffers() {
    for (const StripRect& r : BackgroundStrips(st_, st_.BufferWidth, st_.BufferHeight, ClientWidth(), ClientHeight()))
        FillStrip(r.x1, r.y1, r.x2, r.y2);
    BlitBuffers(st_.ImageR, st_.ImageG, st_.ImageB, 0, 0, st_.BufferWidth - 1, st_.BufferHeight - 1);
}

void Form1::Form_Paint() {
    BlitBuffers(st_.ImageR, st_.ImageG, st_.ImageB, 0, 0, st_.BufferWidth - 1, st_.BufferHeight - 1);
}

// ---- client area ------------------------------------------------------------

void Form1::SetClientSize(int w, int h) {
    w = std::max(w, 1);
    h = std::max(h, 1);
    requestedClientSize_ = QSize(w, h);
    if (layout()) layout()->activate();
    programmaticResize_ = true;
    resize(width() - client_->width() + w, height() - client_->height() + h);
    if (layout()) layout()->activate();
    // Where the window system keeps the frame from growing (offscreen), the
    // client still takes the requested size.
    if (client_->size() != QSize(w, h)) client_->resize(w, h);
    programmaticResize_ = false;
    if (retained_.size() != client_->size()) ClientResized();
}

void Form1::ClientResized() {
    QImage grown(client_->size(), QImage::Format_RGB32);
    grown.fill(kBackground);
    {
        QPainter p(&grown);
        p.drawImage(0, 0, retained_);
    }
    const bool larger = grown.width() > retained_.width() || grown.height() > retained_.height();
    retained_ = grown;
    client_->update();
    // Newly exposed window area is painted as the window system would: the
    // background, then the image.
    if (larger && loaded_) Form_Paint();
}

bool Form1::MoveClientTo(int screenX, int screenY) {
    const QPoint target(screenX, screenY);
    EndFirstPlacement();  // placed on purpose: no correction follows
    programmaticMove_ = true;
    // A platform may add the frame to the asked position or keep the frame
    // from leaving the screen; one correction takes up a constant offset.
    for (int attempt = 0; attempt < 3 && client_->mapToGlobal(QPoint(0, 0)) != target; ++attempt)
        move(pos() + target - client_->mapToGlobal(QPoint(0, 0)));
    programmaticMove_ = false;
    return client_->mapToGlobal(QPoint(0, 0)) == target;
}

QPoint Form1::ClientToScreen(QPoint p) const { return client_->mapToGlobal(p); }

// ---- events ------------------------------------------------------------------

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle()) {
        // The first exposure comes after the window manager has placed and
        // framed the window.
        if (event->type() == QEvent::Expose && !placed_ && windowHandle()->isExposed()) {
            placed_ = true;
            KeepFrameOnScreen(true);
            if (FrameChanged) FrameChanged();
        }
        return QMainWindow::eventFilter(watched, event);
    }
    if (watched != client_) return QMainWindow::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::Paint: {
            QPainter p(client_);
            const QRect r = static_cast<QPaintEvent*>(event)->rect();
            p.drawImage(r, retained_, r);
            PaintOutline(p);
            return true;
        }
        case QEvent::Leave:
            HideOutline();
            return false;
        case QEvent::Wheel: {
            auto* e = static_cast<QWheelEvent*>(event);
            if (e->angleDelta().y() != 0)
                WheelEvent(e->angleDelta().y(), int16_t(ShiftMask(e->modifiers())), float(e->position().x()),
                           float(e->position().y()));
            return true;
        }
        case QEvent::Resize:
            // Only the user's own resizes are events of the session; the
            // window system settling the sizes we asked for is not.
            if (loaded_ && !programmaticResize_ && client_->size() != requestedClientSize_) {
                requestedClientSize_ = client_->size();
                RecordLine(QString("resize %1 %2").arg(client_->width()).arg(client_->height()));
            }
            if (retained_.size() != client_->size()) ClientResized();
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* e = static_cast<QMouseEvent*>(event);
            PointerEvent('d', int16_t(ButtonMask(e->button())), int16_t(ShiftMask(e->modifiers())),
                         float(e->position().x()), float(e->position().y()));
            return true;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            PointerEvent('m', int16_t(ButtonMask(e->buttons())), int16_t(ShiftMask(e->modifiers())),
                         float(e->position().x()), float(e->position().y()));
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            PointerEvent('u', int16_t(ButtonMask(e->button())), int16_t(ShiftMask(e->modifiers())),
                         float(e->position().x()), float(e->position().y()));
            return true;
        }
        default:
            return QMainWindow::eventFilter(watched, event);
    }
}

void Form1::keyPressEvent(QKeyEvent* event) {
    const int vk = VirtualKey(event->key());
    if (vk) KeyEvent(true, vk, ShiftMask(event->modifiers()));
    const QString text = event->text();
    if (text.size() == 1 && text[0].unicode() >= 32 && text[0].unicode() < 127)
        KeyPressEvent(text[0].unicode());
}

void Form1::keyReleaseEvent(QKeyEvent* event) {
    if (event->isAutoRepeat()) return;  // held keys repeat their key-down only
    const int vk = VirtualKey(event->key());
    if (vk) KeyEvent(false, vk, ShiftMask(event->modifiers()));
}

void Form1::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (settling_ && placed_ && frameCorrections_ < 4) KeepFrameOnScreen(true);
    if (loaded_ && FrameChanged) FrameChanged();
}

void Form1::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (settling_ && placed_ && frameCorrections_ < 4) KeepFrameOnScreen(true);
    if (loaded_ && FrameChanged) FrameChanged();
    if (loaded_ && !programmaticMove_ && Recording()) {
        const QPoint o = client_->mapToGlobal(QPoint(0, 0));
        RecordLine(QString("window %1 %2").arg(o.x()).arg(o.y()));
    }
}

void Form1::closeEvent(QCloseEvent* event) {
    if (!scriptedClose_) RecordLine("close");
    if (!open_) {
        event->accept();
        return;
    }
    if (Form_Unload()) {
        event->ignore();
        return;
    }
    event->accept();
}

void Form1::PointerEvent(char kind, int16_t button, int16_t shift, float x, float y) {
    const char* verb = kind == 'd' ? "down" : kind == 'm' ? "move" : "up";
    // Formatting the line costs more than a small dab; only when recording.
    if (Recording())
        RecordLine(QString("%1 %2 %3 %4 %5").arg(verb).arg(button).arg(shift).arg(FloatText(x), FloatText(y)));
    MoveOutline(QPointF(x, y));
    if (kind == 'd') Form_MouseDown(button, shift, x, y);
    else if (kind == 'm') Form_MouseMove(button, shift, x, y);
    else Form_MouseUp(button, shift, x, y);
}

void Form1::WheelEvent(int delta, int16_t shift, float x, float y) {
    RecordLine(QString("wheel %1 %2 %3 %4").arg(delta).arg(shift).arg(FloatText(x), FloatText(y)));
    MoveOutline(QPointF(x, y));
    Form_MouseWheel(delta, shift, x, y);
}

void Form1::KeyEvent(bool down, int keyCode, int shift) {
    RecordLine(QString("%1 %2 %3").arg(down ? "keydown" : "keyup").arg(keyCode).arg(shift));
    if (down) Form_KeyDown(keyCode, shift);
    else Form_KeyUp(keyCode, shift);
}

void Form1::KeyPressEvent(int charCode) {
    RecordLine(QString("keypress %1").arg(charCode));
    Form_KeyPress(charCode);
}

void Form1::MenuEvent(const QString& item) {
    RecordLine(QString("menu \"%1\"").arg(item));
    if (item == "Get paper") GetPaperMenu_Click();
}

void Form1::CloseEvent() {
    RecordLine("close");
    scriptedClose_ = true;
    close();
    scriptedClose_ = false;
}

// ---- keyboard -----------------------------------------------------------------

void Form1::SetPointerArrow(bool arrow) {
    pointerArrow_ = arrow;
    client_->setCursor(arrow ? Qt::ArrowCursor : Qt::CrossCursor);
    client_->update(OutlineRect());  // pick mode hides the brush outline
}

void Form1::Form_KeyDown(int keyCode, int /*shift*/) {
    if (keyCode == kVkComma) {
        SetPointerArrow(true);
        win_.PickMode = kTrue;
    }
}

void Form1::Form_KeyUp(int keyCode, int shift) {
    if (keyCode == kVkComma) {
        SetPointerArrow(false);
        win_.PickMode = kFalse;
    }
    if (shift == 2 && keyCode == kVkPlus) {
        ApplyZoom(st_.Zoom + 0.25f, st_.ViewOffsetX, st_.ViewOffsetY);
        displaybuffers();
    }
    if (shift == 2 && keyCode == kVkMinus) {
        if (st_.Zoom > 0.25f) {
            ApplyZoom(st_.Zoom - 0.25f, st_.ViewOffsetX, st_.ViewOffsetY);
            displaybuffers();
        }
    }
}

void Form1::Form_KeyPress(int charCode) {
    if (charCode == 117) {
        Show(PopUndo(st_));
        CopyPreviewLater();
    }
}

bool Form1::ApplyZoom(float zoom, int32_t offsetX, int32_t offsetY) {
    const float oldZoom = st_.Zoom;
    const int32_t oldX = st_.ViewOffsetX, oldY = st_.ViewOffsetY;
    const QString oldCaption = windowTitle();
    st_.Zoom = zoom;
    // Kept within the range every redraw's arithmetic allows, however far
    // the pointer the zoom was anchored at.
    st_.ViewOffsetX = std::clamp(offsetX, -kMaxViewOffset, kMaxViewOffset);
    st_.ViewOffsetY = std::clamp(offsetY, -kMaxViewOffset, kMaxViewOffset);
    try {
        CreateDisplayDib();
        return true;
    } catch (const AppError&) {
        // Too large a surface: stay at the previous zoom with its surface.
        st_.Zoom = oldZoom;
        st_.ViewOffsetX = oldX;
        st_.ViewOffsetY = oldY;
        try {
            CreateDisplayDib();
        } catch (const AppError&) {
        }
        setWindowTitle(oldCaption);
        return false;
    }
}

// ---- view commands ----------------------------------------------------------------

void Form1::ActualSize() {
    ApplyZoom(1.0f, 0, 0);
    SizeClientToImage();
    // Limited by the screen: the whole window is brought inside it as well.
    if (ClientWidth() < st_.BufferWidth || ClientHeight() < st_.BufferHeight) KeepFrameOnScreen(true);
    displaybuffers();
}

void Form1::FitToWindow() {
    const double W = ClientWidth(), H = ClientHeight();
    const double a = (W - st_.BufferWidth) / st_.BufferWidth;
    const double b = (H - st_.BufferHeight) / st_.BufferHeight;
    float zoom = float((b > a ? a : b) + 1);
    if (zoom < 0.25f) zoom = 0.25f;
    if (zoom > 6.0f) zoom = 6.0f;
    const int32_t ox = ViewOffset(W / 2 - st_.BufferWidth * double(zoom) / 2);
    const int32_t oy = ViewOffset(H / 2 - st_.BufferHeight * double(zoom) / 2);
    ApplyZoom(zoom, ox, oy);
    displaybuffers();
}

void Form1::Form_MouseWheel(int delta, int16_t /*shift*/, float x, float y) {
    // Fine-grained wheels send parts of a notch; they add up to whole steps.
    wheelRest_ += delta;
    const int steps = wheelRest_ / 120;
    wheelRest_ -= steps * 120;
    if (steps == 0) return;
    float zoom = st_.Zoom + 0.25f * float(steps);
    if (st_.Zoom < 0.25f && steps > 0) zoom = 0.25f * float(steps);  // up from the floor, back onto the steps
    if (zoom < 0.25f) zoom = 0.2f;  // the floor the zoom drag keeps too
    if (zoom > 6.0f) zoom = 6.0f;
    if (zoom == st_.Zoom) return;
    // The image point under the pointer stays under it.
    const double ix = (double(x) - st_.ViewOffsetX) / st_.Zoom;
    const double iy = (double(y) - st_.ViewOffsetY) / st_.Zoom;
    ApplyZoom(zoom, nearest(x - ix * zoom), nearest(y - iy * zoom));
    displaybuffers();
    client_->update(OutlineRect());
}

// ---- brush outline --------------------------------------------------------------------

bool Form1::OutlineShown() const { return pointerOver_ && !win_.PickMode; }

QRect Form1::OutlineRect() const {
    // Only a pointer over the client has an outline (and a window position).
    if (!pointerOver_) return QRect();
    const int r = int(std::ceil(st_.BrushSize * double(st_.Zoom))) + 2;
    return QRect(int(std::floor(pointerAt_.x())) - r, int(std::floor(pointerAt_.y())) - r, 2 * r + 2, 2 * r + 2);
}

void Form1::MoveOutline(QPointF at) {
    if (pointerOver_) client_->update(OutlineRect());
    pointerAt_ = at;
    // Compared as floats: a far pointer has no integer point.
    pointerOver_ = at.x() >= 0 && at.y() >= 0 && at.x() < client_->width() && at.y() < client_->height();
    if (pointerOver_) client_->update(OutlineRect());
}

void Form1::HideOutline() {
    if (!pointerOver_) return;
    client_->update(OutlineRect());
    pointerOver_ = false;
}

// A white ring under a dashed black one shows on any image.
void Form1::PaintOutline(QPainter& p) const {
    if (!OutlineShown()) return;
    const double r = std::max(1.0, st_.BrushSize * double(st_.Zoom));
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 1));
    p.drawEllipse(pointerAt_, r, r);
    QPen dashes(Qt::black, 1, Qt::CustomDashLine);
    dashes.setDashPattern({3, 3});
    p.setPen(dashes);
    p.drawEllipse(pointerAt_, r, r);
}

// ---- pointer ------------------------------------------------------------------------

// While the pen is near a ready tablet, its position stands in for the pointer's.
void Form1::PenSubstitution(float& x, float& y) const {
    if (st_.TabletReady && st_.PenInProximity) {
        x = st_.PenX;
        y = st_.PenY;
    }
}

void Form1::Form_MouseDown(int16_t button, int16_t shift, float x, float y) {
    PenSubstitution(x, y);
    if (st_.TabletReady && !st_.PenInProximity) st_.PenPressure = 1;
    if (button == 0) return;
    st_.DownX = x;
    st_.DownY = y;
    st_.DownOffsetX = float(st_.ViewOffsetX);
    st_.DownZoom = st_.Zoom;
    st_.DownOffsetY = float(st_.ViewOffsetY);
    st_.Stroking = kTrue;
    if (shift == 3) return;
    if (win_.PickMode) {
        ColourPick(x, y);
        return;
    }
    float ix, iy;
    WindowToImage(st_, x, y, ix, iy);
    StartStroke(st_, ix, iy);
}

void Form1::Form_MouseMove(int16_t button, int16_t shift, float x, float y) {
    PenSubstitution(x, y);
    if (!st_.Stroking) return;
    float ix, iy;
    WindowToImage(st_, x, y, ix, iy);
    GrowDirtyRect(st_, ix, iy);
    if (shift == 3) {
        if (button == 1) {
            PanView(st_, x, y);
        }
        if (button == 2) {
            float zoom = float((double(x) - st_.DownX) / 200.0 + st_.DownZoom);
            if (zoom < 0.25f) zoom = 0.2f;
            if (zoom > 6.0f) zoom = 6.0f;
            const int32_t ox = ViewOffset(st_.DownOffsetX - (double(zoom) - st_.DownZoom) * st_.BufferWidth / 2);
            const int32_t oy = ViewOffset(st_.DownOffsetY - (double(zoom) - st_.DownZoom) * st_.BufferHeight / 2);
            ApplyZoom(zoom, ox, oy);
        }
        displaybuffers();
        return;
    }
    if (!win_.PickMode) {
        Show(CapturePoint(st_, ix, iy, button));
    } else if (button != 0) {
        ColourPick(x, y);
    }
}

void Form1::Form_MouseUp(int16_t /*button*/, int16_t shift, float x, float y) {
    PenSubstitution(x, y);
    if (shift == 3) return;
    if (win_.PickMode) {
        ColourPick(x, y);
        return;
    }
    float ix, iy;
    WindowToImage(st_, x, y, ix, iy);
    Show(CommitStroke(st_, ix, iy));
}

void Form1::SetColourSliders(HProp* red, HProp* green, HProp* blue) {
    red_ = red;
    green_ = green;
    blue_ = blue;
}

void Form1::ColourPick(float x, float y) {
    const int32_t px = nearest((double(x) - st_.ViewOffsetX) / st_.Zoom);
    const int32_t py = nearest((double(y) - st_.ViewOffsetY) / st_.Zoom);
    if (px < 0 || py < 0 || px >= st_.BufferWidth || py >= st_.BufferHeight) return;
    if (!st_.ImageR.contains(px, py)) return;
    if (red_) red_->setValue(st_.ImageR(px, py));
    if (green_) green_->setValue(st_.ImageG(px, py));
    if (blue_) blue_->setValue(st_.ImageB(px, py));
    if (DrawTriangle) DrawTriangle();
}

// ---- pen tablet -------------------------------------------------------------------------

void Form1::OpenTablet() {
    try {
        Tablet = std::make_unique<CTablet>();
        CTablet* t = Tablet.get();
        connect(t, &CTablet::PacketArrival, this, &Form1::Tablet_PacketArrival);
        connect(t, &CTablet::ProximityChange, this, &Form1::Tablet_ProximityChange);
        connect(t, &CTablet::ContextClosed, this, &Form1::Tablet_ContextClosed);
        connect(t, &CTablet::ContextOpened, this, &Form1::Tablet_ContextOpened);
        connect(t, &CTablet::ContextUpdated, this, &Form1::Tablet_ContextUpdated);
        connect(t, &CTablet::ContextRepositioned, this, &Form1::Tablet_ContextRepositioned);
        connect(t, &CTablet::CursorChange, this, &Form1::Tablet_CursorChange);
        connect(t, &CTablet::InfoChange, this, &Form1::Tablet_InfoChange);
        t->InitialSwitch = false;
        t->OwnerWindow = quintptr(this);
        OpenTabletContext();
        CTabletContext& context = t->CurrentContext();
        context.OutputExtentX = context.ContextExtentX();
        context.OutputExtentY = context.ContextExtentY();
        context.ApplyContext();
        context.ContextEnabled = true;
        st_.TabletExtX = context.ContextExtentX();
        st_.TabletExtY = context.ContextExtentY();
        st_.TabletReady = kTrue;
    } catch (const TabletError&) {
        // No tablet: the mouse paints with full pressure.
        st_.TabletReady = kFalse;
    }
}

void Form1::OpenTabletContext() {
    try {
        Tablet->CreateContext("FirstContext", 0);
        Tablet->ChooseContext("FirstContext");
        Tablet->OwnerWindow = quintptr(this);
        Tablet->setActive(true);
        Tablet->CurrentContext().ContextOption = 32;
        Tablet->CurrentContext().ContextEnabled = true;
    } catch (const TabletError&) {
        // Whether the tablet is usable is decided by the steps that follow.
    }
}

void Form1::CloseTablet() {
    if (!Tablet) return;
    try {
        Tablet->CurrentContext().ContextEnabled = false;
        Tablet->DeleteContext("FirstContext");
        Tablet->setActive(false);
    } catch (const TabletError&) {
    }
}

void Form1::Tablet_PacketArrival(qint32, qint32, qint32 X, qint32 Y, qint32, qint32, qint32 Pressure, qint32,
                                 qint32, qint32 Altitude, qint32, qint32, qint32, qint32, qint32, qint32) {
    RecordLine(QString("tablet-packet %1 %2 %3 %4").arg(X).arg(Y).arg(Pressure).arg(Altitude));
    const QSize screen = TabletScreenSize();
    const QPoint origin = ClientToScreen(QPoint(0, 0));
    MapTabletPacket(st_, X, Y, Pressure, Altitude, {screen.width(), screen.height(), origin.x(), origin.y()},
                    Tablet ? Tablet->MaxPressure() : 0.0f);
}

void Form1::Tablet_ProximityChange(qint16 IsInContext, qint16, qint32, const QString&) {
    RecordLine(QString("tablet-proximity %1").arg(IsInContext));
    ApplyProximity(st_, IsInContext);
}

// ---- image exchange and closing ----------------------------------------------------------

void Form1::ReportHostProblem(const QString& text) {
    ShowMessage(this, QString::fromStdString(win_.AppTitle), text);
}

void Form1::GetImage() {
    if (!host_) return ReportHostProblem("There is no host to take the image from.");
    std::string problem;
    GetImageFromHost(*host_, st_, &problem);
    if (!problem.empty()) return ReportHostProblem(QString::fromStdString(problem));
    displaybuffers();
    CopyPreviewLater();
}

void Form1::SendImage() {
    try {
        if (!host_) throw HostError("there is no host");
        SendImageToHost(*host_, st_);
    } catch (const HostError& e) {
        ReportHostProblem(QString("Can't send the image to Project Tarnwick: %1").arg(e.what()));
    }
}

void Form1::PrefsCallback(QWidget* target) { quillon::PrefsCallback(target); }

void Form1::Draw_Pattern(PatternTarget& target) {
    quillon::Draw_Pattern(target, PatternPicture ? PatternPicture() : nullptr);
}

void Form1::GetPaperMenu_Click() {
    try {
        if (!host_) throw HostError("there is no host");
        GetPaperFromHost(*host_, st_);
    } catch (const HostError& e) {
        ReportHostProblem(QString("Can't get the paper from Project Tarnwick: %1").arg(e.what()));
    }
}

bool Form1::Form_Unload() {
    const QString title = QString::fromStdString(win_.AppTitle);
    closeProblem_.clear();
    try {
        if (!host_) throw HostError("there is no host");
        TarnLink link(*host_);
        const int32_t w = nearest(link.Tarn_BufferWidth());
        const int32_t h = nearest(link.Tarn_BufferHeight());
        if (w != st_.BufferWidth || h != st_.BufferHeight) {
            const QString text = QString("Can't copy buffer back to Project Tarnwick because the buffer size has changed") +
                                 QChar('\r') + "Loose all changes?";
            if (AskYesNo(this, title, text, Answer::Yes) == Answer::No) {
                if (ShowToolWindow) ShowToolWindow();
                return true;
            }
        } else {
            SendImageToHost(*host_, st_);
        }
    } catch (const HostError& e) {
        // The image could not go back: closing now would lose the work.
        closeProblem_ = QString::fromStdString(e.what());
        const QString text = QString("Can't send the image back to Project Tarnwick: %1\nClose anyway without saving?")
                                 .arg(e.what());
        if (AskYesNo(this, title, text, Answer::No) == Answer::No) {
            if (ShowToolWindow) ShowToolWindow();
            return true;
        }
    }
    FreeDisplayDib();
    CloseTablet();
    if (CloseOtherWindows) CloseOtherWindows();
    open_ = false;
    emit Closed();
    return false;
}

}  // namespace quillon
