// Every verb of a session script in one table: how its line is checked when
// the script is read, how it is played, and, for a verb that is an event of
// the session, how that event is written as a line again. The checker
// (ParseScript), the player (Session::Play) and the recorder all go through
// it, so a recording plays back exactly what was done.
#pragma once

#include <QString>
#include <QStringList>

#include "app/script.h"
#include "ui/events.h"

namespace quillon {

class Session;

struct Verb {
    const char* name;
    // Checks a line (its fields, the verb first): empty when good, else what
    // is wrong, with exitCode 2 for a bad line or 1 for a file that can't be
    // read. Puts what the player needs into the line (its event).
    QString (*check)(const QStringList& f, const ScriptContext& context, int& exitCode, ScriptLine& line);
    // Plays a checked line: 0, or 1 (a file) or 2 (the windows could not do
    // it) with the problem.
    int (*play)(Session& session, const ScriptLine& line, QString* problem);
    // For a verb that plays an event of the session: the event's kind, and
    // the line that plays such an event again. Verbs that are not events
    // (saving, dumping, grabbing) have no writer.
    EventKind kind;
    QString (*write)(const SessionEvent& event);
};

// Null when no verb has that name.
const Verb* FindVerb(const QString& name);

// The script line that plays the event again (without the newline).
QString ScriptLineOf(const SessionEvent& event);

// The same for a press, move or release, written into `out` (at least
// kPointerLineRoom bytes) without building a string: the journal writes one
// for every pointer event. Returns its length.
inline constexpr size_t kPointerLineRoom = 96;
size_t PointerLineOf(const SessionEvent& event, char* out);

}  // namespace quillon
