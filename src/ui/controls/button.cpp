/*
 * Draws a push or latching button and turns Qt mouse events into its own signals. Painting shades
 * the face from the colour properties and takes the held look from Down(). The press and release
 * handlers keep held_, so a left press followed by a left release inside the button raises Click
 * after MouseUp.
 */
#include "ui/controls/button.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "ui/canvas/canvas_window.h"
#include "ui/controls/colour_value.h"

namespace quillon {

namespace {

// A colour with each channel multiplied by f, kept within 0..255.
QColor Scaled(const QColor& c, double f) {
    // Rounds to nearest before clamping. For example, 192 scaled by 1.2 is 230.4 + 0.5, giving
    // 230, and 192 scaled by 2 is 384, clamped to 255.
    auto ch = [f](int v) { return std::clamp(int(v * f + 0.5), 0, 255); };
    return QColor(ch(c.red()), ch(c.green()), ch(c.blue()));
}

}  // namespace

kv_button::kv_button(QWidget* parent) : QWidget(parent) {}

void kv_button::setValue(Bool16 v) {
    // Stored only as kTrue or kFalse, whatever non-zero value comes in.
    value_ = v ? kTrue : kFalse;
    update();
}

void kv_button::setButtonType(int type) {
    type_ = type;
    update();
}

void kv_button::setCaption(const QString& c) {
    caption_ = c;
    update();
}

void kv_button::setPicture(const QImage& p) {
    picture_ = p;
    update();
}

void kv_button::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    const bool down = Down();
    // The face runs from lighter to darker by the gradient factor, through
    // the face colour itself at the middle; held down, the other way round.
    const QColor face = ColourOf(back_);
    // A negative factor counts as 0. With the default 1.0 both ends equal the face and the fill is
    // flat; for a 192 grey and a factor of 1.2 the ends are 230 and 154.
    const double g = std::max(gradient_, 0.0);
    const QColor light = Scaled(face, g), dark = Scaled(face, std::max(0.0, 2.0 - g));
    QLinearGradient shade(0, 0, 0, r.height());
    shade.setColorAt(0, down ? dark : light);
    shade.setColorAt(0.5, face);
    shade.setColorAt(1, down ? light : dark);
    p.fillRect(r, shade);

    const QPoint shift = down ? QPoint(1, 1) : QPoint(0, 0);
    if (!picture_.isNull()) {
        const QPoint at = r.center() - QPoint(picture_.width() / 2, picture_.height() / 2) + shift;
        p.drawImage(at, picture_);
    }
    if (!caption_.isEmpty()) {
        p.setFont(font());
        p.setPen(Qt::black);
        p.drawText(r.translated(shift), Qt::AlignCenter, caption_);
    }

    if (!borderless_) {
        const QColor hi = ColourOf(highlight_), lo = ColourOf(shadow_);
        p.setPen(down ? lo : hi);
        // The top and left edges stop one pixel short, so the other edge colour owns the top-right
        // and bottom-left corners.
        p.drawLine(r.topLeft(), r.topRight() - QPoint(1, 0));
        p.drawLine(r.topLeft(), r.bottomLeft() - QPoint(0, 1));
        p.setPen(down ? hi : lo);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
    } else if (down) {
        // Without a bevel a held button still needs to read as held.
        p.setPen(Scaled(face, 0.55));
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
}

void kv_button::mousePressEvent(QMouseEvent* e) {
    // Only a left press marks the button held; a press of another button keeps whatever held_
    // already was.
    held_ = held_ || e->button() == Qt::LeftButton;
    update();
    emit MouseDown(int16_t(ButtonMask(e->button())), int16_t(ShiftMask(e->modifiers())),
                   float(e->position().x()), float(e->position().y()));
}

void kv_button::mouseMoveEvent(QMouseEvent* e) {
    emit MouseMove(int16_t(ButtonMask(e->buttons())), int16_t(ShiftMask(e->modifiers())),
                   float(e->position().x()), float(e->position().y()));
}

void kv_button::mouseReleaseEvent(QMouseEvent* e) {
    // Taken before held_ is cleared. A release of another button keeps the held look and raises no
    // Click.
    const bool wasHeld = held_ && e->button() == Qt::LeftButton;
    if (e->button() == Qt::LeftButton) held_ = false;
    update();
    emit MouseUp(int16_t(ButtonMask(e->button())), int16_t(ShiftMask(e->modifiers())),
                 float(e->position().x()), float(e->position().y()));
    if (wasHeld && rect().contains(e->position().toPoint())) emit Click();
}

}  // namespace quillon
