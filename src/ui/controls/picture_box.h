// Picture boxes and the image control of the tool window. A picture box
// keeps its pixels in an image of its own size: the colour boxes draw into
// it and read back from it, and the screen shows it. On a screen with more
// than one device pixel to a box pixel, the screen shows instead an image
// of the box in device pixels, which the boxes draw alongside, so that what
// is shown is crisp while picks still read the box's own pixels.
#pragma once

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>

#include "engine/colour/gradient_fill.h"

namespace quillon {

class PictureBox : public QWidget {
    Q_OBJECT
public:
    // autoRedraw: what is drawn stays until drawn over. Otherwise every
    // repaint starts from the background colour and runs Paint.
    PictureBox(QWidget* parent, bool autoRedraw, int32_t backColour);

    // The pixels, to draw into or read from; valid until the box is resized.
    PixelBox Pixels();
    const QImage& Image() {
        Fit();
        return image_;
    }
    QImage& Surface() {
        Fit();
        return image_;
    }
    int32_t BackColor() const { return back_; }

    // Device pixels to a box pixel on the box's screen.
    double ShownRatio() const;
    // Whether the screen shows an image of its own (the ratio is not 1).
    bool ShownApart() const { return ShownRatio() != 1; }
    // What the screen shows, in device pixels: the box's own image while the
    // ratio is 1. Valid until the box is resized or changes screens.
    PixelBox ShownPixels();
    QImage& ShownSurface();

    // Clears to the background colour.
    void Cls();
    // Shows what was drawn; drawing done inside Paint needs no refresh.
    void Refresh();

    // The Paint event's handler: every repaint of a box without autoRedraw;
    // for a box with it, a repaint that finds the shown image lost (the box
    // went to a screen of another device pixel ratio).
    std::function<void()> Paint;

signals:
    void MouseMove(int16_t button, int16_t shift, float x, float y);

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;

private:
    // Brings the image to the box's size, keeping what it holds. A hidden
    // box gets no resize events, so this is done on every access.
    void Fit();
    // Brings the shown image to the box's size in device pixels; true when
    // it was made anew (and holds only the background).
    bool FitShown();

    QImage image_;
    QImage shown_;  // while ShownApart
    int32_t back_;
    bool autoRedraw_;
    bool painting_ = false;
};

// The image control: holds a picture at its own size; never drawn itself.
class ImageControl : public QWidget {
    Q_OBJECT
public:
    explicit ImageControl(QWidget* parent) : QWidget(parent) {}
    const QImage& Picture() const { return picture_; }
    // Takes the picture and its size.
    void setPicture(const QImage& picture);

private:
    QImage picture_;
};

}  // namespace quillon
