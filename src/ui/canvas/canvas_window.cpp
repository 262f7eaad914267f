#include "ui/canvas/canvas_window.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QWheelEvent>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/composite/compositing.h"
#include "engine/core/numeric.h"
#include "engine/render/image_cover.h"
#include "engine/undo/undo.h"
#include "host/image_exchange.h"
#include "host/tarn_link.h"
#include "ui/canvas/host_window.h"
#include "ui/message_box.h"
#include "ui/tablet/tablet_math.h"
#include "ui/theme/theme.h"

namespace quillon {
namespace {
const QColor kBackground(192, 192, 192);
// Image pages (per plane) copied at each idle moment of a stroke: a few
// dozen microseconds, short enough that no event waits long for them.
constexpr size_t kIdleImagePages = 8;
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

Form1::Form1(PaintState& st, WindowState& win, const WindowLinks& links, QWidget* parent)
    : QMainWindow(parent),
      st_(st),
      win_(win),
      host_(links.host),
      events_(links.events),
      messages_(links.messages),
      surface_(st.cpu, MachineBlitThreads()),  // the state's level; large redraws on every processor
      client_(new QWidget(this)),
      controller_(st, win, *this),
      placement_(*this, *client_,
                 [this] {
                     if (retained_.size() != QSize(DeviceWidth(), DeviceHeight())) ClientResized();
                 }),
      tablet_(st, links.tablet, links.events,
              [this] { return tabletOrigin_ ? *tabletOrigin_ : ClientToScreen(QPoint(0, 0)); }) {
    setAttribute(Qt::WA_DeleteOnClose, false);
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
    // Between a stroke's events, a few pages at a time: the memory its undo
    // record will be copied into at the release, so that a long stroke's
    // release does not wait for thousands of fresh pages, and the pages of
    // a large picture that its commit will write.
    strokeRoom_ = new QTimer(this);
    strokeRoom_->setSingleShot(true);
    connect(strokeRoom_, &QTimer::timeout, this, [this] {
        if (!st_.Stroking) return;
        const bool more = PrepareUndoRoom(st_);
        if (GiveNotedImagePages(st_, kIdleImagePages) > 0 || more) strokeRoom_->start(0);
    });
    surface_.Releasing = [this](const DibSection& s) { SurfaceReleased(s); };
    hostRevision_ = st_.ImageRevision;  // the picture as the host gave it
}

Form1::~Form1() { surface_.Releasing = nullptr; }

int32_t Form1::ClientWidth() const { return client_->width(); }
int32_t Form1::ClientHeight() const { return client_->height(); }

double Form1::PixelRatio() const { return client_->devicePixelRatioF(); }
// Enough device pixels to cover the client wherever its edges fall.
int32_t Form1::DeviceWidth() const { return CoveringPixels(client_->width() * PixelRatio()); }
int32_t Form1::DeviceHeight() const { return CoveringPixels(client_->height() * PixelRatio()); }

void Form1::UpdateDevice(const QRect& r) {
    const double ratio = PixelRatio();
    if (ratio == 1) return client_->update(r);
    // The logical pixels that reach the rectangle, with one to spare for
    // where Qt rounds their edges.
    const int x0 = int(std::floor(r.left() / ratio)) - 1, y0 = int(std::floor(r.top() / ratio)) - 1;
    const int x1 = CoveringPixels((r.right() + 1) / ratio) + 1, y1 = CoveringPixels((r.bottom() + 1) / ratio) + 1;
    client_->update(QRect(x0, y0, x1 - x0, y1 - y0));
}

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
    // What the host will make of the pixels just drawn (its alpha, its
    // selection), where it tells.
    if (const ImageCover* cover = host_ ? host_->Cover() : nullptr)
        CoverSurface(surface_.DibBits, s.rowLength, rect, st_, st_.BufferWidth, st_.BufferHeight, &cover->alpha,
                     &cover->selection);
    const int32_t dstX = rect.x, dstY = rect.y, w = rect.w, h = rect.h;
    const int32_t x0 = std::max(dstX, 0), x1 = std::min(dstX + w, int32_t(retained_.width()));
    const int32_t y0 = std::max(dstY, 0), y1 = std::min(dstY + h, int32_t(retained_.height()));
    if (x1 <= x0 || y1 <= y0) return;
    const int32_t W = retained_.width(), H = retained_.height();
    if (!ShowsInPlace(retained_, s) && s.rows == H && s.rowLength >= W &&
        retained_.size() == QSize(DeviceWidth(), DeviceHeight()) && retained_.format() == QImage::Format_RGB32) {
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
        UpdateDevice(QRect(x0, y0, x1 - x0, y1 - y0));
        return;
    }
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* src = s.bytes.data() + (size_t(y) * size_t(s.rowLength) + size_t(x0)) * 4;
        std::memcpy(retained_.scanLine(y) + size_t(x0) * 4, src, size_t(x1 - x0) * 4);
    }
    UpdateDevice(QRect(x0, y0, x1 - x0, y1 - y0));
}

