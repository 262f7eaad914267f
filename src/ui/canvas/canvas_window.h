// The canvas window: shows the image at the current zoom and offset, takes
// the pointer and keyboard events of painting, and the "Options" menu.
#pragma once

#include <QImage>
#include <QMainWindow>

#include <functional>
#include <memory>

#include "engine/core/changed_rect.h"
#include "engine/paint_state.h"
#include "engine/render/display_surface.h"
#include "host/host.h"
#include "ui/tablet/tablet.h"
#include "ui/window_state.h"

class QAction;
class QTimer;

namespace quillon {

class HProp;
class PatternTarget;

class Form1 : public QMainWindow {
    Q_OBJECT
public:
    // The host may be null (no image exchange then).
    Form1(PaintState& st, WindowState& win, Host* host, QWidget* parent = nullptr);
    ~Form1() override;

    // The preview may share the image's pages again (a new image, an undo):
    // they are copied in idle time from here on.
    void CopyPreviewLater();

    // The display surface. Called after every zoom change and at startup:
    // sets the caption's zoom suffix when a surface exists and the window is
    // visible, and makes the surface for the client size when it has none
    // of that size. Throws AppError 31001 when the surface cannot be made.
    void CreateDisplayDib();
    void FreeDisplayDib();
    // Shows the inclusive image rectangle (x1, y1)-(x2, y2) of three planes.
    void BlitBuffers(const Plane& planeR, const Plane& planeG, const Plane& planeB, int32_t x1, int32_t y1,
                     int32_t x2, int32_t y2);
    // Shows what an engine operation changed.
    void Show(const ChangedRect& change);
    const DisplaySurface& Surface() const { return surface_; }
    int32_t ClientWidth() const;
    int32_t ClientHeight() const;

    // The handlers, named after the window's events.
    void Form_Load();
    void Form_Paint();
    void Form_KeyDown(int keyCode, int shift);
    void Form_KeyUp(int keyCode, int shift);
    void Form_KeyPress(int charCode);
    void Form_MouseDown(int16_t button, int16_t shift, float x, float y);
    void Form_MouseMove(int16_t button, int16_t shift, float x, float y);
    void Form_MouseUp(int16_t button, int16_t shift, float x, float y);
    // The wheel zooms about the pointer: DELTA in eighths of a degree, one
    // zoom step of 0.25 for each notch of 120.
    void Form_MouseWheel(int delta, int16_t shift, float x, float y);
    // Returns true when the close is cancelled.
    bool Form_Unload();
    void GetPaperMenu_Click();

    // The pen tablet: opened by the load step, closed by the unload.
    void OpenTablet();
    void OpenTabletContext();
    void CloseTablet();
    void Tablet_PacketArrival(qint32 ContextHandle, qint32 Cursor, qint32 X, qint32 Y, qint32 Z, qint32 Buttons,
                              qint32 Pressure, qint32 TangentPressure, qint32 Azimuth, qint32 Altitude,
                              qint32 Twist, qint32 Pitch, qint32 Roll, qint32 Yaw, qint32 PacketSerial,
                              qint32 PacketTime);
    void Tablet_ProximityChange(qint16 IsInContext, qint16 IsPhysical, qint32 ContextHandle,
                                const QString& ContextName);
    void Tablet_ContextClosed(qint32, qint32, const QString&) {}
    void Tablet_ContextOpened(qint32, qint32, const QString&) {}
    void Tablet_ContextUpdated(qint32, qint32, const QString&) {}
    void Tablet_ContextRepositioned(qint32, qint32, const QString&) {}
    void Tablet_CursorChange(qint32, const QString&) {}
    void Tablet_InfoChange(qint32, qint32, qint32) {}
    std::unique_ptr<CTablet> Tablet;

    // Public operations for the tool window.
    void displaybuffers();
    void ActualSize();
    void FitToWindow();
    void GetImage();
    void SendImage();
    // The host's colour theme and wallpaper pattern, for a window of ours.
    void PrefsCallback(QWidget* target);
    void Draw_Pattern(PatternTarget& target);

    // The colour sliders a pick writes to (Red, Green, Blue).
    void SetColourSliders(HProp* red, HProp* green, HProp* blue);
    // What the other windows and the tablet add to the load and unload
    // steps; each may be left empty.
    std::function<void()> DrawTriangle;       // redraw the colour triangle after a pick
    std::function<void()> ShowToolWindow;     // show the tool window, owned by this one
    std::function<void()> ReadBrushSliders;   // Press, Size, Opacity, Step into the state
    std::function<void()> CloseOtherWindows;  // the menu window, then the tool window
    std::function<const QImage*()> PatternPicture;  // the tool window's wallpaper tile
    std::function<void()> FrameChanged;       // the frame was placed, moved or resized

