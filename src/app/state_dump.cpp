/*
 * Builds the program-state dump as indented JSON text by hand. StateJson gathers the state
 * record's and window state's fields, the canvas window's and the scripted host's parts when
 * DumpSources has them, and the tools part that ToolsJson renders beforehand, into one top-level
 * object. Obj collects "name": value pairs whose values are already JSON and lays them out at the
 * caller's indent, and JsonString quotes every string placed in it.
 */
#include "app/state_dump.h"

#include <QLocale>

#include <cmath>

#include "app/number_text.h"
#include "engine/undo/undo.h"
#include "host/host.h"
#include "ui/canvas/canvas_window.h"
#include "ui/controls/button.h"
#include "ui/controls/slider.h"
#include "ui/tools/tool_window.h"

namespace quillon {

QString JsonString(const QString& s) {
    QString out = "\"";
    for (QChar c : s) {
        switch (c.unicode()) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c.unicode() < 0x20) out += QString("\\u%1").arg(c.unicode(), 4, 16, QChar('0'));
                else out += c;
        }
    }
    return out + "\"";
}

namespace {

// Members keep the order they were added in; each value must already be valid JSON text, since add
// inserts it unchanged.
struct Obj {
    QStringList items;
    void add(const char* name, const QString& json) { items << JsonString(name) + ": " + json; }
    void num(const char* name, long long v) { add(name, QString::number(v)); }
    // JSON has no infinities: a far pointer can make one, so it is written
    // as a string rather than as invalid JSON.
    void flt(const char* name, float v) {
        // A NaN or infinite value becomes the string "NaN", "Infinity" or "-Infinity"; finite
        // values go through FloatText.
        add(name, std::isfinite(v) ? FloatText(v) : JsonString(std::isnan(v) ? "NaN" : v > 0 ? "Infinity" : "-Infinity"));
    }
    void boolean(const char* name, bool v) { add(name, v ? "true" : "false"); }
    // Each member goes on its own line, two spaces deeper than the closing brace at `indent`. With
    // indent "  " and members a and b this gives "{\n    a,\n    b\n  }". An empty object stays
    // "{}" on one line.
    QString text(const QString& indent) const {
        if (items.isEmpty()) return "{}";
        return "{\n" + indent + "  " + items.join(",\n" + indent + "  ") + "\n" + indent + "}";
    }
};

// The shortest decimal that reads back as the same double.
QString ShortestDouble(double v) { return QString::number(v, 'g', QLocale::FloatingPointShortest); }

}  // namespace

// Expects the tool window to hold HProp1 to HProp8 and kv_button1 to kv_button15 as direct
// children under exactly those object names. Each lookup's pointer is used at once.
QString ToolsJson(const Form2& tools) {
    QStringList controls;
    // Six spaces place each control inside "controls", which sits at four spaces inside the tools
    // object.
    auto entry = [&](const QString& name, const QStringList& members) {
        controls << "      " + JsonString(name) + ": {" + members.join(", ") + "}";
    };
    for (int i = 1; i <= 8; ++i) {
        const HProp* s = tools.findChild<HProp*>(QString("HProp%1").arg(i), Qt::FindDirectChildrenOnly);
        entry(s->objectName(), {"\"value\": " + FloatText(float(s->value())),
                                QString("\"BackColor\": %1").arg(s->BackColor()),
                                QString("\"ForeColor\": %1").arg(s->ForeColor()),
                                QString("\"Highlight\": %1").arg(s->Highlight()),
                                QString("\"Shadow\": %1").arg(s->Shadow())});
    }
    for (int i = 1; i <= 15; ++i) {
        const kv_button* b = tools.findChild<kv_button*>(QString("kv_button%1").arg(i), Qt::FindDirectChildrenOnly);
        entry(b->objectName(), {QString("\"value\": %1").arg(b->value()),
                                QString("\"BackColor\": %1").arg(b->BackColor()),
                                QString("\"Highlight\": %1").arg(b->Highlight()),
                                QString("\"Shadow\": %1").arg(b->Shadow()),
                                "\"Gradient\": " + ShortestDouble(b->Gradient()),
                                QString("\"Borderless\": %1").arg(b->Borderless())});
    }
    // The fixed indents match the layout Obj produces one level down, so the text lines up once
    // StateJson inserts it as the top object's "tools" member.
    return QString("{\n    \"visible\": %1,\n    \"controls\": {\n%2\n    }\n  }")
        .arg(tools.isVisible() ? "true" : "false", controls.join(",\n"));
}

