/*
 * Backs each picture box with an image at its own size, which Fit grows on access. On a screen
 * whose device pixel ratio is not 1, FitShown adds a second image at device size. paintEvent runs
 * the Paint handler when a repaint needs it, then copies the matching image to the screen.
 */
#include "ui/controls/picture_box.h"

#include <QMouseEvent>
#include <QPainter>

#include "engine/core/numeric.h"
#include "ui/canvas/canvas_window.h"
#include "ui/controls/colour_value.h"

namespace quillon {

PictureBox::PictureBox(QWidget* parent, bool autoRedraw, int32_t backColour)
    : QWidget(parent), back_(backColour), autoRedraw_(autoRedraw) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A 1 x 1 start keeps image_ non-null before the box has a size; Fit replaces it at the first
    // access once there is one.
    image_ = QImage(1, 1, QImage::Format_RGB32);
    image_.fill(ColourOf(back_));
}

PixelBox PictureBox::Pixels() {
    Fit();
    // The stride counts 32-bit words: bytesPerLine over four, since RGB32 has four bytes a pixel.
    return {reinterpret_cast<uint32_t*>(image_.bits()), image_.width(), image_.height(),
            int32_t(image_.bytesPerLine() / 4)};
}

double PictureBox::ShownRatio() const { return devicePixelRatioF(); }

bool PictureBox::FitShown() {
    const double ratio = ShownRatio();
    if (ratio == 1) {
        shown_ = QImage();
        return false;
    }
    const QSize device(CoveringPixels(width() * ratio), CoveringPixels(height() * ratio));
    // A zero-sized box keeps the image it had rather than making an empty one.
    if (shown_.size() == device || device.isEmpty()) return false;
    shown_ = QImage(device, QImage::Format_RGB32);
    shown_.fill(ColourOf(back_));
    return true;
}

QImage& PictureBox::ShownSurface() {
    if (!ShownApart()) return Surface();
    FitShown();
    return shown_;
}

PixelBox PictureBox::ShownPixels() {
    if (!ShownApart()) return Pixels();
    FitShown();
    return {reinterpret_cast<uint32_t*>(shown_.bits()), shown_.width(), shown_.height(),
            int32_t(shown_.bytesPerLine() / 4)};
}

void PictureBox::Cls() {
    Fit();
    image_.fill(ColourOf(back_));
    if (!shown_.isNull()) shown_.fill(ColourOf(back_));
}

void PictureBox::Refresh() {
    // Skipped inside Paint, because paintEvent shows the drawing right after. A new repaint would,
    // for a box without autoRedraw, run Paint again.
    if (!painting_) update();
}

void PictureBox::Fit() {
    // New area is filled with the background and old pixels keep their place at the top left; a
    // smaller box crops them.
    if (image_.size() == size() || width() <= 0 || height() <= 0) return;
    QImage grown(size(), QImage::Format_RGB32);
    grown.fill(ColourOf(back_));
    QPainter(&grown).drawImage(0, 0, image_);
    image_ = grown;
}

void PictureBox::paintEvent(QPaintEvent* e) {
    const bool lost = FitShown();
    if ((!autoRedraw_ || lost) && Paint) {
        // As a window system would: the background first, then the handler.
        painting_ = true;
        Fit();
        if (!autoRedraw_) Cls();
        Paint();
        painting_ = false;
    }
    Fit();
    QPainter p(this);
    if (!ShownApart()) {
        p.drawImage(e->rect(), image_, e->rect());
        return;
    }
    // In device pixels, one to one.
    const double ratio = ShownRatio();
    p.scale(1 / ratio, 1 / ratio);
    p.drawImage(QPointF(0, 0), shown_);
}

void PictureBox::mouseMoveEvent(QMouseEvent* e) {
    emit MouseMove(int16_t(ButtonMask(e->buttons())), int16_t(ShiftMask(e->modifiers())),
                   float(e->position().x()), float(e->position().y()));
}

void ImageControl::setPicture(const QImage& picture) {
    picture_ = picture;
    if (!picture.isNull()) resize(picture.size());
}

}  // namespace quillon
