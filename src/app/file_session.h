// What an interactive session on a picture file adds to the canvas.
#pragma once

#include <QJsonObject>
#include <QString>

#include "app/journal.h"

namespace quillon {

class FileHost;
class Form1;
class MessageBoxes;
struct FileHostOptions;

// Closing a painting that the file host can't write offers "Save as…":
// the chosen file becomes the host's output. So does closing one that it
// writes nowhere (no picture, no --output), where `whenKeptNowhere`: a
// window session asks, a played one keeps to its script. The host must
// outlive the canvas.
void OfferSaveElsewhere(Form1& canvas, FileHost& host, bool whenKeptNowhere);

// What the journal folder holds for a picture about to open, asked of the
// user: a session on it still running elsewhere (open it here as well?),
// or one that ended without closing (recover its painting?).
struct OpeningChoice {
    bool open = true;     // false: not opened here; `why` says so
    QString why;
    bool recover = false; // play `journal`'s events again
    FoundJournal journal;
};
OpeningChoice AskAboutJournals(MessageBoxes& boxes, const QString& title, const QString& folder, const QString& picture);

// The head of a new journal: the picture as it is now, the options the
// session was started with, and the canvas's client size.
QJsonObject JournalHeader(const QString& picture, const FileHostOptions& options, int clientWidth,
                          int clientHeight);

// What a journalled session painted with that the command line may now give
// otherwise: the paper. The journal's is taken, so that its strokes paint as
// they did; one that can't be read any more is left as given, with a note.
QStringList TakeJournalledOptions(const QJsonObject& header, FileHostOptions& options);

// The script line that gives the canvas the client size a journalled session
// began with, when it now has another (the screen or the window manager
// differ); empty when the sizes agree or the journal doesn't say.
QString JournalledClientLine(const QJsonObject& header, int clientWidth, int clientHeight);

}  // namespace quillon
