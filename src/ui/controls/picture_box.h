// Picture boxes and the image control of the tool window. A picture box
// keeps its pixels in an image of its own size: the colour boxes draw into
// it and read back from it, and the screen shows it.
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
    // Clears to the background colour.
    void Cls();
    // Shows what was drawn; drawing done inside Paint needs no refresh.
    void Refresh();

    // The Paint event's handler (for boxes without autoRedraw).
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

    QImage image_;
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
