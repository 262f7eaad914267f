// The host theme's control walk and the wallpaper pattern, on a window of
// assorted controls, with the settings store in a throw-away folder.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <map>

#include "ui/controls/button.h"
#include "ui/controls/picture_box.h"
#include "ui/controls/slider.h"
#include "ui/theme/theme.h"

using namespace quillon;

namespace {

// A window with one control of each kind the walk tells apart.
struct Window {
    // Owns every control below through Qt parenting, so they all go when the window does.
    QWidget w;
    QCheckBox* check = new QCheckBox(&w);
    QGroupBox* frame = new QGroupBox(&w);
    QLineEdit* text = new QLineEdit(&w);
    QComboBox* combo = new QComboBox(&w);
    QLabel* label = new QLabel("Size", &w);
    kv_button* plain = new kv_button(&w);
    kv_button* setting = new kv_button(&w);
    kv_button* colour = new kv_button(&w);
    HProp* slider = new HProp(&w);
    QListWidget* list = new QListWidget(&w);
    PictureBox* box = new PictureBox(&w, true, 0);

    // The "Color" button gets its own values so the walk can be seen to leave every one of them
    // untouched.
    Window() {
        setting->setTag("Setting");
        colour->setTag("Color");
        colour->setBackColor(0x123456);
        colour->setGradient(1.1);
        colour->setHighlight(1);
        colour->setShadow(2);
    }
};

QColor Role(QWidget* w, QPalette::ColorRole role) { return w->palette().color(role); }

// Counts the tiles drawn and where.
struct CountingTarget : PatternTarget {
    // The 141 x 490 size matches the tool window, so a 100 x 50 tile gives the same 20 positions
    // as PatternTiles.
    double ScaleWidth() const override { return 141; }
    double ScaleHeight() const override { return 490; }
    bool Visible() const override { return visible; }
    void PaintPicture(const QImage&, int32_t x, int32_t y) override { at.emplace_back(x, y); }
    bool visible = true;
    std::vector<std::pair<int32_t, int32_t>> at;
};

}  // namespace

class ThemeTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    // Clears the store and writes each key under the Startup group. It then syncs, so the file
    // holds the values before the theme is read.
    void Store(const std::map<QString, QString>& values) {
        QSettings store(ThemeSettingsFile(), QSettings::IniFormat);
        store.clear();
        for (const auto& [key, value] : values) store.setValue("Startup/" + key, value);
        store.sync();
    }

