// Session scripts: one event a line, played against the real windows.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

#include "ui/events.h"

namespace quillon {

struct Verb;

struct ScriptLine {
    int number = 0;
    QStringList fields;  // the verb first
    // Its verb, and for a verb that is an event of the session the event,
    // read by the check when the script is read (every line played comes
    // through it), not again as it plays.
    const Verb* verb = nullptr;
    SessionEvent event;
};

struct ScriptError {
    int exitCode = 0;  // 1: a file can't be read or written; 2: a bad line
    QString message;   // "script:LINE: what is wrong"
};

// What the session offers the script beyond the canvas.
struct ScriptContext {
    bool tablet = false;  // a simulated tablet (--tablet)
};

// Reads and checks the whole script before anything runs. Returns false and
// fills the error when the file can't be read or a line is bad.
bool ParseScript(const QString& path, const ScriptContext& context, std::vector<ScriptLine>& lines,
                 ScriptError& error);

// The same for a script's text.
bool ParseScriptText(const QString& text, const ScriptContext& context, std::vector<ScriptLine>& lines,
                     ScriptError& error);

// Splits a line into fields: spaces separate, double quotes group.
bool SplitFields(const QString& line, QStringList& fields, QString& problem);

}  // namespace quillon
