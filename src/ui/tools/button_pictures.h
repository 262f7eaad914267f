// The 29 x 29 pictures on the tool window's icon buttons, drawn here.
#pragma once

#include <QImage>

namespace quillon {

// The picture for an icon button by control name (kv_button1 .. 4, 6 .. 9,
// 11 .. 14); a null image for any other name.
QImage ButtonPicture(const QString& control);

}  // namespace quillon
