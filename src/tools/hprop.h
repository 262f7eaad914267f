// The slider control: a value between Min and Max. Writing the value raises
// Change before the write returns, whoever writes it.
#pragma once

#include <QWidget>

namespace quillon {

class HProp : public QWidget {
    Q_OBJECT
public:
    explicit HProp(QWidget* parent = nullptr);

    int value() const { return value_; }
    // A value outside Min..Max is kept as written (a colour pick writes 0
    // below a minimum of 1); the handle is drawn at the nearest end.
    void setValue(int v);
    int Min() const { return min_; }
    int Max() const { return max_; }
    void setRange(int min, int max);

signals:
    void Change();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;

private:
    void setFromX(double x);

    int value_ = 0;
    int min_ = 0;
    int max_ = 255;
};

}  // namespace quillon