QString StateJson(const PaintState& st, const WindowState& win, const DumpSources& src) {
    Obj s;
    s.num("CurHue", win.CurHue);
    s.num("CurSat", win.CurSat);
    s.num("CurVal", win.CurVal);
    s.num("PickMode", win.PickMode);
    s.num("UndoLimit", st.UndoLimit);
    s.num("PaperWidth", st.PaperWidth);
    s.num("PaperHeight", st.PaperHeight);
    s.add("AppTitle", JsonString(QString::fromStdString(win.AppTitle)));
    s.flt("Zoom", st.Zoom);
    s.num("ViewOffsetX", st.ViewOffsetX);
    s.num("ViewOffsetY", st.ViewOffsetY);
    s.num("PointCount", st.PointCount);
    s.num("BufferWidth", st.BufferWidth);
    s.num("BufferHeight", st.BufferHeight);
    s.flt("LastPointX", st.LastPointX);
    s.flt("LastPointY", st.LastPointY);
    s.flt("LastPressure", st.LastPressure);
    s.flt("BrushSize", st.BrushSize);
    s.flt("BrushOpacity", st.BrushOpacity);
    s.flt("PressAmount", st.PressAmount);
    s.flt("StepAmount", st.StepAmount);
    s.flt("DabDistance", st.DabDistance);
    s.flt("PaintR", st.PaintR);
    s.flt("PaintG", st.PaintG);
    s.flt("PaintB", st.PaintB);
    s.num("Stroking", st.Stroking);
    s.flt("DownX", st.DownX);
    s.flt("DownY", st.DownY);
    s.flt("DirtyRight", st.DirtyRight);
    s.flt("DirtyBottom", st.DirtyBottom);
    s.flt("DirtyLeft", st.DirtyLeft);
    s.flt("DirtyTop", st.DirtyTop);
    s.flt("DownZoom", st.DownZoom);
    s.flt("DownOffsetX", st.DownOffsetX);
    s.flt("DownOffsetY", st.DownOffsetY);
    s.num("TabletReady", st.TabletReady);
    s.num("PenInProximity", st.PenInProximity);
    s.flt("PenX", st.PenX);
    s.flt("PenY", st.PenY);
    s.flt("PenPressure", st.PenPressure);
    s.flt("PenAltitude", st.PenAltitude);
    s.num("TabletExtX", st.TabletExtX);
    s.num("TabletExtY", st.TabletExtY);
    s.num("BrushCurve", st.BrushCurve);
    s.num("PaperAmount", st.PaperAmount);
    s.num("BrushRelief", st.BrushRelief);
    s.num("BlendMode", st.BlendMode);

    Obj canvas;
    // Without a canvas window or a host, that part is written as an empty "{}".
    if (src.canvas) {
        canvas.boolean("open", src.canvas->IsOpen());
        canvas.add("caption", JsonString(src.canvas->windowTitle()));
        canvas.num("clientWidth", src.canvas->ClientWidth());
        canvas.num("clientHeight", src.canvas->ClientHeight());
        canvas.add("pointer", JsonString(src.canvas->PointerIsArrow() ? "arrow" : "cross"));
    }
    Obj host;
    if (src.host) {
        host.num("width", src.host->width());
        host.num("height", src.host->height());
        host.num("saves", src.host->saves());
    }

    Obj top;
    // Nested parts take the indent "  " so that their closing braces line up with the top object's
    // members.
    top.add("state", s.text("  "));
    top.num("undoRecords", (long long)UndoRecordCount(st));
    top.add("canvas", canvas.text("  "));
    // An absent tool window still yields the same shape, with visible false and no controls.
    top.add("tools", src.toolsJson.isEmpty() ? QString("{\"visible\": false, \"controls\": {}}") : src.toolsJson);
    top.add("host", host.text("  "));
    // The dump ends with a newline after the closing brace.
    return top.text("") + "\n";
}

}  // namespace quillon
