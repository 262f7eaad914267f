// The host's colour theme applied to a window, and its wallpaper tiled over
// one. The canvas window offers both to the host as PrefsCallback and
// Draw_Pattern.
#pragma once

#include <QImage>
#include <QString>

#include "ui/theme/theme_rules.h"

class QWidget;

namespace quillon {

// Where the host keeps its theme: tarnwick.ini in the user's config folder,
// section [Startup].
QString ThemeSettingsFile();
Theme ReadTheme();

// Reads the theme, gives the target the backdrop colour and colours its
// controls by kind: check boxes and frames, text, combo and list boxes,
// labels, buttons (by Tag; "Color" left alone) and sliders.
void PrefsCallback(QWidget* target);

// What Draw_Pattern needs of its target.
class PatternTarget {
public:
    virtual ~PatternTarget() = default;
    virtual double ScaleWidth() const = 0;
    virtual double ScaleHeight() const = 0;
    virtual bool Visible() const = 0;
    // Draws the picture at its own size with its top left at (x, y).
    virtual void PaintPicture(const QImage& picture, int32_t x, int32_t y) = 0;
};

// Tiles the picture over the target from its top left corner; nothing
// without a picture or for a picture of no width or height.
void Draw_Pattern(PatternTarget& target, const QImage* tile);

}  // namespace quillon