    // Client area: its size, its place on the screen, the window image.
    void SetClientSize(int w, int h);
    // Places the client origin exactly at (screenX, screenY); false when the
    // window system puts it elsewhere.
    bool MoveClientTo(int screenX, int screenY);
    // The largest client that keeps the whole frame inside the screen's
    // available area.
    QSize ClientRoomOnScreen() const;
    // The first placement lasts until the user first acts (or the window is
    // placed on purpose): meanwhile the frame is kept inside the available
    // area, and the tool window centred on it, as the window manager places
    // and frames both.
    bool FirstPlacement() const { return settling_ && placed_; }
    void EndFirstPlacement() { settling_ = false; }
    QPoint ClientToScreen(QPoint p) const;
    const QImage& WindowImage() const { return retained_; }
    QWidget* Client() const { return client_; }
    bool PointerIsArrow() const { return pointerArrow_; }
    bool IsOpen() const { return open_; }
    // Why the image could not go back to the host at the last attempt to
    // close (empty when it went back, or when nothing was to be sent).
    const QString& CloseProblem() const { return closeProblem_; }

    // Each entry records the event (when a recorder runs) and runs its handler.
    void PointerEvent(char kind, int16_t button, int16_t shift, float x, float y);
    void WheelEvent(int delta, int16_t shift, float x, float y);
    // The brush outline: shown around the pointer while it is over the
    // canvas, drawn on the window only, never into the surface or the image.
    bool OutlineShown() const;
    QRect OutlineRect() const;
    void KeyEvent(bool down, int keyCode, int shift);
    void KeyPressEvent(int charCode);
    void ClientResizeEvent(int w, int h);
    void WindowMoveEvent(int x, int y);
    void MenuEvent(const QString& item);
    void CloseEvent();

signals:
    void Closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void setVisible(bool visible) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ColourPick(float x, float y);
    // The surface is about to be freed: a window image that shows it in
    // place takes its own copy.
    void SurfaceReleased(const DibSection& surface);
    // Copies a rectangle of the surface to the window.
    void CopyToWindow(const WindowRect& r);
    void PenSubstitution(float& x, float& y) const;
    void ReportHostProblem(const QString& text);
    // Applies a zoom (and offsets) and rebuilds the surface; when the surface
    // can't be made, the previous zoom, offsets and surface stay.
    bool ApplyZoom(float zoom, int32_t offsetX, int32_t offsetY);
    void SizeClientToImage();
    // Shrinks the client to the room the screen leaves; moves the frame
    // inside the available area too when mayMove (the window manager has
    // placed it: before that its position is only Qt's guess).
    void KeepFrameOnScreen(bool mayMove);
    void FillStrip(int x1, int y1, int x2, int y2);
    void SetPointerArrow(bool arrow);
    void ClientResized();
    void MoveOutline(QPointF at);
    void HideOutline();
    void PaintOutline(QPainter& p) const;
    // A slice of giving the preview pages of its own (see CopyPreviewPages),
    // while no stroke is under way; again until it is done.
    void CopyPreviewSlice();

    PaintState& st_;
    WindowState& win_;
    Host* host_;
    DisplaySurface surface_;
    QTimer* previewPages_ = nullptr;
    QWidget* client_ = nullptr;
    QAction* getPaper_ = nullptr;
    QImage retained_;
    HProp* red_ = nullptr;
    HProp* green_ = nullptr;
    HProp* blue_ = nullptr;
    bool loaded_ = false;
    bool placed_ = false;  // the first exposure has been seen
    bool settling_ = false;
    int frameCorrections_ = 0;  // a window manager may refuse a place
    bool open_ = true;
    QString closeProblem_;
    bool pointerArrow_ = false;
    bool programmaticResize_ = false;
    bool programmaticMove_ = false;
    QSize requestedClientSize_;
    bool scriptedClose_ = false;
    int wheelRest_ = 0;  // eighths of a degree short of a whole notch
    bool pointerOver_ = false;
    QPointF pointerAt_;
};

// Windows virtual-key codes of the keys the canvas uses.
constexpr int kVkComma = 188, kVkPlus = 187, kVkMinus = 189;
// The shift mask of a Qt modifier set (1 Shift, 2 Ctrl, 4 Alt), and the
// button value of a Qt button set (1 left, 2 right, 4 middle).
int ShiftMask(Qt::KeyboardModifiers mods);
int ButtonMask(Qt::MouseButtons buttons);
// The virtual-key code of a Qt key, 0 when the canvas does not use it.
int VirtualKey(int qtKey);

}  // namespace quillon
