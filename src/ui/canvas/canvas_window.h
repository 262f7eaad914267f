// The canvas window: shows the image at the current zoom and offset, hands
// the pointer, key and wheel events to its controller and shows what they
// changed; the "Options" menu, the image exchange and closing.
#pragma once

#include <QImage>
#include <QMainWindow>

#include <functional>
#include <optional>

#include "engine/core/changed_rect.h"
#include "engine/paint_state.h"
#include "engine/render/display_surface.h"
#include "host/host.h"
#include "ui/canvas/canvas_controller.h"
#include "ui/canvas/window_placement.h"
#include "ui/events.h"
#include "ui/tablet/canvas_tablet.h"
#include "ui/window_links.h"
#include "ui/window_state.h"

class QAction;
class QTimer;

namespace quillon {

class PatternTarget;

class Form1 : public QMainWindow, private CanvasView {
    Q_OBJECT
public:
    // Every event the window takes in is told to the links' listener; the
    // links' host may be null (no image exchange then).
    Form1(PaintState& st, WindowState& win, const WindowLinks& links, QWidget* parent = nullptr);
    ~Form1() override;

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
    void Show(const ChangedRect& change) override;
    const DisplaySurface& Surface() const { return surface_; }
    // The client area in logical pixels, as Qt's events and sizes give them.
    int32_t ClientWidth() const;
    int32_t ClientHeight() const;
    // Device pixels to a logical one on the canvas's screen, and the client
    // area in device pixels: the size of the window image and the surface.
    // The view (zoom, offsets) is in device pixels.
    double PixelRatio() const override;
    int32_t DeviceWidth() const;
    int32_t DeviceHeight() const;

    // The handlers, named after the window's events. The pointer, key and
    // wheel handlers hand the event to the controller.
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
    // Asks where the painting goes and points the host's writes there;
    // false when the user cancels or the file can't be written.
    bool ChooseFileToWrite();
    // Empty when the painting may go to the host's file: it was not
    // changed by another program, or the user said to overwrite it; else why
    // not.
    QString OverwriteRefused();
    void GetPaperMenu_Click();

    // The pen tablet, opened by the load step and closed by the unload; null
    // when none opened.
    CTablet* Tablet() const { return tablet_.Device(); }
    // While a journal replays, where the client was on the screen when its
    // pen packets arrived (the packets are mapped against it); none: where
    // it is now.
    void SetTabletOrigin(std::optional<QPoint> origin) { tabletOrigin_ = origin; }
    // Closes the tablet and opens the one the links name now (the system's,
    // after a replay's stand-in); the pen is away until it says otherwise.
    void ReopenTablet();

    // Public operations for the tool window.
    void displaybuffers();
    void ActualSize();
    void FitToWindow();
    void GetImage();
    void SendImage();
    // The host's colour theme and wallpaper pattern, for a window of ours.
    void PrefsCallback(QWidget* target);
    void Draw_Pattern(PatternTarget& target);

    // What the other windows add to the load and unload steps and to a
    // colour pick; each may be left empty.
    std::function<void(uint8_t red, uint8_t green, uint8_t blue)> ColourChosen;  // a pick read this colour
    std::function<void()> ShowToolWindow;     // show the tool window, owned by this one
    std::function<void()> ReadBrushSliders;   // Press, Size, Opacity, Step into the state
    std::function<void()> CloseOtherWindows;  // the menu window, then the tool window
    std::function<const QImage*()> PatternPicture;  // the tool window's wallpaper tile
    std::function<void()> FrameChanged;       // the frame was placed, moved or resized
    // An image went between the canvas and the host and took effect: the
    // canvas took the host's image, or the host took the canvas's.
    std::function<void()> ImageExchanged;

    // Where the painting may go instead when the host keeps it nowhere or
    // can't write it: closing then offers "Save as…". Set by interactive
    // sessions on a picture file; unset, closing only asks yes or no.
    struct SaveElsewhere {
        std::function<bool()> writesNowhere;        // the host has no file to write
        std::function<QString()> suggestion;        // the file the dialog starts at
        std::function<QString(const QString& file)> writeTo;  // from now on; empty, or why not
        // Empty, or how the file was changed by another program since it
        // was opened; and the user's choice to overwrite it anyway.
        std::function<QString()> changedElsewhere;
        std::function<void()> overwriteAnyway;
    };
    std::optional<SaveElsewhere> SaveAs;

