#include "app/file_session.h"

#include <QDateTime>
#include <QJsonArray>
#include <QFile>
#include <QLocale>

#include <unistd.h>

#include "host/file/file_host.h"
#include "io/picture_io.h"
#include "ui/canvas/canvas_window.h"
#include "ui/message_box.h"

namespace quillon {

void OfferSaveElsewhere(Form1& canvas, FileHost& host, bool whenKeptNowhere) {
    canvas.SaveAs = Form1::SaveElsewhere{
        [&host, whenKeptNowhere] { return whenKeptNowhere && host.WritesNowhere(); },
        [&host] { return host.SuggestedSaveName(); },
        [&host](const QString& file) { return host.SetOutput(file); },
        [&host] { return host.ChangedElsewhere(); },
        [&host] { host.AcceptChangeElsewhere(); },
    };
}

OpeningChoice AskAboutJournals(MessageBoxes& boxes, const QString& title, const QString& folder, const QString& picture) {
    OpeningChoice choice;
    std::vector<FoundJournal> found = FindJournals(folder, picture);
    // Any number of blank canvases may be painted at once, each with a
    // journal of its own; one written to a file is one picture.
    const bool shared = picture != BlankCanvasName(QString());
    for (const FoundJournal& j : found)
        if (shared && j.live && j.pid != ::getpid()) {
            const QString text = QString("%1 is already open in another Quillon (process %2).\nOpen it here as well?")
                                     .arg(PaintedOn(picture)).arg(j.pid);
            if (boxes.AskYesNo(nullptr, title, text, Answer::No) == Answer::No) {
                choice.open = false;
                choice.why = QString("%1 is already open in another Quillon (process %2); not opened here")
                                 .arg(PaintedOn(picture))
                                 .arg(j.pid);
                return choice;
            }
            break;
        }
    for (FoundJournal& j : found) {
        if (j.live || !j.problem.isEmpty()) continue;
        const PictureIdentity now = IdentifyPicture(picture, !j.picture.sha256.isEmpty());
        const bool changed = !j.picture.sha256.isEmpty() ? now.sha256 != j.picture.sha256 : !now.SameFile(j.picture);
        const QString when = QLocale().toString(j.lastEvent, QLocale::ShortFormat);
        QString text = QString("Quillon was painting on %1 when it stopped, on %2.\n").arg(PaintedOn(picture), when);
        text += changed ? "The picture has changed since then. Recover that painting on the picture as it is now?"
                        : "Recover that painting?";
        const Answer a = boxes.AskYesNo(nullptr, title, text, changed ? Answer::No : Answer::Yes);
        if (a == Answer::Yes) {
            choice.recover = true;
            choice.journal = std::move(j);
        } else {
            // Declined: the next start does not ask again.
            QFile::remove(j.file);
        }
        break;  // the newest one
    }
    return choice;
}

QJsonObject JournalHeader(const QString& picture, const FileHostOptions& options, int clientWidth,
                          int clientHeight) {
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
    h["client"] = QJsonArray{clientWidth, clientHeight};
    return h;
}

QStringList TakeJournalledOptions(const QJsonObject& header, FileHostOptions& options) {
    QStringList notes;
    const QString paper = header["paper"].toString();
    if (paper == options.paper) return notes;
    QString why;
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

QString JournalledClientLine(const QJsonObject& header, int clientWidth, int clientHeight) {
    const QJsonArray client = header["client"].toArray();
    if (client.size() != 2) return {};
    const int w = client[0].toInt(0), h = client[1].toInt(0);
    if (w <= 0 || h <= 0 || (w == clientWidth && h == clientHeight)) return {};
    return QString("resize %1 %2").arg(w).arg(h);
}

}  // namespace quillon
