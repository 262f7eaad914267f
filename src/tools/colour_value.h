// Colour values (red in bits 0-7, green 8-15, blue 16-23) as Qt colours.
#pragma once

#include <QColor>

#include <cstdint>

namespace quillon {

inline QColor ColourOf(int32_t value) {
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

inline int32_t ValueOf(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

}  // namespace quillon
