// The slider control: a value within Min..Max shown as a bar over a track,
// with a bevel. Writing the value raises Change before the write returns,
// whoever writes it.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>

namespace quillon {

class HProp : public QWidget {
    Q_OBJECT
public:
    explicit HProp(QWidget* parent = nullptr);

    double value() const { return value_; }
    // Takes whole numbers and fractions. A value below the minimum but not
    // below 0 is kept as written (a colour pick writes 0 below a minimum of
    // 1, and black must stay black); it is drawn at the left end. Above Max
    // gives Max, below 0 (or below a negative Min) gives that limit, and a
    // value that is not a number gives Min. Change is raised on every write.
    void setValue(double v);
    double Min() const { return min_; }
    double Max() const { return max_; }
    void setRange(double min, double max);

    int32_t BackColor() const { return back_; }
    int32_t ForeColor() const { return fore_; }
    int32_t Highlight() const { return highlight_; }
    int32_t Shadow() const { return shadow_; }
    void setBackColor(int32_t c) { back_ = c; }
    void setForeColor(int32_t c) { fore_ = c; }
    void setHighlight(int32_t c) { highlight_ = c; }
    void setShadow(int32_t c) { shadow_ = c; }
    // Redraws with the current properties.
    void Refresh() { update(); }

    QString Tag() const { return property("Tag").toString(); }
    void setTag(const QString& tag) { setProperty("Tag", tag); }

    // Where a value the user drags to goes; when empty it is written directly.
    std::function<void(double)> UserValue;

signals:
    void Change();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;

private:
    void UserSet(double v);
    double ValueAtX(double x) const;
    QRect Track() const;

    double value_ = 0;
    double min_ = 0;
    double max_ = 255;
    int32_t back_ = 0x9E958F;
    int32_t fore_ = 0xE0E0E0;
    int32_t highlight_ = 0xE0E0E0;
    int32_t shadow_ = 0x202020;
};

}  // namespace quillon
