// The tool window as the program builds it: a whole session on the built-in
// file host, on Qt's offscreen platform.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "app/recorder.h"
#include "app/script.h"
#include "app/session.h"
#include "engine/colour/tri_picker.h"
#include "engine/undo/undo.h"
#include "host/file/file_host.h"
#include "ui/canvas/canvas_window.h"
#include "ui/controls/button.h"
#include "ui/controls/picture_box.h"
#include "ui/controls/slider.h"
#include "ui/message_box.h"
#include "ui/tools/menus.h"
#include "ui/tools/tool_window.h"

using namespace quillon;

namespace {

// Packs a pixel with red in the low byte, green in the middle and blue high. That is the same
// order as RGB() and the controls' colour values, so the backdrop 0x8F959E reads as 0x9E958F.
int32_t PixelOf(const QImage& img, int x, int y) {
    const QRgb p = img.pixel(x, y);
    return qRed(p) | (qGreen(p) << 8) | (qBlue(p) << 16);
}

}  // namespace

class ToolsTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::unique_ptr<Session> session_;
    // Both point into session_ and are set again whenever the session is rebuilt.
    Form2* tools_ = nullptr;
    Form1* canvas_ = nullptr;

    PaintState& st() { return session_->state(); }
    WindowState& windows() { return session_->windows(); }

    // A fresh session on a white 640 x 480 image.
    void Start(const QString& wallpaper = {}) {
        // The old session is destroyed before the new one is made, so the two never overlap.
        session_.reset();
        session_ = std::make_unique<Session>();
        FileHostOptions host;
        host.wallpaper = wallpaper;
        QString error;
        session_->messages().SetScripted(true);
        QVERIFY2(session_->Main(FileHosting(host), &error), qPrintable(error));
        canvas_ = session_->canvas();
        tools_ = session_->tools();
        QVERIFY(tools_ && tools_->Loaded());
    }