void Form1::CreateDisplayDib() {
    if (surface_.Exists() && isVisible())
        setWindowTitle(QString::fromStdString(win_.AppTitle + " zoom = " +
                                              std::to_string(floorInt(double(st_.Zoom) * 100.0))));
    // The surface covers the window's client area, whatever the zoom.
    surface_.Fit(DeviceWidth(), DeviceHeight());
}

void Form1::FreeDisplayDib() { surface_.FreeDisplayDib(); }

void Form1::BlitBuffers(const Plane& planeR, const Plane& planeG, const Plane& planeB, int32_t x1, int32_t y1,
                        int32_t x2, int32_t y2) {
    CopyToWindow(surface_.BlitBuffers(st_, st_.BufferWidth, st_.BufferHeight, planeR, planeG, planeB, x1, y1, x2, y2,
                                      DeviceWidth(), DeviceHeight()));
}

void Form1::Show(const ChangedRect& change) {
    CopyToWindow(ShowChange(surface_, st_, st_, change, DeviceWidth(), DeviceHeight()));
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

void Form1::Form_Load() {
    setWindowTitle(QString::fromStdString(win_.AppTitle));
    st_.StrokePoints.assign(kStrokeSlots, StrokePoint{0, 0, 0});
    SizeClientToImage();
    // The host's window that shows the image, which the canvas belongs to
    // and opens over.
    if (const uint64_t parent = host_ ? host_->ParentWindow() : 0; PlaceOverHostWindow(*this, parent))
        hostWindow_ = parent;
    // Mapped now, sized, and before the tool window: a window manager keeps
    // an owned window above its owner only when the owner is already
    // managed as the owned one maps.
    placement_.BeginFirstPlacement();
    QMainWindow::setVisible(true);
    if (hostWindow_) MakeTransientFor(*this, hostWindow_);
    placement_.KeepFrameOnScreen(false);  // where the platform frames the window at once, its size is known now
    if (QWindow* w = windowHandle()) {
        w->installEventFilter(this);
        // On a screen of another device pixel ratio the client has other
        // device pixels: a window image of their number, drawn anew.
        connect(w, &QWindow::screenChanged, this, [this] {
            if (retained_.size() == QSize(DeviceWidth(), DeviceHeight())) return;
            ClientResized();
            displaybuffers();
        });
    }
    if (ShowToolWindow) ShowToolWindow();
    if (ReadBrushSliders) ReadBrushSliders();
    displaybuffers();
    st_.PenX = 0;
    st_.PenY = 0;
    st_.PenPressure = 1.0f;
    st_.PenAltitude = 0;
    tablet_.Open();
    client_->setFocus();
}

void Form1::ReopenTablet() {
    tablet_.Close();
    ApplyProximity(st_, 0);
    tablet_.Open();
}

void Form1::FillStrip(int x1, int y1, int x2, int y2) {
    const QRect r = QRect(QPoint(std::min(x1, x2), std::min(y1, y2)), QPoint(std::max(x1, x2), std::max(y1, y2)))
                        .intersected(retained_.rect());
    if (r.isEmpty()) return;
    QPainter p(&retained_);
    p.fillRect(r, kBackground);
    UpdateDevice(r);
}

void Form1::displaybuffers() {
    for (const StripRect& r : BackgroundStrips(st_, st_.BufferWidth, st_.BufferHeight, DeviceWidth(), DeviceHeight()))
        FillStrip(r.x1, r.y1, r.x2, r.y2);
    BlitBuffers(st_.ImageR, st_.ImageG, st_.ImageB, 0, 0, st_.BufferWidth - 1, st_.BufferHeight - 1);
}

void Form1::Form_Paint() {
    BlitBuffers(st_.ImageR, st_.ImageG, st_.ImageB, 0, 0, st_.BufferWidth - 1, st_.BufferHeight - 1);
}

// ---- client area ------------------------------------------------------------

void Form1::ClientResized() {
    QImage grown(DeviceWidth(), DeviceHeight(), QImage::Format_RGB32);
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

QPoint Form1::ClientToScreen(QPoint p) const { return client_->mapToGlobal(p); }

// ---- events ------------------------------------------------------------------

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle()) {
        // The first exposure comes after the window manager has placed and
        // framed the window.
        if (event->type() == QEvent::Expose && windowHandle()->isExposed() && placement_.FirstExposure() &&
            FrameChanged)
            FrameChanged();
        return QMainWindow::eventFilter(watched, event);
    }
    if (watched != client_) return QMainWindow::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::Paint: {
            ++framesPainted_;
            QPainter p(client_);
            if (const double ratio = PixelRatio(); ratio != 1) {
                // Device pixels one to one: the window image is not scaled
                // again, and the outline is drawn at the same resolution.
                p.scale(1 / ratio, 1 / ratio);
                p.drawImage(QPointF(0, 0), retained_);
            } else {
                const QRect r = static_cast<QPaintEvent*>(event)->rect();
                p.drawImage(r, retained_, r);
            }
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
            if (loaded_ && placement_.TakeUserResize()) {
                SessionEvent e{EventKind::Resize};
                e.n[0] = client_->width(), e.n[1] = client_->height();
                Tell(events_, e);
            }
            if (retained_.size() != QSize(DeviceWidth(), DeviceHeight())) ClientResized();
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
    // Ctrl+Z undoes, Ctrl+Y and Ctrl+Shift+Z redo, as everywhere else:
    // they press the canvas's own keys.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Z && mods == Qt::ControlModifier) return KeyPressEvent(kUndoChar);
    if ((event->key() == Qt::Key_Y && mods == Qt::ControlModifier) ||
        (event->key() == Qt::Key_Z && mods == (Qt::ControlModifier | Qt::ShiftModifier)))
        return KeyPressEvent(kRedoChar);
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
    placement_.FrameMoved();
    if (loaded_ && FrameChanged) FrameChanged();
}

void Form1::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    placement_.FrameMoved();
    if (loaded_ && FrameChanged) FrameChanged();
    // The window manager's own placement is no event of the session: a
    // replay makes its own, and a `window` line would end its corrections.
    // A journal still keeps it, marked: a pen's packets are mapped against
    // where the client is.
    if (loaded_ && !placement_.Moving()) {
        const QPoint o = client_->mapToGlobal(QPoint(0, 0));
        SessionEvent e{EventKind::Window};
        e.n[0] = o.x(), e.n[1] = o.y();
        if (placement_.FirstPlacement()) e.phase = kPlacedBySystem;
        Tell(events_, e);
    }
}

