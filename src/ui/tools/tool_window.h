// The tool window "Tools": brush presets, view and image commands, the brush
// sliders, the Mode button, the paint colour swatch, the colour triangle, the
// hue strip and the Red, Green and Blue sliders.
#pragma once

#include <QWidget>

#include <cstdint>
#include <memory>

#include "engine/brush/presets.h"
#include "engine/paint_state.h"
#include "host/host.h"
#include "ui/events.h"
#include "ui/theme/theme.h"
#include "ui/window_links.h"
#include "ui/window_state.h"

class QLabel;
class QPainter;

namespace quillon {

class Form1;
class HProp;
class ImageControl;
class Menus;
class PictureBox;
class kv_button;

class Form2 : public QWidget, public PatternTarget {
    Q_OBJECT
public:
    // Owned by the canvas window, which it stays above. The links' host may
    // be null (no wallpaper then).
    Form2(PaintState& st, WindowState& win, const WindowLinks& links, Form1& canvas);
    ~Form2() override;

    // Shows the window without blocking; the first time it loads and is
    // centred on the canvas window.
    void ShowOwned();
    // During the canvas's first placement this window stays centred on the
    // canvas's frame while the window manager places and frames the two.
    void OwnerMoved();
    // Closes the menu form, then this window (the canvas is closing).
    void CloseWithMenus();
    bool Loaded() const { return loaded_; }

    void Form_Load();
    void Form_Paint();

    // Slider handlers.
    void HProp1_Change();
    void HProp8_Change();
    void HProp5_Change();
    void HProp6_Change();
    void HProp7_Change();
    void PaintColourChanged();
    void HProp2_Change();
    void HProp3_Change();
    void HProp4_Change();

    // Colour sync.
    void GetHSV();
    void SetColor();
    void Picture1_Paint();
    void Picture1_MouseMove(int16_t button, int16_t shift, float x, float y);
    void Picker_MouseMove(int16_t button, int16_t shift, float x, float y);

    // The colour triangle.
    void DrawTriangle();
    void DrawTriangleMask();
    void TileBackground(QWidget* control);
    void Picker_Paint();

    // Presets and the Mode menu.
    void DeactivateButtons();
    void Preset_MouseDown(kv_button* button, const BrushPreset& preset);
    void kv_button15_Click();
    // The hidden menu form, created on first use.
    Menus& MenusForm();
    Menus* MenusIfCreated() const { return menus_.get(); }

    // The command buttons and drag handles.
    void kv_button1_Click();   // Undo
    void kv_button2_Click();   // Clear
    void kv_button3_Click();   // Get image
    void kv_button4_Click();   // Send image
    void kv_button11_Click();  // actual size
    void kv_button12_Click();  // fit to window
    void Handle_Mouse(kv_button* handle, char kind, int16_t button, int16_t shift, float x, float y);

    // Entries for the window's events and for scripts: each tells its
    // listener of the event, then runs its handler.
    void SliderEvent(HProp* slider, double value);
    void PressEvent(kv_button* button);
    void ClickEvent(kv_button* button);
    void HandleEvent(kv_button* handle, char kind, int16_t button, int16_t shift, float x, float y);
    void HueEvent(int16_t button, int16_t shift, float x, float y);
    void TriangleEvent(int16_t button, int16_t shift, float x, float y);

    // Controls by control name, label, tooltip or caption; null when none.
    HProp* Slider(const QString& name) const;
    kv_button* Button(const QString& name) const;

    // PatternTarget: the client area, drawn on during Form_Paint.
    double ScaleWidth() const override { return width(); }
    double ScaleHeight() const override { return height(); }
    bool Visible() const override { return isVisible(); }
    void PaintPicture(const QImage& picture, int32_t x, int32_t y) override;

    // The window's controls, named as designed.
    kv_button *kv_button1, *kv_button2, *kv_button3, *kv_button4, *kv_button5, *kv_button6, *kv_button7,
        *kv_button8, *kv_button9, *kv_button10, *kv_button11, *kv_button12, *kv_button13, *kv_button14,
        *kv_button15;
    HProp *HProp1, *HProp2, *HProp3, *HProp4, *HProp5, *HProp6, *HProp7, *HProp8;
    PictureBox *Picker, *Picture1, *Picture2;
    ImageControl* Image1;
    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8, *Label9, *Label10,
        *Label11;

    // 255 while a triangle pick writes the sliders; GetHSV then keeps the hue.
    int32_t KeepHue = 0;

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent*) override;

private:
    void Build();
    QPoint CentredOnOwner() const;
    void CentreOnOwner();
    void KeepCentred();
    // The names scripts use: a button's tooltip or caption (else its
    // control name), a slider's label.
    std::string ButtonScriptName(const kv_button* b) const;
    std::string SliderScriptName(const HProp* s) const;

    PaintState& st_;
    WindowState& win_;
    Host* host_;
    EventListener* events_;
    Form1& canvas_;
    std::unique_ptr<Menus> menus_;
    // Under Wayland, the frameless window with a caption bar of ours that
    // holds this one (see ToolCaption); null elsewhere.
    QWidget* frame_ = nullptr;
    QPainter* painter_ = nullptr;  // during Form_Paint
    bool loaded_ = false;
    // The first position: both frames are known only once the window manager
    // has placed them, so it is corrected as they settle, a few times at most
    // for each change of the canvas (a manager may refuse a position).
    bool watchingInput_ = false;
    int corrections_ = 0;
    bool closing_ = false;
};

}  // namespace quillon
