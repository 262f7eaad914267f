#include "app/recovery.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLocale>
#include <QScreen>

#include <unistd.h>

#include <vector>

#include "app/script.h"
#include "app/session.h"
#include "ui/canvas/canvas_window.h"
#include "ui/message_box.h"
#include "ui/window_hints.h"

namespace quillon {
namespace {

// The script line that gives the canvas the client size a journalled session
// began with, when it now has another (the screen or the window manager
// differ); empty when the sizes agree or the journal doesn't say.
QString JournalledClientLine(const QJsonObject& header, int clientWidth, int clientHeight) {
    const QJsonArray client = header["client"].toArray();
    if (client.size() != 2) return {};
    const int w = client[0].toInt(0), h = client[1].toInt(0);
    if (w <= 0 || h <= 0 || (w == clientWidth && h == clientHeight)) return {};
    return QString("resize %1 %2").arg(w).arg(h);
}

}  // namespace

OpeningChoice AskAboutJournals(MessageBoxes& boxes, const QString& title, const QString& folder, const QString& picture) {
    OpeningChoice choice;
    std::vector<FoundJournal> found = FindJournals(folder, picture);
    // Any number of blank canvases may be painted at once, each with a
    // journal of its own; one written to a file is one picture. So may GIMP
    // layers that hold the same (two new white ones).
    const bool shared = picture != BlankCanvasName(QString()) && !IsGimpLayerName(picture);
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

void AddWindowFacts(Session& session, QJsonObject& header) {
    const Form1& canvas = *session.canvas();
    header["client"] = QJsonArray{canvas.ClientWidth(), canvas.ClientHeight()};
    const QPoint origin = canvas.ClientToScreen(QPoint(0, 0));
    header["origin"] = QJsonArray{origin.x(), origin.y()};
    if (const CTablet* tablet = canvas.Tablet()) {
        const QSize screen = tablet->ScreenSize();
        QJsonObject pen;
        pen["extents"] = QJsonArray{session.state().TabletExtX, session.state().TabletExtY};
        pen["max_pressure"] = double(tablet->MaxPressure());
        pen["screen"] = QJsonArray{screen.width(), screen.height()};
        header["tablet"] = pen;
    }
}

std::optional<SimulatedTablet> JournalledTablet(const QJsonObject& header) {
    const QJsonObject pen = header["tablet"].toObject();
    const QJsonArray extents = pen["extents"].toArray(), screen = pen["screen"].toArray();
    if (extents.size() != 2 || screen.size() != 2) return std::nullopt;
    SimulatedTablet t;
    t.extentX = extents[0].toInt();
    t.extentY = extents[1].toInt();
    t.maxPressure = float(pen["max_pressure"].toDouble());
    t.screen = QSize(screen[0].toInt(), screen[1].toInt());
    if (t.extentX <= 0 || t.extentY <= 0 || !(t.maxPressure > 0) || t.screen.isEmpty()) return std::nullopt;
    return t;
}

bool ReplayJournal(Session& session, FoundJournal& journal, qsizetype* events, QString* error,
                   const HostExchangeReplay* exchange) {
    const bool pen = JournalledTablet(journal.header).has_value();
    QStringList playable;
    // The client the session began with: a view fitted to the window fits
    // it as it did.
    if (const QString resize = JournalledClientLine(journal.header, session.canvas()->ClientWidth(),
                                                    session.canvas()->ClientHeight());
        !resize.isEmpty())
        playable << resize;
    // A `window` line says where the client was from then on: the pen's
    // packets are mapped against it, and no window moves.
    const QJsonArray origin = journal.header["origin"].toArray();
    if (origin.size() == 2) playable << QString("window %1 %2").arg(origin[0].toInt()).arg(origin[1].toInt());
    // A session without a pen tablet has no packets: a stray one is left out.
    for (const QString& line : PlayingOrder(journal.lines))
        if (pen || !line.startsWith("tablet-")) playable << line;
    // A stroke cut off by the end of the session ends where it was.
    for (qsizetype i = playable.size() - 1; i >= 0; --i) {
        const QStringList f = playable[i].split(' ');
        if (f[0] != "down" && f[0] != "move" && f[0] != "up") continue;
        if (f[0] != "up" && f.size() == 5 && f[1] != "0") {
            const QString up = "up " + f[1] + " " + f[2] + " " + f[3] + " " + f[4];
            playable << up;
            journal.lines << up;
        }
        break;
    }
    // Up to the last exchange with the host, and from it.
    const qsizetype mark = exchange ? playable.lastIndexOf(QString(kHostExchangeLine)) : -1;
    std::vector<ScriptLine> before, after;
    ScriptError err;
    ScriptContext context;
    context.tablet = pen;
    bool played = ParseScriptText(playable.mid(0, std::max<qsizetype>(mark, 0)).join('\n'), context, before, err) &&
                  ParseScriptText(playable.mid(mark + 1).join('\n'), context, after, err);
    if (!played) {
        *error = err.message;
    } else {
        session.SetRecovering(true);
        if (mark >= 0) {
            exchange->mute(true);
            played = session.Replay(before, error) == 0;
            exchange->mute(false);
            if (played && session.CanvasOpen()) exchange->takeAnew();
        }
        played = played && session.Replay(after, error) == 0;
        session.SetRecovering(false);
    }
    const size_t replayed = before.size() + after.size();
    session.canvas()->SetTabletOrigin(std::nullopt);
    session.EndStandInTablet();
    if (played && events) *events = qsizetype(replayed);
    return played;
}

void RestoreWindowPlace(Session& session, const FoundJournal& journal) {
    if (CompositorPlacesWindows()) return;
    std::optional<QPoint> place;
    for (qsizetype i = journal.lines.size() - 1; i >= 0 && !place; --i) {
        const QStringList f = journal.lines[i].split(' ');
        if (f.size() == 3 && f[0] == "window") place = QPoint(f[1].toInt(), f[2].toInt());
    }
    const QJsonArray origin = journal.header["origin"].toArray();
    if (!place && origin.size() == 2) place = QPoint(origin[0].toInt(), origin[1].toInt());
    if (!place) return;
    Form1& canvas = *session.canvas();
    const QRect frame = canvas.frameGeometry().translated(*place - canvas.ClientToScreen(QPoint(0, 0)));
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().contains(frame)) {
            canvas.MoveClientTo(place->x(), place->y());
            return;
        }
}

}  // namespace quillon
