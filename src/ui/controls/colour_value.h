// Colour values (red in bits 0-7, green 8-15, blue 16-23) as Qt colours.
#pragma once

#include <QColor>

#include <cstdint>

namespace quillon {

inline QColor ColourOf(int32_t value) {
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

inline int32_t ValueOf(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

// Black or white, whichever reads on the colour: white on anything darker
// than mid grey by perceived brightness.
inline QColor ContrastingText(int32_t value) {
    const int luma = 299 * (value & 0xFF) + 587 * ((value >> 8) & 0xFF) + 114 * ((value >> 16) & 0xFF);
    return luma < 128 * 1000 ? QColor(Qt::white) : QColor(Qt::black);
}

}  // namespace quillon
