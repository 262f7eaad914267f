// The program state as JSON, for scripts, tests and bug reports.
#pragma once

#include <QString>

#include "engine/paint_state.h"
#include "ui/window_state.h"

namespace quillon {

class Form1;
class ScriptedHost;

// Everything the dump shows besides the state record.
struct DumpSources {
    const Form1* canvas = nullptr;
    const ScriptedHost* host = nullptr;
    // The tool window's part, as a JSON object; "{}" parts when it is absent.
    QString toolsJson;
};

QString StateJson(const PaintState& st, const WindowState& win, const DumpSources& sources);

// A JSON string literal.
QString JsonString(const QString& s);

class Form2;
// The tool window's part: every slider's and button's state, as a JSON object.
QString ToolsJson(const Form2& tools);

}  // namespace quillon
