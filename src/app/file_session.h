// What an interactive session on a picture file adds to the canvas.
#pragma once

#include <QJsonObject>
#include <QString>

#include "app/recovery.h"

namespace quillon {

class FileHost;
class Form1;
struct FileHostOptions;

// Closing a painting that the file host can't write offers "Save as…":
// the chosen file becomes the host's output. So does closing one that it
// writes nowhere (no picture, no --output), where `whenKeptNowhere`: a
// window session asks, a played one keeps to its script. The host must
// outlive the canvas.
void OfferSaveElsewhere(Form1& canvas, FileHost& host, bool whenKeptNowhere);

// The head of a new journal: the picture as it is now, and the options the
// session was started with (AddWindowFacts adds the windows').
QJsonObject JournalHeader(const QString& picture, const FileHostOptions& options);

// What a journalled session painted with that the command line may now give
// otherwise: the paper. The journal's is taken, so that its strokes paint as
// they did; one that can't be read any more is left as given, with a note.
QStringList TakeJournalledOptions(const QJsonObject& header, FileHostOptions& options);

}  // namespace quillon
