/*
 * Keeps the one listener in a file-wide function object and formats numbers with std::to_chars,
 * whose shortest form reads back exactly; 64 bytes hold any such double or float.
 */
#include "ui/event_log.h"

#include <charconv>

namespace quillon {
namespace {
EventListener g_listener;
}  // namespace

void SetEventListener(EventListener listener) { g_listener = std::move(listener); }
bool Recording() { return bool(g_listener); }

void RecordLine(const QString& line) {
    if (g_listener) g_listener(line);
}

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
