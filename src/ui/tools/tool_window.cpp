#include "ui/tools/tool_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "engine/colour/hsv.h"
#include "engine/colour/hue_strip.h"
#include "engine/colour/tri_picker.h"
#include "engine/core/numeric.h"
#include "engine/undo/undo.h"
#include "host/tarn_link.h"
#include "ui/canvas/canvas_window.h"
#include "ui/controls/button.h"
#include "ui/controls/colour_value.h"
#include "ui/controls/picture_box.h"
#include "ui/controls/slider.h"
#include "ui/tools/button_pictures.h"
#include "ui/tools/menus.h"
#include "ui/tools/tool_names.h"
#include "ui/window_hints.h"

namespace quillon {

namespace {

constexpr int kClientWidth = 141, kClientHeight = 490;
constexpr int32_t kDesignBackColour = 0x808080;
constexpr int32_t kSliderBack = 0x9E958F, kSliderFore = 0xE0E0E0;
// The boxes' ground. The hit test counts anything above 0 in the mask as the
// triangle, so the ground must be black whatever the desktop's colours are.
constexpr int32_t kBoxGround = 0x000000;

// Etched separators across the window: a dark line and a light one 2 pixels below.
constexpr int kSeparatorY[] = {0, 106, 254, 412};
constexpr int32_t kSeparatorDark = 0x404040, kSeparatorLight = 0xC0C0C0;

// Positions and sizes are pixels at 96 dots per inch, so the font is held at
// the 11 pixels that 8.25 points make there.
QFont DesignFont(const char* family) {
    QFont f(family);
    f.setPixelSize(11);
    return f;
}

// Where Qt draws window frames itself (Wayland's client-side decorations),
// its title bar on a window this narrow cuts the title to "To" and always
// carries minimise and maximise boxes. There the tool window is a frameless
// window of ours: this caption bar, with the whole title, above the 141 x 490
// client; pressing it lets the compositor move the window.
constexpr int kCaptionHeight = 18;

class ToolCaption : public QWidget {
public:
    explicit ToolCaption(QWidget* frame) : QWidget(frame) {
        setGeometry(0, 0, kClientWidth, kCaptionHeight);
        setCursor(Qt::ArrowCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const bool active = window()->isActiveWindow();
        p.fillRect(rect(), active ? QColor(0, 0, 128) : QColor(128, 128, 128));
        QFont f = DesignFont("Arial");
        f.setBold(true);
        p.setFont(f);
        p.setPen(active ? Qt::white : QColor(192, 192, 192));
        p.drawText(rect().adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, window()->windowTitle());
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && window()->windowHandle()) window()->windowHandle()->startSystemMove();
    }
    void changeEvent(QEvent* e) override {
        if (e->type() == QEvent::ActivationChange) update();
        QWidget::changeEvent(e);
    }
};

}  // namespace

Form2::Form2(PaintState& st, WindowState& win, const WindowLinks& links, Form1& canvas)
    : QWidget(&canvas, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      st_(st), win_(win), host_(links.host), events_(links.events), canvas_(canvas) {
    setObjectName("Form2");
    setWindowTitle("Tools");
    setFixedSize(kClientWidth, kClientHeight);
    setFont(DesignFont("Arial"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ColourOf(kDesignBackColour));
    setPalette(pal);
    setAutoFillBackground(true);
    Build();
    if (CompositorPlacesWindows()) {
        frame_ = new QWidget(&canvas, Qt::Tool | Qt::FramelessWindowHint);
        frame_->setWindowTitle("Tools");
        frame_->setFixedSize(kClientWidth, kClientHeight + kCaptionHeight);
        new ToolCaption(frame_);
        setParent(frame_, Qt::Widget);
        move(0, kCaptionHeight);
        frame_->installEventFilter(this);  // it closes with the canvas only, as this window does
    }
}

Form2::~Form2() = default;

void Form2::Build() {
    auto button = [this](const char* name, int x, int y, int w, int h) {
        auto* b = new kv_button(this);
        b->setObjectName(name);
        b->setGeometry(x, y, w, h);
        const ButtonName* n = FindButton(name);
        // Every named button shows its name as a tooltip, but Mode, whose name is its caption.
        if (n && *n->name && std::string_view(name) != "kv_button15") b->setToolTip(n->name);
        // The image exchange names the host it runs with.
        const std::string host = (host_ ? host_->Names() : HostNames{}).brief;
        if (std::string_view(name) == "kv_button3") b->setToolTip(QString::fromStdString("Get image from " + host));
        if (std::string_view(name) == "kv_button4") b->setToolTip(QString::fromStdString("Send image to " + host));
        return b;
    };
    auto icon = [&](const char* name, int x, int y) {
        kv_button* b = button(name, x, y, 29, 29);
        b->setPicture(ButtonPicture(name));
        return b;
    };
    kv_button8 = icon("kv_button8", 8, 8);
    kv_button9 = icon("kv_button9", 40, 8);
    kv_button6 = icon("kv_button6", 72, 8);
    kv_button7 = icon("kv_button7", 104, 8);
    kv_button13 = icon("kv_button13", 8, 40);
    kv_button14 = icon("kv_button14", 40, 40);
    kv_button11 = icon("kv_button11", 72, 40);
    kv_button12 = icon("kv_button12", 104, 40);
    kv_button3 = icon("kv_button3", 8, 72);
    kv_button4 = icon("kv_button4", 40, 72);
    kv_button1 = icon("kv_button1", 72, 72);
    kv_button2 = icon("kv_button2", 104, 72);
    for (kv_button* preset : {kv_button8, kv_button9, kv_button6, kv_button7}) preset->setButtonType(1);
    kv_button8->setValue(kTrue);  // the Pen preset is the brush the program starts with
    for (kv_button* handle : {kv_button13, kv_button14}) {
        handle->setCursor(Qt::SizeAllCursor);
        handle->setMouseTracking(true);
    }

    auto slider = [this](const char* name, int y, double min, double max, double value) {
        auto* s = new HProp(this);
        s->setObjectName(name);
        s->setGeometry(50, y, 80, 18);
        s->setRange(min, max);
        s->setBackColor(kSliderBack);
        s->setForeColor(kSliderFore);
        {
            const QSignalBlocker quiet(s);  // design values, not changes
            s->setValue(value);
        }
        s->UserValue = [this, s](double v) { SliderEvent(s, v); };
        return s;
    };
    HProp1 = slider("HProp1", 118, 1, 32, 2);
    HProp8 = slider("HProp8", 140, 1, 255, 255);
    HProp5 = slider("HProp5", 162, 1, 255, 255);
    HProp6 = slider("HProp6", 184, 1, 100, 15);
    HProp7 = slider("HProp7", 206, 0, 255, 0);

    kv_button15 = button("kv_button15", 50, 230, 83, 19);
    kv_button15->setCaption("Mode");
    kv_button15->setTag("Setting");

    kv_button5 = button("kv_button5", 50, 262, 33, 25);
    kv_button5->setBackColor(0);
    kv_button10 = button("kv_button10", 96, 262, 33, 25);
    kv_button10->setBackColor(0xFFFFFF);
    for (kv_button* swatch : {kv_button5, kv_button10}) {
        swatch->setGradient(1.1);
        swatch->setFont(DesignFont("MS Sans Serif"));
    }

    Picker = new PictureBox(this, false, kBoxGround);
    Picker->setObjectName("Picker");
    Picker->setGeometry(50, 296, 81, 81);
    Picker->setCursor(Qt::CrossCursor);
    Picture2 = new PictureBox(this, true, kBoxGround);
    Picture2->setObjectName("Picture2");
    Picture2->setGeometry(54, 300, 81, 81);
    Picture2->hide();
    Picture1 = new PictureBox(this, true, kBoxGround);
    Picture1->setObjectName("Picture1");
    Picture1->setGeometry(50, 386, 81, 19);
    Picture1->setCursor(Qt::CrossCursor);

    HProp2 = slider("HProp2", 422, 1, 255, 1);
    HProp3 = slider("HProp3", 444, 1, 255, 1);
    HProp4 = slider("HProp4", 466, 1, 255, 1);

    Image1 = new ImageControl(this);
    Image1->setObjectName("Image1");
    Image1->setGeometry(136, 290, 78, 82);
    Image1->hide();

    auto label = [this](const char* name, const char* text, int y, int h = 19) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        l->setGeometry(4, y, 40, h);
        l->setAlignment(Qt::AlignRight | Qt::AlignTop);
        l->setWordWrap(h > 19);
        return l;
    };
    Label1 = label("Label1", "Size", 118);
    Label8 = label("Label8", "Press", 140);
    Label5 = label("Label5", "Opacity", 162);
    Label6 = label("Label6", "Step", 184);
    Label7 = label("Label7", "Paper", 206);
    Label9 = label("Label9", "Pens", 268);
    Label10 = label("Label10", "Color triangle", 324, 35);
    Label11 = label("Label11", "Hue", 386);
    Label2 = label("Label2", "Red", 422);
    Label3 = label("Label3", "Green", 446);
    Label4 = label("Label4", "Blue", 468);

    // Events. Change runs inside every write of a slider's value.
    const auto direct = Qt::DirectConnection;
    connect(HProp1, &HProp::Change, this, &Form2::HProp1_Change, direct);
    connect(HProp8, &HProp::Change, this, &Form2::HProp8_Change, direct);
    connect(HProp5, &HProp::Change, this, &Form2::HProp5_Change, direct);
    connect(HProp6, &HProp::Change, this, &Form2::HProp6_Change, direct);
    connect(HProp7, &HProp::Change, this, &Form2::HProp7_Change, direct);
    connect(HProp2, &HProp::Change, this, &Form2::HProp2_Change, direct);
    connect(HProp3, &HProp::Change, this, &Form2::HProp3_Change, direct);
    connect(HProp4, &HProp::Change, this, &Form2::HProp4_Change, direct);
    for (kv_button* preset : {kv_button6, kv_button7, kv_button8, kv_button9})
        connect(preset, &kv_button::MouseDown, this, [this, preset] { PressEvent(preset); }, direct);
    for (kv_button* command : {kv_button1, kv_button2, kv_button3, kv_button4, kv_button11, kv_button12, kv_button15})
        connect(command, &kv_button::Click, this, [this, command] { ClickEvent(command); }, direct);
    for (kv_button* handle : {kv_button13, kv_button14}) {
        connect(handle, &kv_button::MouseDown, this,
                [this, handle](int16_t b, int16_t s, float x, float y) { HandleEvent(handle, 'd', b, s, x, y); }, direct);
        connect(handle, &kv_button::MouseMove, this,
                [this, handle](int16_t b, int16_t s, float x, float y) { HandleEvent(handle, 'm', b, s, x, y); }, direct);
        connect(handle, &kv_button::MouseUp, this,
                [this, handle](int16_t b, int16_t s, float x, float y) { HandleEvent(handle, 'u', b, s, x, y); }, direct);
    }
    connect(Picture1, &PictureBox::MouseMove, this, &Form2::HueEvent, direct);
    connect(Picker, &PictureBox::MouseMove, this, &Form2::TriangleEvent, direct);
    Picker->Paint = [this] { Picker_Paint(); };
    Picture1->Paint = [this] { Picture1_Paint(); };  // its device pixels, lost to a change of screen
}

// ---- showing, loading, painting, closing -----------------------------------

void Form2::ShowOwned() {
    if (!loaded_) {
        loaded_ = true;
        Form_Load();
        CentreOnOwner();
        // The native window, for the hints it must carry when it maps. Made
        // with create(), not winId(): winId() marks this window native, and Qt
        // then makes every sibling under the canvas native too, the canvas's
        // client included; a native client's repaints reach Wayland's
        // compositor with the damage off by the client's place in the window
        // (the menu bar), so strokes showed in pieces there.
        if (!frame_) {
            create();
            SetToolPaletteHints(this);
        }
        watchingInput_ = true;
        qApp->installEventFilter(this);  // the user's first press or key ends the first placement
        show();
        if (frame_) frame_->show();
        // Where the platform frames the window at once, its frame is known now.
        CentreOnOwner();
        if (QWindow* w = windowHandle()) w->installEventFilter(this);
        return;
    }
    show();
    if (frame_) frame_->show();
}

// Where this window's frame is centred on the canvas's frame, moved as
// little as needs be to lie wholly in the screen's available area: a small
// canvas near an edge would otherwise put the title bar out of reach.
QPoint Form2::CentredOnOwner() const {
    const QRect owner = canvas_.frameGeometry();
    const QRect self = frameGeometry();
    QPoint at(owner.left() + (owner.width() - self.width()) / 2, owner.top() + (owner.height() - self.height()) / 2);
    const QScreen* screen = canvas_.screen();
    if (!screen) return at;
    const QRect area = screen->availableGeometry();
    // Left and top win where the area is smaller than the frame.
    at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - self.width())));
    at.setY(std::max(area.top(), std::min(at.y(), area.bottom() + 1 - self.height())));
    return at;
}

