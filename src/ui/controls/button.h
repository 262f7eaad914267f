// The button control: a face of a colour shaded by a gradient factor, with a
// picture or a caption, a bevel of a light and a dark edge, and pointer
// events. A latching button (button_type 1) shows its value: true held down.
#pragma once

#include <QImage>
#include <QWidget>

#include <cstdint>

#include "engine/paint_state.h"

namespace quillon {

class kv_button : public QWidget {
    Q_OBJECT
public:
    explicit kv_button(QWidget* parent = nullptr);

    Bool16 value() const { return value_; }
    void setValue(Bool16 v);
    int button_type() const { return type_; }
    void setButtonType(int type);

    // The face colour; the swatch's colour is this too.
    int32_t BackColor() const { return back_; }
    void setBackColor(int32_t c) { back_ = c; }
    int32_t Highlight() const { return highlight_; }
    void setHighlight(int32_t c) { highlight_ = c; }
    int32_t Shadow() const { return shadow_; }
    void setShadow(int32_t c) { shadow_ = c; }
    double Gradient() const { return gradient_; }
    void setGradient(double g) { gradient_ = g; }
    Bool16 Borderless() const { return borderless_; }
    void setBorderless(Bool16 b) { borderless_ = b ? kTrue : kFalse; }
    // Redraws with the current properties.
    void Refresh() { update(); }

    QString caption() const { return caption_; }
    void setCaption(const QString& c);
    const QImage& picture() const { return picture_; }
    void setPicture(const QImage& p);

    QString Tag() const { return property("Tag").toString(); }
    void setTag(const QString& tag) { setProperty("Tag", tag); }

    // Drawn held down: latched, or while a button is pressed over it.
    bool Down() const { return (type_ == 1 && value_) || held_; }

signals:
    void Click();
    // Button and shift masks as the canvas uses them; x, y in the button's pixels.
    void MouseDown(int16_t button, int16_t shift, float x, float y);
    void MouseMove(int16_t button, int16_t shift, float x, float y);
    void MouseUp(int16_t button, int16_t shift, float x, float y);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    Bool16 value_ = kFalse;
    int type_ = 0;
    int32_t back_ = 0xC0C0C0;
    int32_t highlight_ = 0xE0E0E0;
    int32_t shadow_ = 0x202020;
    double gradient_ = 1.0;
    Bool16 borderless_ = kFalse;
    QString caption_;
    QImage picture_;
    bool held_ = false;
};

}  // namespace quillon
