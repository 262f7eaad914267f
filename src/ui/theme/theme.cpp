/*
 * Reads the host's theme from an INI settings file and paints it onto a window. ReadTheme looks up
 * each key in the Startup group through ReadThemeValues. PrefsCallback walks the target's direct
 * children and picks their colours by widget kind, using the rules in theme_rules. Draw_Pattern
 * asks PatternTiles where the tiles go over the target's rounded scale size, then paints each tile
 * while the target is visible.
 */
#include "ui/theme/theme.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QSettings>
#include <QStandardPaths>
#include <QTextEdit>

#include "engine/core/numeric.h"
#include "ui/controls/button.h"
#include "ui/controls/colour_value.h"
#include "ui/controls/slider.h"

namespace quillon {

QString ThemeSettingsFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/tarnwick.ini";
}

Theme ReadTheme() {
    QSettings store(ThemeSettingsFile(), QSettings::IniFormat);
    store.beginGroup("Startup");
    // A missing key returns nullopt, and a list returns text that ThemeValue rejects; either way
    // ThemeValue uses that key's fallback.
    return ReadThemeValues([&](const char* key) -> std::optional<std::string> {
        const QVariant v = store.value(key);
        if (!v.isValid()) return std::nullopt;
        // A value with a comma comes back as a list: it is no number either.
        if (v.typeId() == QMetaType::QStringList) return std::string("not a number");
        return v.toString().toStdString();
    });
}

namespace {

void SetRole(QWidget* w, QPalette::ColorRole role, int32_t colour) {
    QPalette pal = w->palette();
    pal.setColor(role, ColourOf(colour));
    w->setPalette(pal);
}

void SetBackColor(QWidget* w, int32_t colour) {
    SetRole(w, QPalette::Window, colour);
    w->setAutoFillBackground(true);
}

bool IsFrame(QWidget* w) {
    // Only a plain QFrame matches its exact meta-object, so QFrame subclasses such as QLabel and
    // the text boxes are not taken as frames here.
    return qobject_cast<QGroupBox*>(w) || w->metaObject() == &QFrame::staticMetaObject;
}

bool IsTextBox(QWidget* w) {
    return qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w);
}

void SetTextColours(QWidget* w, const Theme& t) {
    SetRole(w, QPalette::Base, t.Textbox_Fill_Color);
    SetRole(w, QPalette::Text, t.Textbox_Text_Color);
}

}  // namespace

void PrefsCallback(QWidget* target) {
    const Theme t = ReadTheme();
    // The target itself always gets the fixed backdrop colour, whatever the stored theme holds.
    SetBackColor(target, kBackdropColour);
    // Only direct children are visited, so widgets nested inside a frame or group box keep their
    // colours. Child windows are skipped.
    for (QObject* child : target->children()) {
        auto* c = qobject_cast<QWidget*>(child);
        if (!c || c->isWindow()) continue;
        // A widget takes only the first branch it fits, so check boxes and frames are matched
        // before every other kind.
        if (qobject_cast<QCheckBox*>(c) || IsFrame(c)) {
            SetBackColor(c, kBackdropColour);
        } else if (IsTextBox(c) || qobject_cast<QComboBox*>(c)) {
            SetTextColours(c, t);
        } else if (qobject_cast<QLabel*>(c)) {
            SetRole(c, QPalette::WindowText, kLabelTextColour);
        } else if (auto* b = qobject_cast<kv_button*>(c)) {
            // A button tagged "Color" gets no look and keeps its own appearance.
            if (const auto look = ButtonLookFor(t, b->Tag().toStdString())) {
                b->setHighlight(look->highlight);
                b->setShadow(look->shadow);
                b->setBackColor(look->face);
                b->setGradient(look->gradient);
                b->setBorderless(look->borderless ? kTrue : kFalse);
                b->Refresh();
            }
        } else if (auto* s = qobject_cast<HProp*>(c)) {
            const SliderLook look = SliderLookFor(t);
            s->setBackColor(look.fill);
            s->setForeColor(look.bar);
            s->setHighlight(look.highlight);
            s->setShadow(look.shadow);
            s->Refresh();
        } else if (qobject_cast<QListView*>(c)) {
            // List boxes and file list boxes alike.
            SetTextColours(c, t);
        }
    }
}

void Draw_Pattern(PatternTarget& target, const QImage* tile) {
    if (!tile || tile->isNull()) return;
    // nearest rounds the fractional scale size to whole pixels. PatternTiles also places a tile at
    // the far edge, so the last row and column may run past it. For example, a width of 100 with a
    // 30-pixel tile gives x = 0, 30, 60, 90.
    const auto tiles = PatternTiles(nearest(target.ScaleWidth()), nearest(target.ScaleHeight()),
                                    tile->width(), tile->height());
    for (const auto& [x, y] : tiles)
        if (target.Visible()) target.PaintPicture(*tile, x, y);
}

}  // namespace quillon
