/*
 * ParseScriptText splits the text on newlines and skips blank and # lines. It splits each
 * remaining line with SplitFields, looks up its verb, and lets that verb's check validate the
 * fields and fill in the event. The first bad line stops the whole parse with an exit code and a
 * "script:N:" message. ParseScript reads the file as UTF-8 and hands the text on.
 */
#include "app/script.h"

#include <QFile>

#include "app/script_verbs.h"

namespace quillon {

bool SplitFields(const QString& line, QStringList& fields, QString& problem) {
    fields.clear();
    // Fast path: with no quote in the line, every field is a plain run of non-blanks.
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
    // The `have` flag marks that a field has started, so a lone "" still yields an empty field;
    // quotes may sit inside a word, for example a"b c"d gives the single field ab cd.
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

bool ParseScript(const QString& path, const ScriptContext& context, std::vector<ScriptLine>& lines,
                 ScriptError& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = {1, QString("cannot read script %1: %2").arg(path, file.errorString())};
        return false;
    }
    return ParseScriptText(QString::fromUtf8(file.readAll()), context, lines, error);
}

bool ParseScriptText(const QString& script, const ScriptContext& context, std::vector<ScriptLine>& lines,
                     ScriptError& error) {
    const QStringList text = script.split('\n');
    // On failure, `lines` keeps only the lines before the bad one.
    lines.clear();
    // The number is i+1 counted over every line, including skipped ones, so messages point at the
    // file's own line.
    for (int i = 0; i < text.size(); ++i) {
        const QString line = text[i].trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        ScriptLine sl;
        sl.number = i + 1;
        QString problem;
        // A bad line defaults to exit code 2; the verb's check may set another.
        int code = 2;
        if (SplitFields(line, sl.fields, problem)) {
            // A trimmed, non-empty line either yields at least one field or fails on an open
            // quote, so fields[0] exists here.
            sl.verb = FindVerb(sl.fields[0]);
            if (!sl.verb) {
                problem = "unknown event '" + sl.fields[0] + "'";
            } else {
                sl.event.kind = sl.verb->kind;
                problem = sl.verb->check(sl.fields, context, code, sl);
            }
        }
        if (!problem.isEmpty()) {
            error = {code, QString("script:%1: %2").arg(sl.number).arg(problem)};
            return false;
        }
        lines.push_back(std::move(sl));
    }
    return true;
}

}  // namespace quillon
