/*
 * A slider holding an integer in min..max: presses and left-button drags map the pointer's x
 * across the width onto the range, setValue repaints and emits Change, and painting places a
 * 6-pixel handle by the clamped value's fraction.
 */
#include "tools/hprop.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quillon {

HProp::HProp(QWidget* parent) : QWidget(parent) { setMinimumSize(40, 12); }

void HProp::setValue(int v) {
    value_ = v;
    update();
    emit Change();  // direct connection: the handlers run before this returns
}

void HProp::setRange(int min, int max) {
    min_ = min;
    max_ = std::max(min, max);
    update();
}

void HProp::setFromX(double x) {
    const double span = std::max(1, width() - 1);
    // Width 101, x 50, range 0..255: 50/100 = 0.5, times 255 is 127.5, rounding to 128.
    const int v = min_ + int(std::lround(std::clamp(x / span, 0.0, 1.0) * (max_ - min_)));
    // A drag that stays on one value emits no Change.
    if (v != value_) setValue(v);
}

void HProp::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) setFromX(e->position().x());
}

void HProp::mouseMoveEvent(QMouseEvent* e) {
    if (e->buttons() & Qt::LeftButton) setFromX(e->position().x());
}

void HProp::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    const QRect groove(0, height() / 2 - 2, width(), 4);
    p.fillRect(groove, palette().mid());
    const double f = max_ > min_ ? double(std::clamp(value_, min_, max_) - min_) / (max_ - min_) : 0.0;
    const int x = int(std::lround(f * (width() - 6)));
    p.fillRect(QRect(x, 1, 6, height() - 2), palette().buttonText());
}

}  // namespace quillon