    // Client area: its size, its place on the screen (see WindowPlacement),
    // the window image.
    void SetClientSize(int w, int h) { placement_.SetClientSize(w, h); }
    // Places the client origin exactly at (screenX, screenY); false when the
    // window system puts it elsewhere.
    bool MoveClientTo(int screenX, int screenY) { return placement_.MoveClientTo(screenX, screenY); }
    // The first placement lasts until the user first acts (or the window is
    // placed on purpose): meanwhile the frame is kept inside the available
    // area, and the tool window centred on it, as the window manager places
    // and frames both.
    bool FirstPlacement() const { return placement_.FirstPlacement(); }
    void EndFirstPlacement() { placement_.EndFirstPlacement(); }
    QPoint ClientToScreen(QPoint p) const;
    // What the client shows, in device pixels.
    const QImage& WindowImage() const { return retained_; }
    // Asks for a frame of the client and waits (at most `ms`) until it has
    // been painted and handed to the window system: what a screenshot then
    // shows is what the user sees. False when no frame came.
    bool WaitForFrame(int ms);
    QWidget* Client() const { return client_; }
    bool PointerIsArrow() const { return pointerArrow_; }
    bool IsOpen() const { return open_; }
    // Why the image could not go back to the host at the last attempt to
    // close (empty when it went back, or when nothing was to be sent): the
    // host failed, or its picture changed size while the painting was not
    // yet sent.
    const QString& CloseProblem() const { return closeProblem_; }
    // The user chose, at the last close, to lose what could not be sent.
    bool LostOnPurpose() const { return lostOnPurpose_; }

    // Each entry tells its listener of the event, then runs its handler.
    void PointerEvent(char kind, int16_t button, int16_t shift, float x, float y);
    void WheelEvent(int delta, int16_t shift, float x, float y);
    // The brush outline: shown around the pointer while it is over the
    // canvas, drawn on the window only, never into the surface or the image.
    // Its radius is the brush's on the screen, Size x zoom device pixels;
    // its rectangle is in logical pixels.
    bool OutlineShown() const;
    QRect OutlineRect() const;
    void KeyEvent(bool down, int keyCode, int shift);
    void KeyPressEvent(int charCode);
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
    // CanvasView: what the controller asks of the window.
    void RedrawAll() override { displaybuffers(); }
    bool RemakeSurface() override;
    void ZoomUndone() override;
    void SetPointerArrow(bool arrow) override;
    void ColourPicked(uint8_t red, uint8_t green, uint8_t blue) override;

    // The surface is about to be freed: a window image that shows it in
    // place takes its own copy.
    void SurfaceReleased(const DibSection& surface);
    // Copies a rectangle of the surface to the window.
    void CopyToWindow(const WindowRect& r);
    // The host application as messages name it.
    QString HostName() const;
    void ReportHostProblem(const QString& text);
    // What a send asks before painting over the host's own changes: the
    // host's are kept unless the user says otherwise.
    OverwriteQuestion AskOverwrite();
    void CloseTablet() { tablet_.Close(); }
    void FillStrip(int x1, int y1, int x2, int y2);
    // Asks for a repaint of a rectangle of device pixels.
    void UpdateDevice(const QRect& device);
    void ClientResized();
    void SizeClientToImage();
    void MoveOutline(QPointF at);
    void HideOutline();
    void PaintOutline(QPainter& p) const;
    // While a stroke wants its undo room or image pages made ready, starts
    // the zero timer that does it a few pages at a time.
    void PrepareBetweenEvents();

    PaintState& st_;
    WindowState& win_;
    Host* host_;
    EventListener* events_;
    MessageBoxes& messages_;
    DisplaySurface surface_;
    QTimer* strokeRoom_ = nullptr;
    QWidget* client_ = nullptr;
    QAction* getPaper_ = nullptr;
    QImage retained_;
    CanvasController controller_;
    WindowPlacement placement_;
    CanvasTablet tablet_;
    std::optional<QPoint> tabletOrigin_;
    QString captionBeforeZoom_;  // put back when a zoom's surface can't be made
    bool loaded_ = false;
    bool open_ = true;
    QString closeProblem_;
    bool lostOnPurpose_ = false;
    // The image's revision the host has: taken at startup, sent or got back.
    uint64_t hostRevision_ = 0;
    bool pointerArrow_ = false;
    uint64_t framesPainted_ = 0;
    bool scriptedClose_ = false;
    bool pointerOver_ = false;
    QPointF pointerAt_;
    uint64_t hostWindow_ = 0;  // the host's native window the canvas belongs to
};

// The shift mask of a Qt modifier set (1 Shift, 2 Ctrl, 4 Alt), and the
// button value of a Qt button set (1 left, 2 right, 4 middle).
int ShiftMask(Qt::KeyboardModifiers mods);
int ButtonMask(Qt::MouseButtons buttons);
// The virtual-key code of a Qt key, 0 when the canvas does not use it.
int VirtualKey(int qtKey);

}  // namespace quillon
