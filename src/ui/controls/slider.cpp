#include "ui/controls/slider.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "engine/core/numeric.h"
#include "ui/controls/colour_value.h"

namespace quillon {

HProp::HProp(QWidget* parent) : QWidget(parent) {
    setMinimumSize(20, 8);
    setCursor(Qt::PointingHandCursor);
}

void HProp::setValue(double v) {
    const double lowest = std::min(min_, 0.0);
    if (std::isnan(v)) v = min_;
    value_ = std::clamp(v, lowest, max_);
    update();
    emit Change();  // direct connections: the handlers run before this returns
}

void HProp::setRange(double min, double max) {
    min_ = min;
    max_ = std::max(min, max);
    update();
}

QRect HProp::Track() const { return rect().adjusted(1, 1, -1, -1); }

double HProp::ValueAtX(double x) const {
    const QRect t = Track();
    const double f = std::clamp((x - t.left()) / std::max(1, t.width() - 1), 0.0, 1.0);
    return min_ + std::round(f * (max_ - min_));
}

void HProp::UserSet(double v) {
    if (v == value_) return;
    if (UserValue) UserValue(v);
    else setValue(v);
}

void HProp::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) UserSet(ValueAtX(e->position().x()));
}

void HProp::mouseMoveEvent(QMouseEvent* e) {
    if (e->buttons() & Qt::LeftButton) UserSet(ValueAtX(e->position().x()));
}

void HProp::wheelEvent(QWheelEvent* e) {
    const int steps = e->angleDelta().y() / 120;
    if (steps == 0) return;
    UserSet(std::clamp(std::round(value_) + steps, min_, max_));
    e->accept();
}

void HProp::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    // A sunken track: the dark edge on top and left, the light one below and right.
    p.setPen(ColourOf(shadow_));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(ColourOf(highlight_));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());

    const QRect t = Track();
    p.fillRect(t, ColourOf(back_));
    const double f = max_ > min_ ? std::clamp((value_ - min_) / (max_ - min_), 0.0, 1.0) : 0.0;
    const int barWidth = int(std::lround(f * t.width()));
    const QRect barPart(t.left(), t.top(), barWidth, t.height());
    if (barWidth > 0) {
        const QColor bar = ColourOf(fore_);
        p.fillRect(barPart, bar);
        // The bar's leading edge, a shade darker, reads as the grip.
        p.fillRect(QRect(t.left() + barWidth - 2, t.top(), std::min(2, barWidth), t.height()), bar.darker(135));
    }
    // The number crosses the bar and the fill: each part of it is drawn in
    // the colour that reads on what lies under it.
    p.setFont(font());
    const QString number = QString::number(nearest(value_));
    const QRect fillPart(t.left() + barWidth, t.top(), t.width() - barWidth, t.height());
    for (const auto& [part, under] : {std::pair{barPart, fore_}, std::pair{fillPart, back_}}) {
        if (part.isEmpty()) continue;
        p.setClipRect(part);
        p.setPen(ContrastingText(under));
        p.drawText(t, Qt::AlignCenter, number);
    }
}

}  // namespace quillon
