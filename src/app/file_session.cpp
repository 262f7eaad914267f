/*
 * Ties an interactive file session to the canvas and to the recovery journal. OfferSaveElsewhere
 * installs callbacks on the canvas that forward "Save as" queries and choices to the file host.
 * JournalHeader records the picture's identity, the start time, the process id and the host
 * options. When a journal is recovered, TakeJournalledOptions reads that header's paper back into
 * the options.
 */
#include "app/file_session.h"

#include <QDateTime>
#include <QFile>

#include <unistd.h>

#include "host/file/file_host.h"
#include "io/picture_io.h"
#include "ui/canvas/canvas_window.h"

namespace quillon {

void OfferSaveElsewhere(Form1& canvas, FileHost& host, bool whenKeptNowhere) {
    // Every callback captures the host by reference, so each one reads the host's state at the
    // moment the canvas calls it.
    canvas.SaveAs = Form1::SaveElsewhere{
        [&host, whenKeptNowhere] { return whenKeptNowhere && host.WritesNowhere(); },
        [&host] { return host.SuggestedSaveName(); },
        [&host](const QString& file) { return host.SetOutput(file); },
        [&host] { return host.ChangedElsewhere(); },
        [&host] { host.AcceptChangeElsewhere(); },
    };
}

QJsonObject JournalHeader(const QString& picture, const FileHostOptions& options) {
    // The mtime in nanoseconds and the inode are stored as strings because they can exceed the
    // integers a JSON double holds exactly.
    const PictureIdentity id = IdentifyPicture(picture, true);
    QJsonObject h;
    h["picture"] = id.path;
    h["size"] = double(id.size);
    h["mtime_ns"] = QString::number(id.mtimeNs);
    h["inode"] = QString::number(id.inode);
    h["sha256"] = QString::fromLatin1(id.sha256);
    h["started"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    h["pid"] = double(::getpid());
    h["paper"] = options.paper;
    h["wallpaper"] = options.wallpaper;
    h["output"] = options.output;
    return h;
}

QStringList TakeJournalledOptions(const QJsonObject& header, FileHostOptions& options) {
    QStringList notes;
    const QString paper = header["paper"].toString();
    // If the journal's paper matches the given one, no note is returned and the options are left
    // unchanged.
    if (paper == options.paper) return notes;
    QString why;
    // An empty journalled paper is never read, so it is always taken. If the header names
    // "old.png" and it can't be read while options.paper is empty, options stay as given and the
    // note says the strokes are replayed on the built-in paper.
    if (!paper.isEmpty() && ReadPictureFile(paper, nullptr, &why).isNull()) {
        notes << QString("the recovered session painted on paper %1, which cannot be read (%2); its strokes are "
                         "replayed on %3")
                     .arg(paper, why, options.paper.isEmpty() ? QString("the built-in paper") : options.paper);
        return notes;
    }
    notes << QString("the recovered session is replayed on the paper it was painted on, %1")
                 .arg(paper.isEmpty() ? QString("the built-in paper") : paper);
    options.paper = paper;
    return notes;
}

}  // namespace quillon