void Form1::closeEvent(QCloseEvent* event) {
    if (!scriptedClose_) Tell(events_, SessionEvent{EventKind::Close});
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
    SessionEvent e{kind == 'd' ? EventKind::Down : kind == 'm' ? EventKind::Move : EventKind::Up, button, shift, x, y};
    Tell(events_, e);
    MoveOutline(QPointF(x, y));
    if (kind == 'd') Form_MouseDown(button, shift, x, y);
    else if (kind == 'm') Form_MouseMove(button, shift, x, y);
    else Form_MouseUp(button, shift, x, y);
}

void Form1::WheelEvent(int delta, int16_t shift, float x, float y) {
    SessionEvent e{EventKind::Wheel, 0, shift, x, y};
    e.n[0] = delta;
    Tell(events_, e);
    MoveOutline(QPointF(x, y));
    Form_MouseWheel(delta, shift, x, y);
}

void Form1::KeyEvent(bool down, int keyCode, int shift) {
    SessionEvent e(down ? EventKind::KeyDown : EventKind::KeyUp);
    e.shift = int16_t(shift);
    e.n[0] = keyCode;
    Tell(events_, e);
    if (down) Form_KeyDown(keyCode, shift);
    else Form_KeyUp(keyCode, shift);
}

void Form1::KeyPressEvent(int charCode) {
    SessionEvent e{EventKind::KeyPress};
    e.n[0] = charCode;
    Tell(events_, e);
    Form_KeyPress(charCode);
}

