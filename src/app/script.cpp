#include "app/script.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <cmath>
#include <limits>

#include "ui/tools/tool_names.h"

namespace quillon {

bool SplitFields(const QString& line, QStringList& fields, QString& problem) {
    fields.clear();
    if (!line.contains(QChar('"'))) {
        // No quotes (nearly every line): the runs between blanks as they stand.
        const qsizetype n = line.size();
        for (qsizetype i = 0; i < n;) {
            while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
            const qsizetype start = i;
            while (i < n && line[i] != ' ' && line[i] != '\t') ++i;
            if (i > start) fields << line.mid(start, i - start);
        }
        return true;
    }
    QString cur;
    bool inQuotes = false, have = false;
    for (QChar c : line) {
        if (inQuotes) {
            if (c == '"') inQuotes = false;
            else cur += c;
        } else if (c == '"') {
            inQuotes = true;
            have = true;
        } else if (c == ' ' || c == '\t') {
            if (have) fields << cur;
            cur.clear();
            have = false;
        } else {
            cur += c;
            have = true;
        }
    }
    if (inQuotes) {
        problem = "a quoted name is not closed";
        return false;
    }
    if (have) fields << cur;
    return true;
}

namespace {

// Positions and values are played as 32-bit floats: a number beyond their
// range would turn into an infinity that no dump or recording can carry.
// The float is the one QString::toFloat gives.
bool IsNumber(const QString& s, float* value = nullptr) {
    bool ok = false;
    const double v = s.toDouble(&ok);
    if (!(ok && std::isfinite(v) && std::fabs(v) <= double(std::numeric_limits<float>::max()))) return false;
    if (value) *value = v != 0 && float(v) == 0 ? 0.0f : float(v);
    return true;
}

bool IsInteger(const QString& s, long long lo, long long hi, long long* value = nullptr) {
    bool ok = false;
    const long long v = s.toLongLong(&ok);
    if (!(ok && v >= lo && v <= hi)) return false;
    if (value) *value = v;
    return true;
}

// The four pointer fields from f[first]: a button mask, a shift mask, X and Y,
// read into the line when they are good.
QString CheckPointerFields(const QStringList& f, int first, const char* maskName, ScriptLine* line = nullptr) {
    long long button = 0, shift = 0;
    float x = 0, y = 0;
    if (!IsInteger(f[first], 0, 7, &button))
        return QString("%1 must be a mask from 0 to 7, not '%2'").arg(maskName, f[first]);
    if (!IsInteger(f[first + 1], 0, 7, &shift)) return "SHIFT must be a mask from 0 to 7, not '" + f[first + 1] + "'";
    if (!IsNumber(f[first + 2], &x) || !IsNumber(f[first + 3], &y)) return "X and Y must be numbers within +-3.4e38";
    if (line) {
        line->pointer = true;
        line->button = int16_t(button);
        line->shift = int16_t(shift);
        line->x = x;
        line->y = y;
    }
    return {};
}

// Checks one line; returns an empty text when it is good.
QString CheckLine(const QStringList& f, const ScriptContext& context, int& exitCode, ScriptLine* line = nullptr) {
    const QString verb = f[0];
    const int args = int(f.size()) - 1;
    auto count = [&](int n, const char* form) -> QString {
        return args == n ? QString() : QString("'%1' takes %2").arg(verb, form);
    };
    exitCode = 2;
    if (verb == "down" || verb == "move" || verb == "up") {
        if (QString e = count(4, "BUTTON SHIFT X Y"); !e.isEmpty()) return e;
        return CheckPointerFields(f, 1, "BUTTON", line);
    }
    if (verb == "wheel") {
        if (QString e = count(4, "DELTA SHIFT X Y"); !e.isEmpty()) return e;
        if (!IsInteger(f[1], -1000000, 1000000))
            return "DELTA must be a whole number of eighths of a degree, not '" + f[1] + "'";
        if (!IsInteger(f[2], 0, 7)) return "SHIFT must be a mask from 0 to 7, not '" + f[2] + "'";
        if (!IsNumber(f[3]) || !IsNumber(f[4])) return "X and Y must be numbers";
        return {};
    }
    if (verb == "keydown" || verb == "keyup") {
        if (QString e = count(2, "KEYCODE SHIFT"); !e.isEmpty()) return e;
        if (!IsInteger(f[1], 0, 255)) return "KEYCODE must be a key code from 0 to 255, not '" + f[1] + "'";
        if (!IsInteger(f[2], 0, 7)) return "SHIFT must be a mask from 0 to 7, not '" + f[2] + "'";
        return {};
    }
    if (verb == "keypress") {
        if (QString e = count(1, "CHARCODE"); !e.isEmpty()) return e;
        if (!IsInteger(f[1], 0, 65535)) return "CHARCODE must be a character code, not '" + f[1] + "'";
        return {};
    }
    if (verb == "resize") {
        if (QString e = count(2, "WIDTH HEIGHT"); !e.isEmpty()) return e;
        if (!IsInteger(f[1], 1, 16384) || !IsInteger(f[2], 1, 16384))
            return "WIDTH and HEIGHT must be whole numbers from 1 to 16384";
        return {};
    }
    if (verb == "window") {
        if (QString e = count(2, "X Y"); !e.isEmpty()) return e;
        if (!IsInteger(f[1], -100000, 100000) || !IsInteger(f[2], -100000, 100000))
            return "X and Y must be whole numbers";
        return {};
    }
    if (verb == "menu") {
        if (QString e = count(1, "a menu item"); !e.isEmpty()) return e;
        if (f[1] != "Get paper") return "there is no menu item \"" + f[1] + "\" (the menu has \"Get paper\")";
        return {};
    }
    if (verb == "answer") {
        if (args != 1 || (f[1] != "yes" && f[1] != "no")) return "'answer' takes yes or no";
        return {};
    }
    if (verb == "close") return count(0, "nothing");
    if (verb == "host-fail") {
        if (args != 1 || (f[1] != "on" && f[1] != "off")) return "'host-fail' takes on or off";
        return {};
    }
    if (verb == "host-image" || verb == "host-paper") {
        if (QString e = count(1, "FILE"); !e.isEmpty()) return e;
        QImageReader reader(f[1]);
        if (!reader.canRead()) {
            exitCode = 1;
            return "cannot read " + f[1] + ": " + reader.errorString();
        }
        return {};
    }
    if (verb == "save" || verb == "save-preview" || verb == "save-surface" || verb == "dump")
        return count(1, "FILE");
    if (verb == "grab") {
        if (args != 2 || (f[1] != "canvas" && f[1] != "tools")) return "'grab' takes canvas or tools, then FILE";
        return {};
    }
    if (verb == "set") {
        if (QString e = count(2, "SLIDER VALUE"); !e.isEmpty()) return e;
        if (!FindSlider(f[1].toStdString()))
            return "there is no slider '" + f[1] + "' (Size, Press, Opacity, Step, Paper, Red, Green, Blue)";
        if (!IsNumber(f[2])) return "VALUE must be a number within +-3.4e38, not '" + f[2] + "'";
        return {};
    }
    if (verb == "press" || verb == "click") {
        if (QString e = count(1, "BUTTON"); !e.isEmpty()) return e;
        const ButtonName* b = FindButton(f[1].toStdString());
        if (!b) return "there is no button '" + f[1] + "'";
        if (verb == "press" && b->role != ButtonRole::Preset)
            return "'press' is for the preset buttons (Pen, \"Water brush\", Ink, \"Gel brush\"), not '" + f[1] + "'";
        if (verb == "click" && b->role == ButtonRole::Preset)
            return "'" + f[1] + "' acts when pressed: use 'press'";
        if (verb == "click" && b->role == ButtonRole::Handle)
            return "'" + f[1] + "' is a drag handle: use 'handle'";
        if (verb == "click" && b->role != ButtonRole::Command) return "'" + f[1] + "' does nothing when clicked";
        return {};
    }
    if (verb == "mode") {
        if (QString e = count(1, "ENTRY"); !e.isEmpty()) return e;
        if (!FindModeEntry(f[1].toStdString())) return "there is no Mode menu entry '" + f[1] + "'";
        return {};
    }
    if (verb == "handle") {
        if (QString e = count(6, "BUTTON down|move|up BUTTON_MASK SHIFT X Y"); !e.isEmpty()) return e;
        const ButtonName* b = FindButton(f[1].toStdString());
        if (!b || b->role != ButtonRole::Handle)
            return "there is no drag handle '" + f[1] + "' (Pan or Zoom, kv_button13 or kv_button14)";
        if (f[2] != "down" && f[2] != "move" && f[2] != "up") return "the handle event must be down, move or up";
        return CheckPointerFields(f, 3, "BUTTON_MASK");
    }
    if (verb == "hue" || verb == "triangle") {
        if (QString e = count(4, "BUTTONS SHIFT X Y"); !e.isEmpty()) return e;
        return CheckPointerFields(f, 1, "BUTTONS");
    }
    if (verb == "tablet-packet" || verb == "tablet-proximity") {
        if (!context.tablet) return "'" + verb + "' needs a simulated tablet: start quillon with --tablet EXTX,EXTY,MAXPRESSURE";
        if (verb == "tablet-packet") {
            if (QString e = count(4, "X Y PRESSURE ALTITUDE"); !e.isEmpty()) return e;
            for (int i = 1; i <= 4; ++i)
                if (!IsInteger(f[i], -2147483647LL - 1, 2147483647LL))
                    return "X, Y, PRESSURE and ALTITUDE must be whole numbers, not '" + f[i] + "'";
            return {};
        }
        if (QString e = count(1, "VALUE"); !e.isEmpty()) return e;
        if (!IsInteger(f[1], -32768, 32767)) return "VALUE must be a 16-bit whole number, not '" + f[1] + "'";
        return {};
    }
    return "unknown event '" + verb + "'";
}

}  // namespace

bool ParseScript(const QString& path, const ScriptContext& context, std::vector<ScriptLine>& lines,
                 ScriptError& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = {1, QString("cannot read script %1: %2").arg(path, file.errorString())};
        return false;
    }
    const QStringList text = QString::fromUtf8(file.readAll()).split('\n');
    lines.clear();
    for (int i = 0; i < text.size(); ++i) {
        const QString line = text[i].trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        ScriptLine sl;
        sl.number = i + 1;
        QString problem;
        int code = 2;
        if (SplitFields(line, sl.fields, problem)) problem = CheckLine(sl.fields, context, code, &sl);
        if (!problem.isEmpty()) {
            error = {code, QString("script:%1: %2").arg(sl.number).arg(problem)};
            return false;
        }
        lines.push_back(std::move(sl));
    }
    return true;
}

}  // namespace quillon