private slots:
    // Points the settings location at the temporary folder, so ThemeSettingsFile resolves inside
    // it, as storeLocation checks.
    void initTestCase() { qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8()); }
    // Empties the store before every test so each test starts from the defaults.
    void init() { Store({}); }

    void storeLocation() {
        QCOMPARE(ThemeSettingsFile(), dir_.path() + "/tarnwick.ini");
        Store({{"Shine_Color", "12.5"}});
        QSettings raw(dir_.path() + "/tarnwick.ini", QSettings::IniFormat);
        QCOMPARE(raw.value("Startup/Shine_Color").toString(), QString("12.5"));
    }

    void defaultsByKind() {
        Window win;
        PrefsCallback(&win.w);
        const QColor backdrop(0x8F, 0x95, 0x9E);
        QCOMPARE(Role(&win.w, QPalette::Window), backdrop);
        QCOMPARE(Role(win.check, QPalette::Window), backdrop);
        QCOMPARE(Role(win.frame, QPalette::Window), backdrop);
        // The line edit, the combo box and the list all get the same base and text colours.
        for (QWidget* t : {static_cast<QWidget*>(win.text), static_cast<QWidget*>(win.combo),
                           static_cast<QWidget*>(win.list)}) {
            QCOMPARE(Role(t, QPalette::Base), QColor(0x55, 0x55, 0x66));
            QCOMPARE(Role(t, QPalette::Text), QColor(0xFF, 0xEE, 0x88));
        }
        QCOMPARE(Role(win.label, QPalette::WindowText), QColor(Qt::black));
        QCOMPARE(win.plain->BackColor(), 0xC0C0C0);
        QCOMPARE(win.plain->Gradient(), 1.2);
        QCOMPARE(win.plain->Highlight(), 0xE0E0E0);
        QCOMPARE(win.plain->Shadow(), 0x202020);
        QCOMPARE(win.plain->Borderless(), kFalse);
        QCOMPARE(win.setting->BackColor(), 0xC5C5B6);
        QCOMPARE(win.setting->Gradient(), 1.3);
        // Tagged "Color": left alone entirely.
        QCOMPARE(win.colour->BackColor(), 0x123456);
        QCOMPARE(win.colour->Gradient(), 1.1);
        QCOMPARE(win.colour->Highlight(), 1);
        QCOMPARE(win.colour->Shadow(), 2);
        // 0x9E958F is the backdrop 0x8F959E written with red in the low byte: red 0x8F, green
        // 0x95, blue 0x9E.
        QCOMPARE(win.slider->BackColor(), 0x9E958F);
        QCOMPARE(win.slider->ForeColor(), 0xFFFFFF);
        QCOMPARE(win.slider->Highlight(), 0xE0E0E0);
        QCOMPARE(win.slider->Shadow(), 0x202020);
    }

    // Only "1" makes buttons borderless. For scrollers, both 1 and -1 give the slider edges the
    // stored fill 255. A fractional shine rounds half to even, and text that is not a number keeps
    // 0xE0E0E0.
    void storedValues_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::addRow("buttons 1") << "Borderless_Buttons" << "1";
        QTest::addRow("buttons -1") << "Borderless_Buttons" << "-1";
        QTest::addRow("scrollers 1") << "Borderless_Scrollers" << "1";
        QTest::addRow("scrollers -1") << "Borderless_Scrollers" << "-1";
        QTest::addRow("12.5") << "Shine_Color" << "12.5";
        QTest::addRow("13.5") << "Shine_Color" << "13.5";
        QTest::addRow("not a number") << "Shine_Color" << "bright";
        QTest::addRow("a list") << "Shine_Color" << "1,2";
    }
    void storedValues() {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        // Scroll_Fill_Color is stored in every row, so the slider's fill is checked as 255
        // whatever the key.
        Store({{key, stored}, {"Scroll_Fill_Color", "255"}});
        Window win;
        PrefsCallback(&win.w);
        if (key == "Borderless_Buttons") {
            QCOMPARE(win.plain->Borderless(), stored == "1" ? kTrue : kFalse);
            QCOMPARE(win.setting->Borderless(), stored == "1" ? kTrue : kFalse);
        } else if (key == "Borderless_Scrollers") {
            QCOMPARE(win.slider->Highlight(), 255);
            QCOMPARE(win.slider->Shadow(), 255);
        } else {
            const int32_t shine = stored == "12.5" ? 12 : stored == "13.5" ? 14 : 0xE0E0E0;
            QCOMPARE(win.plain->Highlight(), shine);
            QCOMPARE(win.slider->Highlight(), shine);
        }
        QCOMPARE(win.slider->BackColor(), 255);
    }

    void targetWithoutControls() {
        // A button colour is stored, yet a window with no controls still gets only the backdrop.
        Store({{"Button_Fill_Color", "5"}});
        QWidget bare;
        PrefsCallback(&bare);
        QCOMPARE(Role(&bare, QPalette::Window), QColor(0x8F, 0x95, 0x9E));
    }

    void controlsDrawTheirProperties() {
        kv_button b;
        b.resize(33, 25);
        b.setButtonType(1);
        const std::function<void()> changes[] = {
            [&] { b.setBackColor(0x3060C0); },  [&] { b.setGradient(1.6); }, [&] { b.setHighlight(0x00FF00); },
            [&] { b.setShadow(0xFF0000); },     [&] { b.setValue(kTrue); },  [&] { b.setBorderless(kTrue); },
        };
        // Each change is compared with the image left by the previous change, so every property
        // must alter the drawing on its own.
        QImage before = b.grab().toImage();
        for (const auto& change : changes) {
            change();
            b.Refresh();
            const QImage after = b.grab().toImage();
            QVERIFY(after != before);
            before = after;
        }
        HProp s;
        s.resize(80, 18);
        // A range of 1 to 255 with value 128 leaves room for setValue(30) to move the bar.
        s.setRange(1, 255);
        s.setValue(128);
        const std::function<void()> sliderChanges[] = {
            [&] { s.setBackColor(0x3060C0); }, [&] { s.setForeColor(0x00FF00); },
            [&] { s.setHighlight(0x0000FF); }, [&] { s.setShadow(0xFF00FF); }, [&] { s.setValue(30); },
        };
        before = s.grab().toImage();
        for (const auto& change : sliderChanges) {
            change();
            s.Refresh();
            const QImage after = s.grab().toImage();
            QVERIFY(after != before);
            before = after;
        }
    }

    void pattern() {
        const QImage tile(100, 50, QImage::Format_RGB32);
        CountingTarget t;
        // The 100 x 50 image over the target's 141 x 490 gives 2 x 10 tiles, the last at (100,
        // 450).
        Draw_Pattern(t, &tile);
        QCOMPARE(t.at.size(), size_t(20));
        QCOMPARE(t.at.back(), std::make_pair(100, 450));

        CountingTarget hidden;
        hidden.visible = false;
        // A hidden target draws nothing, and so does a null or empty picture.
        Draw_Pattern(hidden, &tile);
        QVERIFY(hidden.at.empty());

        CountingTarget none;
        Draw_Pattern(none, nullptr);
        const QImage empty;
        Draw_Pattern(none, &empty);
        QVERIFY(none.at.empty());
    }
};

QTEST_MAIN(ThemeTest)
#include "theme_test.moc"