void Form1::MenuEvent(const QString& item) {
    SessionEvent e{EventKind::Menu};
    e.name = item.toStdString();
    Tell(events_, e);
    if (item == "Get paper") GetPaperMenu_Click();
}

void Form1::CloseEvent() {
    Tell(events_, SessionEvent{EventKind::Close});
    scriptedClose_ = true;
    close();
    scriptedClose_ = false;
}

// ---- what the controller asks of the window ------------------------------------------

bool Form1::WaitForFrame(int ms) {
    if (!client_->isVisible()) return true;  // nothing to show
    const uint64_t before = framesPainted_;
    client_->update();
    QElapsedTimer waited;
    waited.start();
    while (framesPainted_ == before && waited.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The painted frame goes to the window system before this returns.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QGuiApplication::sync();
    return framesPainted_ != before;
}

void Form1::SetPointerArrow(bool arrow) {
    pointerArrow_ = arrow;
    client_->setCursor(arrow ? Qt::ArrowCursor : Qt::CrossCursor);
    client_->update(OutlineRect());  // pick mode hides the brush outline
}

bool Form1::RemakeSurface() {
    captionBeforeZoom_ = windowTitle();
    try {
        CreateDisplayDib();
        return true;
    } catch (const AppError&) {
        return false;
    }
}

void Form1::ZoomUndone() {
    try {
        CreateDisplayDib();
    } catch (const AppError&) {
    }
    setWindowTitle(captionBeforeZoom_);
}

void Form1::ColourPicked(uint8_t red, uint8_t green, uint8_t blue) {
    if (ColourChosen) ColourChosen(red, green, blue);
}

// ---- pointer, keys, wheel ------------------------------------------------------------------

void Form1::Form_MouseDown(int16_t button, int16_t shift, float x, float y) {
    controller_.PointerDown(button, shift, x, y);
    PrepareBetweenEvents();
}

void Form1::Form_MouseMove(int16_t button, int16_t shift, float x, float y) {
    controller_.PointerMove(button, shift, x, y);
    PrepareBetweenEvents();
}

void Form1::PrepareBetweenEvents() {
    if (st_.Stroking && !strokeRoom_->isActive() && (UndoRoomWanted(st_) || GiveNotedImagePages(st_, 0) > 0))
        strokeRoom_->start(0);
}

void Form1::Form_MouseUp(int16_t button, int16_t shift, float x, float y) { controller_.PointerUp(button, shift, x, y); }

void Form1::Form_KeyDown(int keyCode, int shift) { controller_.KeyDown(keyCode, shift); }

void Form1::Form_KeyUp(int keyCode, int shift) { controller_.KeyUp(keyCode, shift); }

void Form1::Form_KeyPress(int charCode) { controller_.KeyPress(charCode); }

void Form1::Form_MouseWheel(int delta, int16_t /*shift*/, float x, float y) {
    // The outline's radius follows the zoom.
    if (controller_.Wheel(delta, x, y)) client_->update(OutlineRect());
}

// ---- view commands ----------------------------------------------------------------

// At zoom 1 an image pixel is a device pixel: the client is the image's size
// in device pixels, as far as the screen allows.
void Form1::SizeClientToImage() {
    const double ratio = PixelRatio();
    placement_.SizeClientToImage(CoveringPixels(st_.BufferWidth / ratio), CoveringPixels(st_.BufferHeight / ratio));
}

void Form1::ActualSize() {
    controller_.ZoomToActualSize();
    SizeClientToImage();
    // Limited by the screen: the whole window is brought inside it as well.
    if (DeviceWidth() < st_.BufferWidth || DeviceHeight() < st_.BufferHeight) placement_.KeepFrameOnScreen(true);
    displaybuffers();
}

void Form1::FitToWindow() { controller_.FitToWindow(DeviceWidth(), DeviceHeight()); }

// ---- brush outline --------------------------------------------------------------------

bool Form1::OutlineShown() const { return pointerOver_ && !win_.PickMode; }

QRect Form1::OutlineRect() const {
    // Only a pointer over the client has an outline (and a window position).
    if (!pointerOver_) return QRect();
    const int r = int(std::ceil(st_.BrushSize * double(st_.Zoom) / PixelRatio())) + 2;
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
// The painter draws in device pixels; the pointer is in logical ones.
void Form1::PaintOutline(QPainter& p) const {
    if (!OutlineShown()) return;
    const double r = std::max(1.0, st_.BrushSize * double(st_.Zoom));
    const double ratio = PixelRatio();
    const QPointF at = ratio == 1 ? pointerAt_ : pointerAt_ * ratio;
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 1));
    p.drawEllipse(at, r, r);
    QPen dashes(Qt::black, 1, Qt::CustomDashLine);
    dashes.setDashPattern({3, 3});
    p.setPen(dashes);
    p.drawEllipse(at, r, r);
}

