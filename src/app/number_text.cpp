/*
 * Both print with std::to_chars and no precision, which gives the shortest form that reads back
 * exactly; 64 bytes holds any such result.
 */
#include "app/number_text.h"

#include <charconv>

namespace quillon {

QString DoubleText(double v) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, int(res.ptr - buf));
}

QString FloatText(float v) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, int(res.ptr - buf));
}

}  // namespace quillon