// Where the compositor places windows, it is left to do so.
void Form2::CentreOnOwner() {
    if (!CompositorPlacesWindows()) move(CentredOnOwner());
}

void Form2::KeepCentred() {
    if (!canvas_.FirstPlacement() || CompositorPlacesWindows()) return;
    const QPoint centred = CentredOnOwner();
    if ((frameGeometry().topLeft() - centred).manhattanLength() <= 1 || corrections_ >= 4) return;
    ++corrections_;
    move(centred);
}

void Form2::OwnerMoved() {
    corrections_ = 0;
    KeepCentred();
}

void Form2::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    KeepCentred();
}

bool Form2::eventFilter(QObject* watched, QEvent* event) {
    if (watched == frame_ && event->type() == QEvent::Close) {
        event->setAccepted(closing_);
        return !closing_;
    }
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::KeyPress:
        case QEvent::Wheel:
        case QEvent::TabletPress:
            if (watchingInput_) {
                watchingInput_ = false;
                canvas_.EndFirstPlacement();
                qApp->removeEventFilter(this);
            }
            break;
        case QEvent::Expose:
            if (watched == windowHandle()) KeepCentred();
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void Form2::Form_Load() {
    canvas_.PrefsCallback(this);
    SetColor();
    DrawTriangleMask();
    // The wallpaper is a nicety: without one (no host, no name, a file that
    // won't load) the window keeps its plain backdrop.
    try {
        if (host_) {
            const QImage picture(QString::fromStdString(TarnLink(*host_).Tarn_WallpaperFilename()));
            if (!picture.isNull()) Image1->setPicture(picture.convertToFormat(QImage::Format_RGB32));
        }
    } catch (const std::exception&) {
    }
    Picture1_Paint();
    DrawTriangle();
}

void Form2::Form_Paint() { canvas_.Draw_Pattern(*this); }

void Form2::PaintPicture(const QImage& picture, int32_t x, int32_t y) {
    if (painter_) painter_->drawImage(x, y, picture);
}

void Form2::paintEvent(QPaintEvent*) {
    QPainter p(this);
    painter_ = &p;
    Form_Paint();
    painter_ = nullptr;
    for (int y : kSeparatorY) {
        p.setPen(ColourOf(kSeparatorDark));
        p.drawLine(0, y, 142, y);
        p.setPen(ColourOf(kSeparatorLight));
        p.drawLine(0, y + 2, 142, y + 2);
    }
}

void Form2::closeEvent(QCloseEvent* e) {
    // The window goes with the canvas window and has no closing of its own.
    if (closing_) e->accept();
    else e->ignore();
}

void Form2::CloseWithMenus() {
    closing_ = true;
    if (menus_) menus_->close();
    close();
    if (frame_) frame_->close();
    closing_ = false;
}

// ---- sliders ------------------------------------------------------------------

void Form2::HProp1_Change() { st_.BrushSize = float(HProp1->value()); }
void Form2::HProp8_Change() { st_.PressAmount = float(HProp8->value()); }
void Form2::HProp5_Change() { st_.BrushOpacity = float(HProp5->value()); }
void Form2::HProp6_Change() { st_.StepAmount = float(HProp6->value()); }
void Form2::HProp7_Change() { st_.PaperAmount = nearest(HProp7->value()); }

// After a colour slider moved: the pickers follow the new paint colour.
void Form2::PaintColourChanged() {
    GetHSV();
    SetColor();
    Picture1_Paint();
    DrawTriangle();
}

void Form2::HProp2_Change() {
    st_.PaintR = float(HProp2->value());
    PaintColourChanged();
}

void Form2::HProp3_Change() {
    st_.PaintG = float(HProp3->value());
    PaintColourChanged();
}

void Form2::HProp4_Change() {
    st_.PaintB = float(HProp4->value());
    PaintColourChanged();
}

// ---- colour sync --------------------------------------------------------------

void Form2::GetHSV() { quillon::GetHSV(win_, st_, KeepHue); }

void Form2::SetColor() {
    kv_button5->setBackColor(SwatchColour(st_));
    kv_button5->Refresh();
}

void Form2::Picture1_Paint() {
    PixelBox strip = Picture1->Pixels();
    DrawHueStrip(strip, Picture1->width(), Picture1->height(), win_.CurHue);
    if (Picture1->ShownApart()) {
        PixelBox shown = Picture1->ShownPixels();
        DrawHueStrip(shown, Picture1->width(), Picture1->height(), win_.CurHue, Picture1->ShownRatio());
    }
    Picture1->Refresh();
}

void Form2::Picture1_MouseMove(int16_t button, int16_t, float x, float) {
    if (button < 1) return;
    win_.CurHue = StripHue(x, Picture1->width());
    float r, g, b;
    HSV_To_RGB(r, g, b, float(win_.CurHue), float(win_.CurSat / 255.0), float(win_.CurVal / 255.0));
    // Each write runs its slider's handler before the next one.
    HProp2->setValue(r * 255.0f);
    HProp3->setValue(g * 255.0f);
    HProp4->setValue(b * 255.0f);
    Picture1_Paint();
    Picture1->Refresh();
    DrawTriangle();
}

void Form2::Picker_MouseMove(int16_t button, int16_t, float x, float y) {
    if (button == 0) return;
    if (!TriangleHit(Picture2->Pixels(), x, y)) return;
    const int32_t c = GetPixel(Picker->Pixels(), nearest(x), nearest(y));
    KeepHue = 255;
    HProp2->setValue(c & 255);
    HProp3->setValue((c >> 8) & 255);
    HProp4->setValue((c >> 16) & 255);
    KeepHue = 0;
    DrawTriangle();
}

// ---- the colour triangle ------------------------------------------------------------

// Picks read the box's own pixels; a screen of more device pixels shows the
// same triangle drawn at its resolution.
void Form2::DrawTriangle() {
    PixelBox box = Picker->Pixels();
    quillon::DrawTriangle(box, Picker->width(), Picker->height(), win_.CurHue);
    if (Picker->ShownApart()) {
        PixelBox shown = Picker->ShownPixels();
        quillon::DrawTriangle(shown, Picker->width(), Picker->height(), win_.CurHue, Picker->ShownRatio());
    }
    Picker->Refresh();
}

void Form2::DrawTriangleMask() {
    PixelBox mask = Picture2->Pixels();
    quillon::DrawTriangleMask(mask, Picker->width(), Picker->height());
}

void Form2::TileBackground(QWidget* control) {
    auto* box = qobject_cast<PictureBox*>(control);
    const QImage& tile = Image1->Picture();
    if (!box || tile.isNull()) return;
    const auto origins = TileBackgroundOrigins(control->x(), control->y(), control->width(), control->height(),
                                               tile.width(), tile.height());
    QPainter p(&box->Surface());
    for (const auto& [x, y] : origins)
        if (!control->isHidden()) p.drawImage(x, y, tile);
    if (box->ShownApart()) {
        // Enlarged as the window's own tiles around the box are.
        QPainter shown(&box->ShownSurface());
        shown.scale(box->ShownRatio(), box->ShownRatio());
        for (const auto& [x, y] : origins)
            if (!control->isHidden()) shown.drawImage(x, y, tile);
    }
}

void Form2::Picker_Paint() {
    TileBackground(Picker);
    DrawTriangle();
}

// ---- presets and the Mode menu ------------------------------------------------------

void Form2::DeactivateButtons() {
    for (kv_button* b : {kv_button6, kv_button7, kv_button8, kv_button9}) b->setValue(kFalse);
}

void Form2::Preset_MouseDown(kv_button* button, const BrushPreset& preset) {
    DeactivateButtons();
    button->setValue(kTrue);
    ApplyPreset(st_, preset);
}

Menus& Form2::MenusForm() {
    if (!menus_) menus_ = std::make_unique<Menus>(st_, events_);
    return *menus_;
}

void Form2::kv_button15_Click() { MenusForm().ModeMenu()->popup(QCursor::pos()); }

// ---- commands and drag handles ------------------------------------------------------

void Form2::kv_button1_Click() {
    canvas_.Show(PopUndo(st_));
}

void Form2::kv_button2_Click() {
    PushUndo(st_, 0, 0, float(st_.BufferWidth - 1), float(st_.BufferHeight - 1));
    canvas_.Show(clearbuffer(st_));
}

void Form2::kv_button3_Click() { canvas_.GetImage(); }
void Form2::kv_button4_Click() { canvas_.SendImage(); }
void Form2::kv_button11_Click() { canvas_.ActualSize(); }
void Form2::kv_button12_Click() { canvas_.FitToWindow(); }

void Form2::Handle_Mouse(kv_button* handle, char kind, int16_t button, int16_t, float x, float y) {
    // The zoom handle zooms whichever button drags it: it hands on the right
    // button. A move with no button held stays a move with no button, so
    // that merely passing over the handle never zooms.
    if (handle == kv_button14 && (kind != 'm' || button != 0)) button = 2;
    const int16_t viewDrag = 3;  // Shift and Ctrl: the canvas drags its view
    if (kind == 'd') canvas_.Form_MouseDown(button, viewDrag, x, y);
    else if (kind == 'm') canvas_.Form_MouseMove(button, viewDrag, x, y);
    else canvas_.Form_MouseUp(button, viewDrag, x, y);
}

// ---- event entries --------------------------------------------------------------------

std::string Form2::ButtonScriptName(const kv_button* b) const {
    const std::string control = b->objectName().toStdString();
    const ButtonName* n = FindButton(control);
    return n && *n->name ? std::string(n->name) : control;
}

std::string Form2::SliderScriptName(const HProp* s) const {
    const std::string control = s->objectName().toStdString();
    const SliderName* n = FindSlider(control);
    return n ? std::string(n->label) : control;
}

void Form2::SliderEvent(HProp* slider, double value) {
    SessionEvent e{EventKind::Set};
    e.name = SliderScriptName(slider);
    e.value = value;
    Tell(events_, e);
    slider->setValue(value);
}

void Form2::PressEvent(kv_button* button) {
    SessionEvent e{EventKind::Press};
    e.name = ButtonScriptName(button);
    Tell(events_, e);
    for (const BrushPreset& p : kBrushPresets)
        if (button->objectName() == p.control) Preset_MouseDown(button, p);
}

void Form2::ClickEvent(kv_button* button) {
    SessionEvent e{EventKind::Click};
    e.name = ButtonScriptName(button);
    Tell(events_, e);
    if (button == kv_button1) kv_button1_Click();
    else if (button == kv_button2) kv_button2_Click();
    else if (button == kv_button3) kv_button3_Click();
    else if (button == kv_button4) kv_button4_Click();
    else if (button == kv_button11) kv_button11_Click();
    else if (button == kv_button12) kv_button12_Click();
    else if (button == kv_button15) kv_button15_Click();
}

void Form2::HandleEvent(kv_button* handle, char kind, int16_t button, int16_t shift, float x, float y) {
    SessionEvent e{EventKind::Handle, button, shift, x, y};
    e.name = ButtonScriptName(handle);
    e.phase = kind;
    Tell(events_, e);
    Handle_Mouse(handle, kind, button, shift, x, y);
}

void Form2::HueEvent(int16_t button, int16_t shift, float x, float y) {
    Tell(events_, SessionEvent{EventKind::Hue, button, shift, x, y});
    Picture1_MouseMove(button, shift, x, y);
}

void Form2::TriangleEvent(int16_t button, int16_t shift, float x, float y) {
    Tell(events_, SessionEvent{EventKind::Triangle, button, shift, x, y});
    Picker_MouseMove(button, shift, x, y);
}

HProp* Form2::Slider(const QString& name) const {
    const SliderName* n = FindSlider(name.toStdString());
    return n ? findChild<HProp*>(n->control, Qt::FindDirectChildrenOnly) : nullptr;
}

kv_button* Form2::Button(const QString& name) const {
    const ButtonName* n = FindButton(name.toStdString());
    return n ? findChild<kv_button*>(n->control, Qt::FindDirectChildrenOnly) : nullptr;
}

}  // namespace quillon