private slots:
    void initTestCase() {
        qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());  // no theme stored: the defaults
    }
    // Each test gets a fresh session on the default white image, so no test sees another's
    // changes.
    void init() { Start(); }
    void cleanup() { session_.reset(); }

    void windowAndLayout() {
        QCOMPARE(tools_->windowTitle(), QString("Tools"));
        QVERIFY(tools_->isVisible());
        QCOMPARE(tools_->size(), QSize(141, 490));
        // Equal minimum and maximum sizes keep the window fixed at 141 x 490.
        QCOMPARE(tools_->minimumSize(), tools_->maximumSize());
        QCOMPARE(tools_->parentWidget(), canvas_);
        const Qt::WindowFlags flags = tools_->windowFlags();
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
        // The frame must carry no system menu, no close button and no minimise or maximise
        // buttons.
        QVERIFY(!(flags & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint)));
        // Centred on the canvas's frame within one pixel either way, which allows for odd sizes
        // rounding.
        QVERIFY(qAbs(tools_->frameGeometry().center().x() - canvas_->frameGeometry().center().x()) <= 1);
        QVERIFY(qAbs(tools_->frameGeometry().center().y() - canvas_->frameGeometry().center().y()) <= 1);
        QCOMPARE(tools_->font().family(), QString("Arial"));
        QCOMPARE(tools_->font().pixelSize(), 11);

        // Picture2 lies 4 pixels right of and below Picker, with the same 81 x 81 size, and starts
        // hidden.
        const struct { const char* name; QRect at; } controls[] = {
            {"kv_button8", {8, 8, 29, 29}},     {"kv_button7", {104, 8, 29, 29}},  {"kv_button13", {8, 40, 29, 29}},
            {"kv_button2", {104, 72, 29, 29}},  {"HProp1", {50, 118, 80, 18}},     {"HProp7", {50, 206, 80, 18}},
            {"kv_button15", {50, 230, 83, 19}}, {"kv_button10", {96, 262, 33, 25}}, {"Picker", {50, 296, 81, 81}},
            {"Picture2", {54, 300, 81, 81}},    {"Picture1", {50, 386, 81, 19}},   {"HProp4", {50, 466, 80, 18}},
            {"Label10", {4, 324, 40, 35}},      {"Label3", {4, 446, 40, 19}},      {"Label4", {4, 468, 40, 19}},
        };
        for (const auto& c : controls) {
            auto* w = tools_->findChild<QWidget*>(c.name);
            QVERIFY2(w, c.name);
            QCOMPARE(w->geometry(), c.at);
        }
        QVERIFY(tools_->Picture2->isHidden());
        QVERIFY(tools_->Image1->isHidden());
        QCOMPARE(tools_->Label10->text(), QString("Color triangle"));
        QCOMPARE(tools_->kv_button3->toolTip(), QString("Get image from Tarnwick"));
        QCOMPARE(tools_->kv_button9->toolTip(), QString("Water brush"));
        QCOMPARE(tools_->kv_button15->caption(), QString("Mode"));
        QCOMPARE(tools_->kv_button15->Tag(), QString("Setting"));
        for (kv_button* b : tools_->findChildren<kv_button*>()) {
            // Every button shows a 29 x 29 icon except kv_button5, kv_button10 and kv_button15,
            // whose picture is empty.
            const bool icon = b != tools_->kv_button5 && b != tools_->kv_button10 && b != tools_->kv_button15;
            QCOMPARE(b->picture().size(), icon ? QSize(29, 29) : QSize(0, 0));
        }
        QCOMPARE(tools_->kv_button13->cursor().shape(), Qt::SizeAllCursor);

        // The separators: dark, then light 2 pixels below, across the window.
        const QImage shot = tools_->grab().toImage();
        // At each separator, the dark row reaches the right edge at x 140, and the light row two
        // pixels below starts at x 0.
        for (int y : {106, 254, 412}) {
            QCOMPARE(PixelOf(shot, 140, y), 0x404040);
            QCOMPARE(PixelOf(shot, 0, y + 2), 0xC0C0C0);
        }
    }

    // The tool window has its native window before it maps (for the window
    // manager's hints), and that leaves the canvas's own widgets alien: a
    // native client would be flushed with its offset in the window, which
    // Wayland's backing store drops, so its repaints would land above where
    // they were painted.
    void theCanvasClientStaysAlien() {
        QVERIFY(tools_->windowHandle());
        QVERIFY(tools_->internalWinId() != 0);
        for (QWidget* w : canvas_->findChildren<QWidget*>()) {
            // Top-level windows are skipped, since only widgets inside the canvas must stay
            // without a native handle.
            if (w->isWindow()) continue;
            QVERIFY2(!w->testAttribute(Qt::WA_NativeWindow), qPrintable(w->metaObject()->className()));
            QVERIFY2(!w->internalWinId(), qPrintable(w->metaObject()->className()));
        }
        QVERIFY(canvas_->Client());
        QVERIFY(!canvas_->Client()->windowHandle());
    }

    // Wherever the canvas is and however small, the tool window's frame lies
    // wholly in the available area, centred on the canvas as far as that
    // allows.
    void toolWindowStaysOnScreen_data() {
        QTest::addColumn<QSize>("image");
        QTest::newRow("small") << QSize(60, 40);
        QTest::newRow("wide and low") << QSize(700, 30);
        QTest::newRow("as large as the screen") << QSize(4000, 3000);
    }
    // Each row saves a white picture of its size and starts a session on it, replacing the session
    // that init made.
    void toolWindowStaysOnScreen() {
        QFETCH(QSize, image);
        QImage picture(image, QImage::Format_RGB32);
        picture.fill(Qt::white);
        const QString file = dir_.filePath("small.png");
        QVERIFY(picture.save(file));
        session_.reset();
        session_ = std::make_unique<Session>();
        session_->messages().SetScripted(true);
        FileHostOptions host;
        host.image = file;
        QString error;
        QVERIFY2(session_->Main(FileHosting(host), &error), qPrintable(error));
        canvas_ = session_->canvas();
        tools_ = session_->tools();
        const QRect area = canvas_->screen()->availableGeometry();
        const QRect tools = tools_->frameGeometry();
        QVERIFY2(area.contains(tools), qPrintable(QString("tools %1,%2 %3x%4 outside the area %5x%6")
                                                      .arg(tools.x()).arg(tools.y()).arg(tools.width())
                                                      .arg(tools.height()).arg(area.width()).arg(area.height())));
        const QRect canvas = canvas_->frameGeometry();
        // Centred on the canvas along any axis where that fits.
        if (canvas.center().x() - tools.width() / 2 >= area.left() &&
            canvas.center().x() + tools.width() / 2 <= area.right())
            QVERIFY(qAbs(tools.center().x() - canvas.center().x()) <= 1);
    }

    void startupValues() {
        QCOMPARE(st().BrushSize, 2.0f);
        QCOMPARE(st().PressAmount, 255.0f);
        QCOMPARE(st().BrushOpacity, 255.0f);
        QCOMPARE(st().StepAmount, 15.0f);
        QCOMPARE(st().PaperAmount, 0);
        QCOMPARE(st().PaintR, 0.0f);
        QCOMPARE(st().PaintB, 0.0f);
        QCOMPARE(tools_->kv_button5->BackColor(), 0);  // black paint on the swatch
        // kv_button8 is the only preset down at the start; kv_button6 is up.
        QCOMPARE(tools_->kv_button8->value(), kTrue);
        QCOMPARE(tools_->kv_button6->value(), kFalse);
        QCOMPARE(st().BlendMode, 0);
    }

    void redWriteUpdatesAllBeforeReturning() {
        tools_->HProp4->setValue(255);  // blue paint: hue 240, marker at column 54
        QCOMPARE(windows().CurHue, 240);
        const auto redOf = [](int32_t c) { return c & 0xFF; };
        // Near the picker's hue corner at (79, 40), red is almost absent while the hue is blue.
        QVERIFY(redOf(GetPixel(tools_->Picker->Pixels(), 79, 40)) < 10);
        QCOMPARE(GetPixel(tools_->Picture1->Pixels(), 54, 9), 0xFFFFFF);

        tools_->HProp2->setValue(128);  // no event loop runs in between
        // All the effects of the single write are read back straight away: the paint, the hue, the
        // swatch, the marker column and the triangle's hue corner.
        QCOMPARE(st().PaintR, 128.0f);
        QCOMPARE(windows().CurHue, 270);
        QCOMPARE(tools_->kv_button5->BackColor(), RGB(128, 0, 255));
        QCOMPARE(GetPixel(tools_->Picture1->Pixels(), 61, 9), 0xFFFFFF);  // 270 / 360 x 81 = 60.75
        QVERIFY(GetPixel(tools_->Picture1->Pixels(), 54, 9) != 0xFFFFFF);
        QVERIFY(redOf(GetPixel(tools_->Picker->Pixels(), 79, 40)) > 100);
    }

    void sliderWrites_data() {
        QTest::addColumn<QString>("slider");
        QTest::addColumn<double>("written");
        QTest::addColumn<double>("kept");
        // Colour sliders hold 0..255, so 300 keeps 255 and -5 keeps 0. A NaN written to Size falls
        // back to 1. Fractions are kept as written.
        QTest::addRow("a pick's 0 below the minimum") << "Red" << 0.0 << 0.0;
        QTest::addRow("a strip pick's fraction") << "Green" << 127.5 << 127.5;
        QTest::addRow("above the maximum") << "Blue" << 300.0 << 255.0;
        QTest::addRow("below 0") << "Red" << -5.0 << 0.0;
        QTest::addRow("not a number") << "Size" << qQNaN() << 1.0;
        QTest::addRow("paper 2.5") << "Paper" << 2.5 << 2.5;
        QTest::addRow("paper 3.5") << "Paper" << 3.5 << 3.5;
    }
    void sliderWrites() {
        QFETCH(QString, slider);
        QFETCH(double, written);
        QFETCH(double, kept);
        HProp* s = tools_->Slider(slider);
        QVERIFY(s);
        int changes = 0;
        // Each write must emit Change exactly once, whether or not the value was clamped.
        connect(s, &HProp::Change, this, [&] { ++changes; });
        s->setValue(written);
        QCOMPARE(changes, 1);
        QCOMPARE(s->value(), kept);
        if (slider == "Red") QCOMPARE(st().PaintR, float(kept));
        if (slider == "Green") QCOMPARE(tools_->kv_button5->BackColor(), RGB(0, 128, 0));  // 127.5 shows 128
        // The slider keeps 2.5 and 3.5, but PaperAmount rounds halves to even, giving 2 and 4.
        if (slider == "Paper") QCOMPARE(st().PaperAmount, kept == 2.5 ? 2 : 4);
    }

    // The number shows in white on a dark part of the track and in black on
    // a light one, whether the bar or the fill lies under it.
    void sliderNumberReadsOnAnyFill_data() {
        // 12 is a nearly black colour, against the light 0xE0E0E0.
        QTest::addColumn<int>("fill");
        QTest::addColumn<int>("bar");
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("whiteText");
        QTest::newRow("dark fill") << 12 << 0xFFFFFF << 100.0 << true;
        QTest::newRow("light fill") << 0xE0E0E0 << 0xFFFFFF << 100.0 << false;
        QTest::newRow("dark bar") << 0xE0E0E0 << 0x0C0C0C << 999.0 << true;
        // Value 100 is the range's minimum and 999 its maximum, so the two pairs of rows put the
        // number over the fill and over the bar.
        QTest::newRow("light bar") << 12 << 0xE0E0E0 << 999.0 << false;
    }
    void sliderNumberReadsOnAnyFill() {
        QFETCH(int, fill);
        QFETCH(int, bar);
        QFETCH(double, value);
        QFETCH(bool, whiteText);
        HProp s;
        s.resize(80, 18);
        s.setRange(100, 999);  // three digits at either end
        s.setBackColor(fill);
        s.setForeColor(bar);
        s.setValue(value);
        const QImage shot = s.grab().toImage();
        int text = 0;
        // Only the inner 74 x 14 pixels are scanned, leaving out a two-pixel border. A pixel
        // counts as white text when its lowest channel is at least 160, and as black text when its
        // highest is at most 100.
        for (int y = 2; y < 16; ++y)
            for (int x = 2; x < 76; ++x) {
                const QColor c = shot.pixelColor(x, y);
                const int lo = std::min({c.red(), c.green(), c.blue()}), hi = std::max({c.red(), c.green(), c.blue()});
                text += whiteText ? lo >= 160 : hi <= 100;
            }
        // Ten such pixels are enough to show that some digits were drawn in the expected shade.
        QVERIFY2(text >= 10, qPrintable(QString("%1 text pixels").arg(text)));
    }

    void canvasPickWritesTheSliders() {
        st().ImageR(3, 4) = 0;
        st().ImageG(3, 4) = 128;
        st().ImageB(3, 4) = 255;
        // The key press followed by a press at (3, 4) takes that pixel's colour into the red
        // slider, the paint values and the swatch.
        canvas_->Form_KeyDown(kVkComma, 0);
        canvas_->Form_MouseDown(1, 0, 3, 4);
        QCOMPARE(tools_->HProp2->value(), 0.0);
        QCOMPARE(st().PaintR, 0.0f);
        QCOMPARE(st().PaintG, 128.0f);
        QCOMPARE(st().PaintB, 255.0f);
        QCOMPARE(tools_->kv_button5->BackColor(), RGB(0, 128, 255));
    }

    void presetsAndModeMenu() {
        const struct { const char* button; int relief, mode, curve; } presets[] = {
            {"Ink", 0, 3, 2}, {"Gel brush", 1, 0, 1}, {"Water brush", 0, 3, 1}, {"Pen", 0, 0, 0}, {"Pen", 0, 0, 0},
        };
        for (const auto& p : presets) {
            tools_->PressEvent(tools_->Button(p.button));
            QCOMPARE(st().BrushRelief, p.relief);
            QCOMPARE(st().BlendMode, p.mode);
            QCOMPARE(st().BrushCurve, p.curve);
            // Exactly one of the four preset buttons is down: the one just pressed.
            for (kv_button* b : {tools_->kv_button6, tools_->kv_button7, tools_->kv_button8, tools_->kv_button9})
                QCOMPARE(b->value(), b == tools_->Button(p.button) ? kTrue : kFalse);
        }

        QVERIFY(!tools_->MenusIfCreated());  // made on first use
        tools_->ClickEvent(tools_->kv_button15);
        Menus* menus = tools_->MenusIfCreated();
        QVERIFY(menus);
        QCOMPARE(menus->windowTitle(), QString("Form3"));
        // The menu form named Form3 is created but not shown; its menus are used directly.
        QVERIFY(!menus->isVisible());
        const QList<QAction*> entries = menus->ModeMenu()->actions();
        QCOMPARE(entries.size(), 11);
        QCOMPARE(entries[6]->text(), QString("Greater than"));
        QCOMPARE(entries[6]->objectName(), QString("MenuGreater"));

        tools_->PressEvent(tools_->Button("Gel brush"));
        entries[5]->trigger();  // Screen
        // Choosing a mode changes only BlendMode. Gel brush's relief and curve stay, and its
        // button stays down, until the next preset resets the mode.
        QCOMPARE(st().BlendMode, 5);
        QCOMPARE(st().BrushRelief, 1);
        QCOMPARE(st().BrushCurve, 1);
        QCOMPARE(tools_->kv_button7->value(), kTrue);
        tools_->PressEvent(tools_->Button("Ink"));
        QCOMPARE(st().BlendMode, 3);
        tools_->PressEvent(tools_->Button("Pen"));
        QCOMPARE(st().BlendMode, 0);
    }

    // The Mode menu checks the current blend mode, whoever set it.
    void modeMenuChecksTheCurrentMode() {
        // Collects the object names of the checked Mode entries, so a second checked entry would
        // show up as a longer list.
        auto checked = [this] {
            QStringList names;
            for (QAction* a : tools_->MenusForm().ModeMenu()->actions())
                if (a->isChecked()) names << a->objectName();
            return names;
        };
        tools_->ClickEvent(tools_->kv_button15);
        QCOMPARE(checked(), QStringList{"ModeDefault"});
        tools_->MenusForm().ModeEvent(kModeEntries[5]);  // Screen
        QCOMPARE(checked(), QStringList{"ModeScreen"});
        tools_->PressEvent(tools_->Button("Ink"));  // Multiply, set by the preset
        tools_->ClickEvent(tools_->kv_button15);
        QCOMPARE(checked(), QStringList{"ModeMult"});
        // Triggering an entry directly sets the mode and moves the check, here to Xor, mode 10.
        tools_->MenusForm().Entry(kModeEntries[10])->trigger();
        QCOMPARE(st().BlendMode, 10);
        QCOMPARE(checked(), QStringList{"ModeXor"});
    }

    void triangleCornersAndPicks() {
        // For the 81 x 81 picker, TriangleGeometry gives (81, 40), beside the pixel at (80, 40)
        // that reads nearly pure red.
        QCOMPARE(TriangleGeometry(tools_->Picker->width(), tools_->Picker->height()).cx, 81);
        QCOMPARE(TriangleGeometry(tools_->Picker->width(), tools_->Picker->height()).cy, 40);
        const PixelBox box = tools_->Picker->Pixels();
        // The white corner reads 254 rather than 255. Near black lies at (0, 80), and the hue
        // colour, red at hue 0, at (80, 40).
        QCOMPARE(GetPixel(box, 0, 0), RGB(254, 254, 254));
        const int32_t nearBlack = GetPixel(box, 0, 80), nearHue = GetPixel(box, 80, 40);
        QVERIFY((nearBlack & 0xFF) <= 3 && ((nearBlack >> 8) & 0xFF) <= 3 && (nearBlack >> 16) <= 3);
        QVERIFY2((nearHue & 0xFF) >= 250 && ((nearHue >> 8) & 0xFF) <= 4 && (nearHue >> 16) <= 4,
                 qPrintable(QString::number(nearHue, 16)));
        QCOMPARE(GetPixel(tools_->Picture2->Pixels(), 40, 40), RGB(254, 254, 254));

        tools_->HProp3->setValue(255);  // green paint, hue 120
        QCOMPARE(windows().CurHue, 120);
        const double before[3] = {tools_->HProp2->value(), tools_->HProp3->value(), tools_->HProp4->value()};
        // Each of these three points outside the triangle must leave all three sliders unchanged.
        for (QPointF off : {QPointF(80, 2), QPointF(90, 40), QPointF(-3, 10)}) {
            tools_->TriangleEvent(1, 0, float(off.x()), float(off.y()));
            QCOMPARE(tools_->HProp2->value(), before[0]);
            QCOMPARE(tools_->HProp3->value(), before[1]);
            QCOMPARE(tools_->HProp4->value(), before[2]);
        }
        tools_->TriangleEvent(0, 0, 0, 0);  // no button: no pick
        QCOMPARE(tools_->HProp3->value(), 255.0);

        tools_->TriangleEvent(1, 0, 0, 0);  // the white corner
        for (HProp* s : {tools_->HProp2, tools_->HProp3, tools_->HProp4}) QCOMPARE(s->value(), 254.0);
        QCOMPARE(st().PaintB, 254.0f);
        QCOMPARE(windows().CurHue, 120);  // a grey, yet the hue stays
        QCOMPARE(windows().CurSat, 0);
        QCOMPARE(tools_->KeepHue, 0);

        // The pick takes exactly the drawn pixel's channels, with red from the low byte, and the
        // hue still stays 120.
        const int32_t inside = GetPixel(tools_->Picker->Pixels(), 60, 40);  // a pale green
        tools_->TriangleEvent(1, 0, 60, 40);
        QCOMPARE(tools_->HProp2->value(), double(inside & 0xFF));
        QCOMPARE(tools_->HProp3->value(), double((inside >> 8) & 0xFF));
        QCOMPARE(tools_->HProp4->value(), double(inside >> 16));
        QVERIFY(tools_->HProp3->value() > tools_->HProp2->value());
        QCOMPARE(windows().CurHue, 120);
    }

    void stripPicks_data() {
        QTest::addColumn<QColor>("paint");
        QTest::addColumn<float>("x");
        QTest::addColumn<QColor>("picked");
        QTest::addColumn<int>("hue");
        // The strip is 81 pixels wide, so x 40.5 maps to 40.5 / 81 x 360 = 180, cyan. Both
        // positions past the ends read as red, hue 0. On black paint the pick stays black.
        QTest::addRow("middle") << QColor(255, 0, 0) << 40.5f << QColor(0, 255, 255) << 180;
        QTest::addRow("past the left end") << QColor(0, 0, 255) << -10.0f << QColor(255, 0, 0) << 0;
        QTest::addRow("past the right end") << QColor(0, 0, 255) << 200.0f << QColor(255, 0, 0) << 0;
        QTest::addRow("black paint") << QColor(0, 0, 0) << 27.0f << QColor(0, 0, 0) << 0;
    }
    void stripPicks() {
        QFETCH(QColor, paint);
        QFETCH(float, x);
        QFETCH(QColor, picked);
        QFETCH(int, hue);
        tools_->HProp2->setValue(paint.red());
        tools_->HProp3->setValue(paint.green());
        tools_->HProp4->setValue(paint.blue());
        tools_->HueEvent(0, 0, x, 5);  // moves without a button pick nothing
        QCOMPARE(st().PaintR, float(paint.red()));
        tools_->HueEvent(1, 0, x, 5);
        QCOMPARE(tools_->HProp2->value(), double(picked.red()));
        QCOMPARE(tools_->HProp3->value(), double(picked.green()));
        QCOMPARE(tools_->HProp4->value(), double(picked.blue()));
        QCOMPARE(st().PaintG, float(picked.green()));
        QCOMPARE(windows().CurHue, hue);
    }

    void commandButtons() {
        st().ImageR(5, 5) = 7;
        // The preview is filled from the image first, so its reading of 255 afterwards shows that
        // Clear rewrote it too.
        CopyImageToPreview(st());
        tools_->ClickEvent(tools_->Button("Clear"));
        QCOMPARE(int(st().ImageR(5, 5)), 255);
        QCOMPARE(int(st().PreviewR(5, 5)), 255);
        // Clear leaves one undo record, and Undo uses it to bring back the 7.
        QCOMPARE(UndoRecordCount(st()), size_t(1));
        tools_->ClickEvent(tools_->Button("Undo"));
        QCOMPARE(int(st().ImageR(5, 5)), 7);

        // Sending counts one save on the host, and getting the image back leaves the undo count at
        // 1.
        const int saves = session_->host()->saves();
        tools_->ClickEvent(tools_->Button("Send image to Tarnwick"));
        QCOMPARE(session_->host()->saves(), saves + 1);
        tools_->ClickEvent(tools_->Button("Get image from Tarnwick"));
        QCOMPARE(UndoRecordCount(st()), size_t(1));

        // A 1280 x 960 client over the 640 x 480 image fits at zoom 2. Actual size returns the
        // zoom to 1 and shrinks the client back to 640.
        canvas_->SetClientSize(1280, 960);
        tools_->ClickEvent(tools_->Button("Fit to window"));
        QCOMPARE(st().Zoom, 2.0f);
        tools_->ClickEvent(tools_->Button("Actual size"));
        QCOMPARE(st().Zoom, 1.0f);
        QCOMPARE(canvas_->ClientWidth(), 640);
    }

    void dragHandles() {
        kv_button* pan = tools_->Button("Pan");
        // The pan drag from (5, 5) to (25, 15) moves the view by the difference, (20, 10).
        tools_->HandleEvent(pan, 'd', 1, 0, 5, 5);
        tools_->HandleEvent(pan, 'm', 1, 0, 25, 15);
        tools_->HandleEvent(pan, 'u', 1, 0, 25, 15);
        QCOMPARE(st().ViewOffsetX, 20);
        QCOMPARE(st().ViewOffsetY, 10);

        kv_button* zoom = tools_->Button("Zoom");
        tools_->HandleEvent(zoom, 'd', 1, 0, 0, 0);  // any button zooms
        // A 100-pixel drag to the right takes the zoom from 1 to 1.5.
        tools_->HandleEvent(zoom, 'm', 1, 0, 100, 0);
        tools_->HandleEvent(zoom, 'u', 1, 0, 100, 0);
        QCOMPARE(st().Zoom, 1.5f);
        tools_->HandleEvent(zoom, 'm', 0, 0, 300, 0);  // passing over it afterwards
        QCOMPARE(st().Zoom, 1.5f);
    }

    void wallpaper() {
        QImage tile(100, 50, QImage::Format_RGB32);
        tile.fill(QColor(200, 40, 40));
        // The single green pixel marks each tile's origin, so finding it shows where a tile
        // starts.
        tile.setPixel(0, 0, qRgb(0, 255, 0));
        const QString file = dir_.filePath("wall.png");
        QVERIFY(tile.save(file));
        Start(file);
        QCOMPARE(tools_->Image1->Picture().size(), QSize(100, 50));
        const QImage shot = tools_->grab().toImage();
        QCOMPARE(PixelOf(shot, 0, 450), RGB(0, 255, 0));  // the last row of the twenty tiles
        // (120, 110) lies inside a tile, away from its origin, so it reads the fill colour.
        QCOMPARE(PixelOf(shot, 120, 110), RGB(200, 40, 40));
        // The triangle's box continues the pattern: a tile starts at (100, 300).
        QCOMPARE(PixelOf(shot, 100, 300), RGB(0, 255, 0));

        Start(dir_.filePath("missing.png"));  // no picture: the plain backdrop
        QVERIFY(tools_->Image1->Picture().isNull());
        // Without a picture the window shows the backdrop, 0x8F959E, here packed with red in the
        // low byte.
        QCOMPARE(PixelOf(tools_->grab().toImage(), 120, 110), 0x9E958F);
    }

    void themeDefaultsOnTheWindow() {
        // These are the same defaults a bare window gets from the theme walk. The Setting-tagged
        // Mode button has its own face and gradient, and the slider fill is the backdrop.
        QCOMPARE(tools_->palette().color(QPalette::Window), QColor(0x8F, 0x95, 0x9E));
        QCOMPARE(tools_->kv_button1->BackColor(), 0xC0C0C0);
        QCOMPARE(tools_->kv_button1->Gradient(), 1.2);
        QCOMPARE(tools_->kv_button5->Gradient(), 1.2);
        QCOMPARE(tools_->kv_button10->BackColor(), 0xC0C0C0);
        QCOMPARE(tools_->kv_button1->Highlight(), 0xE0E0E0);
        QCOMPARE(tools_->kv_button1->Shadow(), 0x202020);
        QCOMPARE(tools_->kv_button1->Borderless(), kFalse);
        QCOMPARE(tools_->kv_button15->BackColor(), 0xC5C5B6);
        QCOMPARE(tools_->kv_button15->Gradient(), 1.3);
        QCOMPARE(tools_->HProp2->BackColor(), 0x9E958F);
        QCOMPARE(tools_->HProp2->ForeColor(), 0xFFFFFF);
        QCOMPARE(tools_->HProp2->Shadow(), 0x202020);
        QCOMPARE(tools_->Label5->palette().color(QPalette::WindowText), QColor(Qt::black));
    }

    void pointerEventsReachTheHandlers() {
        // Sends a move that carries the held buttons with no press, as a drag or a hover would.
        auto move = [](QWidget* w, QPointF at, Qt::MouseButtons held) {
            QMouseEvent e(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, held, Qt::NoModifier);
            QApplication::sendEvent(w, &e);
        };
        QTest::mousePress(tools_->kv_button6, Qt::RightButton);  // presets act on any button
        QCOMPARE(st().BlendMode, 3);
        QCOMPARE(tools_->kv_button6->value(), kTrue);

        QTest::mouseClick(tools_->HProp1, Qt::LeftButton, {}, QPoint(78, 9));  // the right end
        // x 78 on the 80-pixel size slider gives brush size 32.
        QCOMPARE(st().BrushSize, 32.0f);

        tools_->HProp2->setValue(255);
        QTest::mousePress(tools_->Picture1, Qt::LeftButton, {}, QPoint(27, 5));
        QCOMPARE(windows().CurHue, 0);  // a press alone picks nothing
        move(tools_->Picture1, QPointF(27, 5), Qt::LeftButton);  // 120 degrees
        // With red paint at 255, the move picks pure green at 27 / 81 x 360 = 120.
        QCOMPARE(tools_->HProp3->value(), 255.0);
        QCOMPARE(windows().CurHue, 120);

        move(tools_->kv_button13, QPointF(3, 3), Qt::NoButton);  // passing over a handle
        QTest::mousePress(tools_->kv_button13, Qt::LeftButton, {}, QPoint(3, 3));
        move(tools_->kv_button13, QPointF(13, 8), Qt::LeftButton);
        QTest::mouseRelease(tools_->kv_button13, Qt::LeftButton, {}, QPoint(13, 8));
        // The drag from (3, 3) to (13, 8) on the pan handle moves the view by (10, 5).
        QCOMPARE(st().ViewOffsetX, 10);
        QCOMPARE(st().ViewOffsetY, 5);

        tools_->ClickEvent(tools_->Button("Clear"));
        QTest::mouseClick(tools_->kv_button1, Qt::LeftButton);  // Undo
        // The real click on Undo uses the record that Clear left, so none remain.
        QCOMPARE(UndoRecordCount(st()), size_t(0));
    }

    void stateDump() {
        tools_->HProp2->setValue(127.5);
        // The dump is parsed as JSON, and only its tools section is read.
        const QJsonObject tools = QJsonDocument::fromJson(session_->DumpJson().toUtf8()).object()["tools"].toObject();
        QCOMPARE(tools["visible"].toBool(), true);
        const QJsonObject controls = tools["controls"].toObject();
        // 23 controls are listed. A slider carries ForeColor but no Gradient or Borderless, a
        // button the reverse, and the down kv_button8 reads value -1.
        QCOMPARE(controls.size(), 23);
        const QJsonObject red = controls["HProp2"].toObject();
        QCOMPARE(red["value"].toDouble(), 127.5);
        QCOMPARE(red["ForeColor"].toInt(), 0xFFFFFF);
        QVERIFY(!red.contains("Gradient") && !red.contains("Borderless"));
        const QJsonObject pen = controls["kv_button8"].toObject();
        QCOMPARE(pen["value"].toInt(), -1);
        QCOMPARE(pen["Gradient"].toDouble(), 1.2);
        QCOMPARE(pen["Borderless"].toInt(), 0);
        QVERIFY(!pen.contains("ForeColor"));
        QCOMPARE(controls["kv_button15"].toObject()["BackColor"].toInt(), 0xC5C5B6);
    }

    void scriptLinesAndRecording() {
        const struct { const char* line; const char* error; } bad[] = {
            {"set Size", "takes SLIDER VALUE"},          {"set Hue 3", "no slider 'Hue'"},
            {"set Red lots", "must be a number"},        {"press Undo", "'press' is for the preset"},
            {"click Pen", "use 'press'"},                {"click Pan", "use 'handle'"},
            {"mode Lighten", "no Mode menu entry"},      {"handle Undo down 1 0 1 1", "no drag handle"},
            {"handle Pan drag 1 0 1 1", "down, move or up"}, {"hue 9 0 1 1", "BUTTONS must be"},
            {"triangle 1 0 x 1", "must be numbers"},
        };
        const QString path = dir_.filePath("bad.qsc");
        for (const auto& b : bad) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray("# a comment\n") + b.line + "\n");
            f.close();
            std::vector<ScriptLine> lines;
            ScriptError error;
            QVERIFY2(!ParseScript(path, ScriptContext{}, lines, error), b.line);
            QCOMPARE(error.exitCode, 2);
            QVERIFY2(error.message.startsWith("script:2: ") && error.message.contains(b.error),
                     qPrintable(error.message));
        }

        const QString record = dir_.filePath("rec.qsc");
        QString why;
        Recorder recorder;
        QVERIFY(recorder.Start(record, &why));
        // Events the session hears while the recorder listens are written to the file as script
        // lines.
        session_->Listen(&recorder);
        // Controls are recorded by their script names: HProp2 as Red, kv_button9 as the quoted
        // "Water brush", kv_button15 as Mode, the menu entry by its object name, and kv_button13
        // as Pan.
        tools_->SliderEvent(tools_->HProp2, 64);
        tools_->PressEvent(tools_->kv_button9);
        tools_->ClickEvent(tools_->kv_button15);
        tools_->MenusForm().Entry(kModeEntries[6])->trigger();
        tools_->HandleEvent(tools_->kv_button13, 'm', 1, 3, 2.5f, 4);
        tools_->TriangleEvent(1, 0, 0, 0);  // its slider writes are not events
        session_->StopListening(&recorder);
        QVERIFY(recorder.Stop());
        QFile f(record);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QStringList recorded = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
        // Lines starting with # are dropped before the comparison.
        recorded.removeIf([](const QString& l) { return l.startsWith('#'); });
        QCOMPARE(recorded, QStringList({"set Red 64", "press \"Water brush\"", "click Mode", "mode MenuGreater",
                                        "handle Pan move 1 3 2.5 4", "triangle 1 0 0 0"}));
        std::vector<ScriptLine> lines;
        ScriptError error;
        // The recording must parse back as a valid script.
        QVERIFY2(ParseScript(record, ScriptContext{}, lines, error), qPrintable(error.message));
    }
};

QTEST_MAIN(ToolsTest)
#include "tool_window_test.moc"