// ---- image exchange and closing ----------------------------------------------------------

QString Form1::HostName() const { return QString::fromStdString((host_ ? host_->Names() : HostNames{}).full); }

void Form1::ReportHostProblem(const QString& text) {
    messages_.ShowMessage(this, QString::fromStdString(win_.AppTitle), text);
}

OverwriteQuestion Form1::AskOverwrite() {
    return [this](int64_t pixels) {
        const QString text = QString("%3 changed %1 pixel%2 that the painting changed too since the image "
                                     "was taken.\rPaint over its changes there?")
                                 .arg(pixels)
                                 .arg(pixels == 1 ? "" : "s", HostName());
        return messages_.AskYesNo(this, QString::fromStdString(win_.AppTitle), text, Answer::No) == Answer::Yes;
    };
}

void Form1::GetImage() {
    if (!host_) return ReportHostProblem("There is no host to take the image from.");
    std::string problem;
    GetImageFromHost(*host_, st_, &problem);
    if (!problem.empty()) return ReportHostProblem(QString::fromStdString(problem));
    hostRevision_ = st_.ImageRevision;
    displaybuffers();
    if (ImageExchanged) ImageExchanged();
}

void Form1::SendImage() {
    try {
        if (!host_) throw HostError("there is no host");
        if (const QString refused = OverwriteRefused(); !refused.isEmpty()) throw HostError(refused.toStdString());
        SendImageToHost(*host_, st_, AskOverwrite());
        hostRevision_ = st_.ImageRevision;
        if (ImageExchanged) ImageExchanged();
    } catch (const HostError& e) {
        ReportHostProblem(QString("Can't send the image to %1: %2").arg(HostName(), e.what()));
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
        ReportHostProblem(QString("Can't get the paper from %1: %2").arg(HostName(), e.what()));
    }
}

bool Form1::Form_Unload() {
    const QString title = QString::fromStdString(win_.AppTitle);
    closeProblem_.clear();
    lostOnPurpose_ = false;
    auto stayOpen = [this] {
        if (ShowToolWindow) ShowToolWindow();
        return true;
    };
    for (bool sent = false; !sent;) {
        try {
            if (!host_) throw HostError("there is no host");
            // A painting that nothing keeps yet: the user says where it goes.
            if (st_.ImageRevision != hostRevision_ && SaveAs && SaveAs->writesNowhere()) {
                const SaveChoice choice = messages_.AskSaveAs(this, title, "The painting has not been saved.\nSave it before closing?");
                if (choice == SaveChoice::Cancel) return stayOpen();
                if (choice == SaveChoice::Discard) {
                    closeProblem_ = "the painting was closed without saving";
                    lostOnPurpose_ = true;
                    break;
                }
                if (!ChooseFileToWrite()) return stayOpen();
            }
            TarnLink link(*host_);
            const int32_t w = nearest(link.Tarn_BufferWidth());
            const int32_t h = nearest(link.Tarn_BufferHeight());
            if (w != st_.BufferWidth || h != st_.BufferHeight) {
                const QString text = QString("Can't copy buffer back to %1 because the buffer size has changed").arg(HostName()) +
                                     QChar('\r') + "Loose all changes?";
                if (messages_.AskYesNo(this, title, text, Answer::Yes) == Answer::No) return stayOpen();
                // Closing anyway loses a painting the host does not have yet.
                if (st_.ImageRevision != hostRevision_)
                    closeProblem_ = "the host's picture changed size, so the painting could not go back to it";
                lostOnPurpose_ = true;
                break;
            }
            if (st_.ImageRevision != hostRevision_)
                if (const QString refused = OverwriteRefused(); !refused.isEmpty()) throw HostError(refused.toStdString());
            SendImageToHost(*host_, st_, AskOverwrite());
            hostRevision_ = st_.ImageRevision;
            closeProblem_.clear();  // a failure before the user chose another file
            sent = true;
            if (ImageExchanged) ImageExchanged();
        } catch (const HostError& e) {
            // The image could not go back: closing now would lose the work.
            closeProblem_ = QString::fromStdString(e.what());
            if (SaveAs) {
                const QString text = QString("The painting could not be saved: %1\nSave it as another file?").arg(e.what());
                const SaveChoice choice = messages_.AskSaveAs(this, title, text);
                if (choice == SaveChoice::Cancel) return stayOpen();
                if (choice == SaveChoice::Discard) {
                    lostOnPurpose_ = true;
                    break;
                }
                if (!ChooseFileToWrite()) return stayOpen();
                continue;  // sent again, to the chosen file
            }
            const QString text = QString("Can't send the image back to %1: %2\nClose anyway without saving?")
                                     .arg(HostName(), e.what());
            if (messages_.AskYesNo(this, title, text, Answer::No) == Answer::No) return stayOpen();
            lostOnPurpose_ = true;
            break;
        }
    }
    FreeDisplayDib();
    CloseTablet();
    if (CloseOtherWindows) CloseOtherWindows();
    open_ = false;
    emit Closed();
    return false;
}

QString Form1::OverwriteRefused() {
    if (!SaveAs || !SaveAs->changedElsewhere) return {};
    const QString changed = SaveAs->changedElsewhere();
    if (changed.isEmpty()) return {};
    const QString text = changed + ".\nOverwrite it with your painting?";
    if (messages_.AskYesNo(this, QString::fromStdString(win_.AppTitle), text, Answer::No) == Answer::No)
        return changed + "; it was not overwritten";
    SaveAs->overwriteAnyway();
    return {};
}

bool Form1::ChooseFileToWrite() {
    const QString file = messages_.AskFileToSave(this, SaveAs->suggestion());
    if (file.isEmpty()) return false;
    if (const QString why = SaveAs->writeTo(file); !why.isEmpty()) {
        messages_.ShowMessage(this, QString::fromStdString(win_.AppTitle), QString("Can't save to %1: %2").arg(file, why));
        return false;
    }
    return true;
}

}  // namespace quillon
